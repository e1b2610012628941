// The output layer: every text shown to the caller or the sysop. It cuts
// texts into words, wraps them to the user's width, turns the paragraph
// convention ("\n " starts a line, a bare line feed joins lines) into line
// breaks, turns Ctrl-A colour codes into ANSI for the modem and attributes
// for the console, translates IBM graphics for terminals without them,
// pages, and lets the reader pause, skip or stop with one key.
//
// Each character goes to up to three devices: the modem (terminal/modem_out.h),
// the console grid (terminal/screen.h) and the printer file.
//
// The user's terminal settings are the call variables of users/call_vars.h;
// the carrier flags are modem control's (terminal/carrier.h). What the layer
// needs from modules not written yet (the user's screen height, whether the
// message on display is the user's own, the activity report of the idle
// routine) comes through the hooks below.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace terminal {

enum OutState : uint8_t {
  OUT_NORMAL = 0,     // output flows
  OUT_PAGE_FULL = 1,  // the screen is full; the pause prompt is due
  OUT_NEXT = 2,       // skip the rest of this item
  OUT_STOP = 3,       // the reader stopped the output (also on carrier loss)
  OUT_JUMP = 4,       // suppressed until a paragraph starts
  OUT_NOSTOP = 5,     // keys are not looked at, the screen never pauses
};

enum EchoMode : uint8_t { ECHO_NONE = 0, ECHO_CALLER = 1, ECHO_BOTH = 2 };
enum WhichIO : uint8_t { IO_MODEM = 0, IO_CONSOLE = 1 };

// Starts a colour code in a text; the code character follows it.
constexpr char kCtrlA = 0x01;

namespace output {
struct State {
  uint8_t whichIO = IO_MODEM;
  uint8_t echoMode = ECHO_BOTH;
  uint8_t echoChar = 0;             // shown for each typed character in ECHO_NONE; 0 = nothing
  bool modemOutOn = false;          // recomputed by routeOutput
  bool consoleOutOn = true;         // on until the first routing, so start-up text shows
  bool forceModemOut = false;       // network call and dial-out terminal
  bool printerOn = false;
  std::FILE* printerFile = nullptr;
  uint8_t outputState = OUT_NORMAL;
  uint8_t dotoMessage = 0;          // 1 K, 2 M, 3 R, 4 C, acted on by message display
  uint8_t outColumn = 1;
  uint8_t lastOutChar = ' ';
  uint16_t outLineCount = 0;
  bool altCaseMode = false;         // Alt-B
  bool altCaseUpperNext = true;     // the turn of the alternating case
  uint16_t outputPacing = 0;        // ms after each character sent to the modem
};
State& state();
void resetState();

struct Hooks {
  std::function<bool()> ownMessageOnDisplay;   // a user is logged in and wrote the message shown
  std::function<void()> activity;              // idleEvent(0)
};
Hooks& hooks();
}  // namespace output

// The translation for terminals without the IBM character set.
extern const std::array<uint8_t, 256> outputXlat;

// Starts the layer: the core's caller-visible messages go through
// putString from now on, and a caller who is not logged in gets the
// terminal defaults of the configuration.
void startOutput();

void routeOutput();
int putString(std::string_view text);
void putChar(uint8_t c);
void newLine();
void putTab();
void eraseChar();
// The echo of what the caller types. Its line ends never pause the output
// (a pause would take his next key, part of his text, for its answer) and
// start the page afresh: what the board writes next is read after them.
void echoInput(uint8_t c);
void echoLineEnd();
void endHiddenLine();
void setColour(char code);
int checkOutputKeys();
int pauseOutput();

int userPrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int colourPrintf(char code, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int markedPrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Straight to the console's character output: no wrap, no paging, no modem.
void consolePrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Centred on the cursor's row of the console, in #ATTR.
void consoleCentre(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Whether putString may write runs of plain text in bulk (on by default).
// Off, every word takes the per-character path; what is written is the same.
void setBulkOutput(bool on);
bool bulkOutput();

// The printer echo (Alt-P): on opens #PRINTER for appending and reports
// whether that worked; off closes it.
bool setPrinterEcho(bool on);

// Pure helpers of the layer, exposed for tests.
constexpr size_t kMaxWord = 256;
// Cuts the next word at `pos`: its leading spaces, the characters up to the
// next space, the spaces behind; each run counts towards kMaxWord.
std::string nextWord(std::string_view text, size_t& pos);
// The column a word would end at when written from `column`.
int measureWord(std::string_view word, int column);
// The text markedPrintf writes for `text` (brackets to a bright span).
std::string markText(std::string_view text, bool ansi);

}  // namespace terminal
