// The console screen: a grid of R rows by 80 columns of (CP437 character,
// PC text attribute) cells with a cursor, and the operations that write on
// it, the console's ANSI interpreter included. Row R - 1 belongs to the
// status line; output scrolls in rows 0 to scrollBottom.
//
// ScreenGrid is the pure logic: it knows nothing of the configuration, the
// output routing or the terminal, so tests drive it directly. The console
// operations below (consolePutChar ...) apply the system's switches and
// settings to the one grid of the board.
//
// Drawing is a ConsoleDisplay's business (terminal/console_curses.h puts
// the grid on a terminal with ncurses). Without a display the console is
// headless: the grid is kept and nothing is drawn.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace terminal {

constexpr int kScreenCols = 80;
constexpr int kDefaultRows = 25;
// The key help box needs four rows above the status line and at least one
// row of output above it.
constexpr int kMinRows = 8;
constexpr size_t kAnsiTextMax = 19;
constexpr int kAnsiMaxParams = 5;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

// What the grid reads of the configuration and the console switches.
struct GridSettings {
  uint8_t attr = 0x07;      // #ATTR: blanks and ESC [ 0 m
  uint8_t wattr = 0x70;     // #WATTR: the diagnostic of an unknown sequence
  bool bellsOff = false;    // F7
  bool debugMode = false;   // every completed sequence is also shown
};

class ScreenGrid {
 public:
  ScreenGrid() : ScreenGrid(kDefaultRows, 0x07) {}
  ScreenGrid(int rows, uint8_t attr);

  int rows() const { return rows_; }
  // A new R keeps what fits of the old rows; scrollBottom keeps the key box
  // if it was open and the cursor stays inside the output region.
  void resize(int rows, uint8_t attr);

  // One character as the console shows it (escape sequences, controls,
  // wrap after column 79). The caller has already checked consoleOutOn.
  void putChar(uint8_t c, const GridSettings& s);
  // Line end: scrolls rows 0 to scrollBottom when the cursor is on or below
  // it. The caller has already checked consoleOutOn and consoleEcho.
  void newLine(const GridSettings& s);
  // Blanks rows 0 to R - 2; cursor home.
  void clear(uint8_t attr);
  // Rows 0 to scrollBottom move up by n, the cursor with them (not above
  // row 0); the rows that come free are blanked in attr.
  void scrollUp(int n, uint8_t attr);
  // Text from column 0 of a row, cut at 80 columns; the cursor stays.
  void writeAt(int row, std::string_view text, uint8_t attr);

  Cell cell(int row, int col) const;
  std::string rowText(int row) const;
  const std::vector<Cell>& cells() const { return cells_; }

  // Rows changed since the renderer last took them.
  bool rowDirty(int row) const { return dirty_[size_t(row)]; }
  void markAllDirty();
  void clearDirty();

  int curRow = 0, curCol = 0;
  int scrollBottom = kDefaultRows - 2;   // R - 2, or R - 6 with the key help box
  uint8_t consoleAttr = 0x07;
  bool consoleEcho = true;               // F4: the call is shown on the console
  bool lastWasLineEnd = true;            // for a backspace in column 0
  bool bellPending = false;              // a bell reached the screen; the display sounds it
  int ansiState = 0;                     // 0 none, 1 ESC seen, 2 collecting after '['
  std::string ansiText;
  int savedRow = 0, savedCol = 0;        // ESC [ s
  // ESC [ J also reports activity (the idle routine's idleEvent(0)).
  std::function<void()> onClearSequence;

 private:
  Cell& at(int row, int col) { return cells_[size_t(row) * kScreenCols + size_t(col)]; }
  void put(int row, int col, uint8_t ch, uint8_t attr);
  void blankRow(int row, uint8_t attr);
  void ansiChar(uint8_t c, const GridSettings& s);
  void endSequence(uint8_t letter, const GridSettings& s);

  int rows_;
  std::vector<Cell> cells_;        // rows * 80, row-major
  std::vector<bool> dirty_;
};

// The ANSI parameters of a collected sequence text: the decimal digit runs,
// at most kAnsiMaxParams of them; anything else separates them.
struct AnsiParams {
  int count = 0;
  int p[kAnsiMaxParams] = {0, 0, 0, 0, 0};
};
AnsiParams parseAnsiParams(std::string_view text);

// Where the grid is drawn and the console keys come from.
class ConsoleDisplay {
 public:
  virtual ~ConsoleDisplay() = default;
  // Starts or resumes drawing; the rows the display offers (R).
  virtual int open() = 0;
  // Draws the dirty rows, the cursor and a pending bell.
  virtual void draw(ScreenGrid& grid, uint8_t borderAttr) = 0;
  // Gives the terminal back as it was.
  virtual void close() = 0;
  // The next plain key, or 0.
  virtual int key() = 0;
  // The next extended key (its PC scan code), or 0.
  virtual int extendedKey() { return 0; }
  // False when no key can ever come (the terminal is only for output).
  virtual bool hasKeyboard() const { return true; }
};

// What the console reads of the output layer: whether output is routed to
// the console at all (consoleOutOn; on when not linked) and the activity
// report of ESC [ J (idleEvent(0)). openConsole links them.
struct ConsoleLinks {
  bool (*consoleOutOn)() = nullptr;
  void (*activity)() = nullptr;
};
void setConsoleLinks(ConsoleLinks links);

namespace screen {
struct State {
  ScreenGrid grid;
  ConsoleDisplay* display = nullptr;   // nullptr: headless
  ConsoleLinks links;
  bool open = false;                   // between openScreen and closeScreen
  uint8_t borderAttr = 0;              // #BATTR; the display paints what lies outside the grid
  // saveScreen / restoreScreen
  bool haveSaved = false;
  ScreenGrid saved;
};
State& state();
void resetState();
}  // namespace screen

// Fixes R from the display (25 when headless), sizes the grid, sets
// scrollBottom to R - 2 unless the key box holds it at R - 6, takes the
// border colour from #BATTR and sets consoleAttr to #ATTR.
void initScreen();
void clearScreen();
void consolePutChar(uint8_t c);
void consoleNewLine();
// Whether consoleNewLine would move the console at all now.
bool consoleTakesLines();
void consoleWriteAt(int row, std::string_view text, uint8_t attr);
// Text the console shows outside its scrolling lines (a title written in
// place): a headless console gives it to standard output as well, where
// the rest of what the console says goes.
void consoleMirrorText(std::string_view text);
// The whole screen and cursor, kept around a child program and by the
// screen saver.
void saveScreen();
void restoreScreen();

// The display changed size: the grid follows it, keeping what fits.
void consoleResized(int rows);

// Draws what changed since the last flush (nothing when headless). Called
// after each burst of output and whenever the console keyboard is polled,
// never per character.
void consoleFlush();

// Starts the console on `display` (nullptr: headless): initScreen, and the
// grid becomes where console text goes. closeScreen gives the terminal back
// and sends console text to standard output again; it is safe to call twice.
// The board starts the console with openConsole (terminal/console_curses.h),
// which also links the output layer and the crash report.
void openScreen(ConsoleDisplay* display);
void closeScreen();

// A plain key typed at the console, or 0 when none is waiting (always 0
// when headless).
int consoleKey();
// An extended key (function keys, Alt-letters, the cursor block) as its PC
// scan code, or 0; always 0 when headless.
int consoleScanKey();

// Reading the grid back, for the display and for tests.
Cell cellAt(int row, int col);
std::string rowText(int row);

}  // namespace terminal
