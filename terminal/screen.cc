// The console grid and its ANSI interpreter.
#include "terminal/screen.h"

#include <algorithm>
#include <cstdio>

#include "core/system.h"
#include "terminal/output.h"

namespace terminal {

namespace screen {
namespace {
State gState;
}
State& state() { return gState; }
void resetState() { gState = State{}; }
}  // namespace screen

namespace {

using screen::State;
ScreenRenderer gRenderer = nullptr;

State& S() { return screen::state(); }

// The grid exists from the first use even if initScreen has not run yet, so
// that nothing written early can index outside it.
void ensureGrid() {
  State& s = S();
  if (s.rows > 0) return;
  s.rows = std::max(8, s.adapterRows);
  s.cells.assign(size_t(s.rows) * kScreenCols, Cell{' ', core::cfg().attr});
  s.dirty.assign(size_t(s.rows), true);
  if (s.scrollBottom <= 0 || s.scrollBottom > s.rows - 2) s.scrollBottom = s.rows - 2;
}

Cell& at(int row, int col) { return S().cells[size_t(row) * kScreenCols + size_t(col)]; }

void blankRow(int row, uint8_t attr) {
  std::fill_n(&at(row, 0), kScreenCols, Cell{' ', attr});
  S().dirty[size_t(row)] = true;
}

void put(int row, int col, uint8_t ch, uint8_t attr) {
  at(row, col) = Cell{ch, attr};
  S().dirty[size_t(row)] = true;
}

bool isLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The row or column moved by `delta` and taken modulo `mod`, never negative.
int wrapped(int value, int delta, int mod) {
  int v = (value + delta) % mod;
  return v < 0 ? v + mod : v;
}

void showSequence(const char* text, char letter, int count, int p1, int p2) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "[%s%c %d %d %d ", text, letter, count, p1, p2);
  consoleWriteAt(0, buf, core::cfg().wattr);
}

// The foreground and background orders of ANSI mapped to the PC attribute's
// blue-green-red bits. Backgrounds 43 and 47 also set the blink bit: the
// console has always drawn them that way, unlike the Ctrl-A codes.
constexpr uint8_t kAnsiFore[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr uint8_t kAnsiBack[8] = {0x00, 0x40, 0x20, 0xE0, 0x10, 0x50, 0x30, 0xF0};

void endSequence(uint8_t letter) {
  State& s = S();
  int params[kAnsiMaxParams] = {0, 0, 0, 0, 0};
  int count = 0;
  bool inNumber = false;
  for (char ch : s.ansiText) {
    if (ch >= '0' && ch <= '9') {
      if (!inNumber) {
        if (count == kAnsiMaxParams) break;
        ++count;
        inNumber = true;
      }
      int& p = params[count - 1];
      if (p < 10000) p = p * 10 + (ch - '0');   // a runaway number cannot overflow
    } else {
      inNumber = false;
    }
  }
  int first = count > 0 ? params[0] : 1;
  int usable = s.rows - 1;
  bool unknown = false;
  switch (letter) {
    case 'A': s.curRow = wrapped(s.curRow, -first, usable); break;
    case 'B': s.curRow = wrapped(s.curRow, first, usable); break;
    case 'C': s.curCol = wrapped(s.curCol, first, kScreenCols); break;
    case 'D': s.curCol = wrapped(s.curCol, -first, kScreenCols); break;
    case 'H':
    case 'f':
      if (count == 0) {
        s.curRow = s.curCol = 0;
      } else if (count == 1) {
        // One number is a row, or a column when the text begins with ';'.
        // Out-of-range numbers are held to the grid instead of writing
        // outside it.
        int n = std::max(1, params[0]) - 1;
        if (!s.ansiText.empty() && s.ansiText[0] == ';') {
          s.curRow = 0;
          s.curCol = std::min(n, kScreenCols - 1);
        } else {
          s.curRow = std::min(n, s.rows - 1);
          s.curCol = 0;
        }
      } else if (params[0] < s.rows && params[1] < kScreenCols) {
        s.curRow = std::max(1, params[0]) - 1;
        s.curCol = std::max(1, params[1]) - 1;
      } else {
        unknown = true;
      }
      break;
    case 'J':
      clearScreen();
      if (output::hooks().activity) output::hooks().activity();
      break;
    case 'K':
      for (int c = s.curCol; c < kScreenCols; ++c) put(s.curRow, c, ' ', s.consoleAttr);
      break;
    case 'm':
      for (int i = 0; i < count; ++i) {
        int p = params[i];
        if (p == 0) s.consoleAttr = core::cfg().attr;
        else if (p == 1) s.consoleAttr |= 0x08;
        else if (p == 4) s.consoleAttr |= 0x01;
        else if (p == 5) s.consoleAttr |= 0x80;
        else if (p == 7) s.consoleAttr = 0x70;
        else if (p >= 30 && p <= 37) s.consoleAttr = uint8_t((s.consoleAttr & 0xF8) | kAnsiFore[p - 30]);
        else if (p >= 40 && p <= 47) s.consoleAttr = uint8_t((s.consoleAttr & 0x8F) | kAnsiBack[p - 40]);
      }
      break;
    case 's': s.savedRow = s.curRow; s.savedCol = s.curCol; break;
    case 'u': s.curRow = s.savedRow; s.curCol = s.savedCol; break;
    default: unknown = true; break;
  }
  if (unknown || core::state().debugMode)
    showSequence(s.ansiText.c_str(), char(letter), count, params[0], params[1]);
}

void ansiChar(uint8_t c) {
  State& s = S();
  if (c == 0x1B && s.ansiState == 0) {
    s.ansiText.clear();
    s.ansiState = 1;
    return;
  }
  if (s.ansiState == 1) {
    s.ansiState = c == '[' ? 2 : 0;   // anything but '[' drops the sequence and itself
    return;
  }
  if (isLetter(c)) {
    s.ansiState = 0;
    endSequence(c);
    return;
  }
  if (s.ansiText.size() < kAnsiTextMax) s.ansiText += char(c);
}

}  // namespace

void initScreen() {
  State& s = S();
  int rows = std::max(8, s.adapterRows);
  if (rows != s.rows) {
    // A new display size keeps what fits of the old grid.
    std::vector<Cell> cells(size_t(rows) * kScreenCols, Cell{' ', core::cfg().attr});
    for (int r = 0; r < std::min(rows, s.rows); ++r)
      std::copy_n(&s.cells[size_t(r) * kScreenCols], kScreenCols, &cells[size_t(r) * kScreenCols]);
    s.cells = std::move(cells);
    s.rows = rows;
  }
  s.dirty.assign(size_t(s.rows), true);
  if (s.scrollBottom != s.rows - 6) s.scrollBottom = s.rows - 2;
  s.curRow = std::min(s.curRow, s.scrollBottom);
  s.borderAttr = core::cfg().battr;
  s.consoleAttr = core::cfg().attr;
}

void clearScreen() {
  ensureGrid();
  State& s = S();
  for (int r = 0; r <= s.rows - 2; ++r) blankRow(r, core::cfg().attr);
  s.curRow = s.curCol = 0;
}

void consoleNewLine() {
  ensureGrid();
  State& s = S();
  const output::State& o = output::state();
  if (!o.consoleOutOn || !s.consoleEcho) return;
  s.lastWasLineEnd = true;
  if (s.curRow >= s.scrollBottom) {
    // Only the output region moves: the status line and the key box stay.
    std::move(&at(1, 0), &at(s.scrollBottom, 0) + kScreenCols, &at(0, 0));
    for (int r = 0; r < s.scrollBottom; ++r) s.dirty[size_t(r)] = true;
    blankRow(s.scrollBottom, core::cfg().attr);
    s.curRow = s.scrollBottom;
  } else {
    ++s.curRow;
  }
  s.curCol = 0;
}

void consolePutChar(uint8_t c) {
  ensureGrid();
  State& s = S();
  if (!output::state().consoleOutOn) return;
  if (c == 7 && core::cfg().bellsOff) return;
  if (c == 0x1B || s.ansiState != 0) {
    ansiChar(c);
    return;
  }
  if (c == 0x1A || !s.consoleEcho) return;
  switch (c) {
    case '\n': consoleNewLine(); return;
    case '\r': s.curCol = 0; return;
    case 7: s.bellPending = true; return;
    case 8:
      // A backspace at the start of a wrapped row goes back to the end of
      // the row above, where the character it erases was written.
      if (s.curCol > 0) {
        --s.curCol;
      } else if (!s.lastWasLineEnd && s.curRow > 0) {
        --s.curRow;
        s.curCol = kScreenCols - 1;
      }
      return;
    default: break;
  }
  s.lastWasLineEnd = false;
  put(s.curRow, s.curCol, c, s.consoleAttr);
  if (s.curCol == kScreenCols - 1) {
    consoleNewLine();
    s.lastWasLineEnd = false;   // a wrap is not a line end the writer made
  } else {
    ++s.curCol;
  }
}

void consoleWriteAt(int row, std::string_view text, uint8_t attr) {
  ensureGrid();
  if (row < 0 || row >= S().rows) return;
  size_t n = std::min(text.size(), size_t(kScreenCols));
  for (size_t i = 0; i < n; ++i) put(row, int(i), uint8_t(text[i]), attr);
}

void saveScreen() {
  ensureGrid();
  State& s = S();
  s.savedCells = s.cells;
  s.savedRows = s.rows;
  s.savedCurRow = s.curRow;
  s.savedCurCol = s.curCol;
  s.haveSaved = true;
}

void restoreScreen() {
  ensureGrid();
  State& s = S();
  if (!s.haveSaved) return;
  int rows = std::min(s.rows, s.savedRows);
  std::copy_n(s.savedCells.begin(), size_t(rows) * kScreenCols, s.cells.begin());
  s.curRow = std::min(s.savedCurRow, s.rows - 1);
  s.curCol = s.savedCurCol;
  s.dirty.assign(size_t(s.rows), true);
}

void consoleFlush() {
  if (gRenderer) gRenderer();
}

void setScreenRenderer(ScreenRenderer renderer) { gRenderer = renderer; }

Cell cellAt(int row, int col) {
  ensureGrid();
  if (row < 0 || row >= S().rows || col < 0 || col >= kScreenCols) return Cell{};
  return at(row, col);
}

std::string rowText(int row) {
  std::string out;
  for (int c = 0; c < kScreenCols; ++c) out += char(cellAt(row, c).ch);
  return out;
}

}  // namespace terminal
