// The console on a terminal: the grid drawn with ncursesw (CP437 through the
// glyph table, PC attributes as colour pairs) and the console keys read from
// it. The board runs headless when standard output is not a terminal, when
// QVEL_HEADLESS=1 is set, or when the terminal cannot be started.
#pragma once

#include <cstdint>

#include "terminal/screen.h"

namespace terminal {

// The terminal display, or nullptr when the board is to run headless.
ConsoleDisplay* terminalDisplay();

// Starts the board's console: links it to the output layer, makes the
// crash report give the terminal back first, and runs openScreen on the
// terminal display (or headless).
void openConsole();
// The same on a display of the caller's choice (tests bring a fake one).
void openConsoleOn(ConsoleDisplay* display);
// Gives the terminal back (also safe when the console never opened).
void closeConsole();

// The descriptor console keys arrive on, for the input wait's poll(); -1
// when no key can ever arrive.
int consoleFd();

// Extended keys (function keys, Alt-letters, the cursor block) typed at the
// console, kept apart from the plain keys of consoleKey: the PC keyboard's
// scan code of each (F1 0x3B ... F10 0x44, Shift-F6 0x59, Alt-F6 0x6D,
// Alt-C 0x2E, up 0x48, PgUp 0x49 ...), or 0 when none is waiting.
int consoleExtendedKey();

namespace scan {
constexpr int kF1 = 0x3B;            // F1 .. F10 follow in order
constexpr int kShiftF1 = 0x54;
constexpr int kCtrlF1 = 0x5E;
constexpr int kAltF1 = 0x68;
constexpr int kHome = 0x47, kUp = 0x48, kPgUp = 0x49, kLeft = 0x4B, kRight = 0x4D;
constexpr int kEnd = 0x4F, kDown = 0x50, kPgDn = 0x51, kIns = 0x52, kDel = 0x53;
}  // namespace scan
// The scan code of Alt with a letter (either case), or 0.
int altLetterScan(int letter);

// How a PC attribute is drawn on a terminal with `colours` colours: the
// colour pair (0 when there are no colours) and whether bold or blink are
// added. With 16 colours the bright foregrounds are colours of their own;
// with 8, bright is bold.
struct CursesLook {
  int pair = 0;
  int fg = 0, bg = 0;       // terminal colour numbers of the pair
  bool bold = false;
  bool blink = false;
  bool reverse = false;     // no colours: a light background is shown reversed
};
CursesLook cursesLook(uint8_t attr, int colours);

}  // namespace terminal
