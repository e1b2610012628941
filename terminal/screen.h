// The console screen: a grid of R rows by 80 columns of (CP437 character,
// PC text attribute) cells with a cursor, and the operations that write on
// it, the console's ANSI interpreter included. Row R - 1 belongs to the
// status line; output scrolls in rows 0 to scrollBottom.
//
// This is pure grid logic. Drawing it on a terminal is the view's business
// (terminal/curses_view.h), which marks itself as the renderer; without one
// the grid is kept and nothing is drawn.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace terminal {

constexpr int kScreenCols = 80;
constexpr int kDefaultRows = 25;
constexpr size_t kAnsiTextMax = 19;
constexpr int kAnsiMaxParams = 5;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

namespace screen {
struct State {
  int adapterRows = kDefaultRows;   // what the display offers; the view sets it
  int rows = 0;                     // R, fixed by initScreen
  std::vector<Cell> cells;          // rows * 80, row-major
  std::vector<bool> dirty;          // rows changed since the last render
  int curRow = 0, curCol = 0;
  int scrollBottom = 0;             // R - 2, or R - 6 with the key help box
  uint8_t consoleAttr = 0x07;
  uint8_t borderAttr = 0;           // #BATTR; the view paints what lies outside the grid
  bool consoleEcho = true;          // F4: the call is shown on the console
  bool lastWasLineEnd = true;       // for a backspace in column 0
  bool bellPending = false;         // a bell reached the screen; the view sounds it
  int ansiState = 0;                // 0 none, 1 ESC seen, 2 collecting after '['
  std::string ansiText;
  int savedRow = 0, savedCol = 0;   // ESC [ s
  // saveScreen / restoreScreen
  bool haveSaved = false;
  int savedRows = 0;
  std::vector<Cell> savedCells;
  int savedCurRow = 0, savedCurCol = 0;
};
State& state();
void resetState();
}  // namespace screen

// Fixes R from the display, sizes the grid, sets scrollBottom to R - 2
// unless the key box holds it at R - 6, takes the border colour from #BATTR
// and sets consoleAttr to #ATTR.
void initScreen();
// Blanks rows 0 to R - 2 in #ATTR; cursor home.
void clearScreen();
void consolePutChar(uint8_t c);
void consoleNewLine();
// Writes text from column 0 of `row`, cut at 80 columns, without moving the
// cursor.
void consoleWriteAt(int row, std::string_view text, uint8_t attr);
void saveScreen();
void restoreScreen();

// Asks the view to draw what changed (a no-op without a view).
void consoleFlush();
using ScreenRenderer = void (*)();
void setScreenRenderer(ScreenRenderer renderer);

// Reading the grid back, for the view and for tests.
Cell cellAt(int row, int col);
std::string rowText(int row);       // the 80 characters of a row

}  // namespace terminal
