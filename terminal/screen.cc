// The console grid, its ANSI interpreter, and the console operations of the
// board that apply the configuration and the output routing to it.
#include "terminal/screen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/system.h"

namespace terminal {

namespace {

bool isLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The row or column moved by `delta` and taken modulo `mod`, never negative.
int wrapped(int value, int delta, int mod) {
  int v = (value + delta) % mod;
  return v < 0 ? v + mod : v;
}

// The foreground and background orders of ANSI mapped to the PC attribute's
// blue-green-red bits. Backgrounds 43 and 47 also set the blink bit: the
// console has always drawn them that way, unlike the Ctrl-A codes.
constexpr uint8_t kAnsiFore[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr uint8_t kAnsiBack[8] = {0x00, 0x40, 0x20, 0xE0, 0x10, 0x50, 0x30, 0xF0};

}  // namespace

AnsiParams parseAnsiParams(std::string_view text) {
  AnsiParams a;
  bool inNumber = false;
  for (char ch : text) {
    if (ch >= '0' && ch <= '9') {
      if (!inNumber) {
        if (a.count == kAnsiMaxParams) break;
        ++a.count;
        inNumber = true;
      }
      int& p = a.p[a.count - 1];
      if (p < 10000) p = p * 10 + (ch - '0');   // a runaway number cannot overflow
    } else {
      inNumber = false;
    }
  }
  return a;
}

ScreenGrid::ScreenGrid(int rows, uint8_t attr)
    : rows_(std::max(kMinRows, rows)),
      cells_(size_t(rows_) * kScreenCols, Cell{' ', attr}),
      dirty_(size_t(rows_), true) {
  scrollBottom = rows_ - 2;
  consoleAttr = attr;
}

void ScreenGrid::resize(int rows, uint8_t attr) {
  rows = std::max(kMinRows, rows);
  if (rows != rows_) {
    std::vector<Cell> cells(size_t(rows) * kScreenCols, Cell{' ', attr});
    std::copy_n(cells_.begin(), size_t(std::min(rows, rows_)) * kScreenCols, cells.begin());
    bool boxOpen = scrollBottom == rows_ - 6;
    // On a taller screen the old status line (and key box) would be left
    // standing in the output region; they are drawn anew at the bottom.
    for (int r = scrollBottom + 1; r < std::min(rows, rows_); ++r)
      std::fill_n(&cells[size_t(r) * kScreenCols], kScreenCols, Cell{' ', attr});
    cells_ = std::move(cells);
    rows_ = rows;
    scrollBottom = boxOpen ? rows_ - 6 : rows_ - 2;
  }
  curRow = std::min(curRow, scrollBottom);
  savedRow = std::min(savedRow, rows_ - 1);
  markAllDirty();
}

void ScreenGrid::put(int row, int col, uint8_t ch, uint8_t attr) {
  at(row, col) = Cell{ch, attr};
  dirty_[size_t(row)] = true;
}

void ScreenGrid::blankRow(int row, uint8_t attr) {
  std::fill_n(&at(row, 0), kScreenCols, Cell{' ', attr});
  dirty_[size_t(row)] = true;
}

void ScreenGrid::markAllDirty() { dirty_.assign(size_t(rows_), true); }
void ScreenGrid::clearDirty() { dirty_.assign(size_t(rows_), false); }

Cell ScreenGrid::cell(int row, int col) const {
  if (row < 0 || row >= rows_ || col < 0 || col >= kScreenCols) return Cell{};
  return cells_[size_t(row) * kScreenCols + size_t(col)];
}

std::string ScreenGrid::rowText(int row) const {
  std::string out;
  for (int c = 0; c < kScreenCols; ++c) out += char(cell(row, c).ch);
  return out;
}

void ScreenGrid::clear(uint8_t attr) {
  for (int r = 0; r <= rows_ - 2; ++r) blankRow(r, attr);
  curRow = curCol = 0;
}

void ScreenGrid::writeAt(int row, std::string_view text, uint8_t attr) {
  if (row < 0 || row >= rows_) return;
  size_t n = std::min(text.size(), size_t(kScreenCols));
  for (size_t i = 0; i < n; ++i) put(row, int(i), uint8_t(text[i]), attr);
}

void ScreenGrid::scrollUp(int n, uint8_t attr) {
  n = std::clamp(n, 0, scrollBottom + 1);
  if (n == 0) return;
  std::move(&at(n, 0), &at(scrollBottom, 0) + kScreenCols, &at(0, 0));
  for (int r = 0; r <= scrollBottom; ++r) dirty_[size_t(r)] = true;
  for (int r = scrollBottom - n + 1; r <= scrollBottom; ++r) blankRow(r, attr);
  curRow = std::max(0, curRow - n);
}

void ScreenGrid::newLine(const GridSettings& s) {
  lastWasLineEnd = true;
  if (curRow >= scrollBottom) {
    // Only the output region moves: the status line and the key box stay.
    std::move(&at(1, 0), &at(scrollBottom, 0) + kScreenCols, &at(0, 0));
    for (int r = 0; r < scrollBottom; ++r) dirty_[size_t(r)] = true;
    blankRow(scrollBottom, s.attr);
    curRow = scrollBottom;
  } else {
    ++curRow;
  }
  curCol = 0;
}

void ScreenGrid::putChar(uint8_t c, const GridSettings& s) {
  if (c == 7 && s.bellsOff) return;
  if (c == 0x1B || ansiState != 0) {
    ansiChar(c, s);
    return;
  }
  if (c == 0x1A || !consoleEcho) return;
  switch (c) {
    case '\n': newLine(s); return;
    case '\r': curCol = 0; return;
    case 7: bellPending = true; return;
    case 8:
      // A backspace at the start of a wrapped row goes back to the end of
      // the row above, where the character it erases was written.
      if (curCol > 0) {
        --curCol;
      } else if (!lastWasLineEnd && curRow > 0) {
        --curRow;
        curCol = kScreenCols - 1;
      }
      return;
    default: break;
  }
  lastWasLineEnd = false;
  put(curRow, curCol, c, consoleAttr);
  if (curCol == kScreenCols - 1) {
    newLine(s);
    lastWasLineEnd = false;   // a wrap is not a line end the writer made
  } else {
    ++curCol;
  }
}

void ScreenGrid::ansiChar(uint8_t c, const GridSettings& s) {
  if (ansiState == 0) {   // only ESC gets here
    ansiText.clear();
    ansiState = 1;
    return;
  }
  if (ansiState == 1) {
    ansiState = c == '[' ? 2 : 0;   // anything but '[' drops the sequence and itself
    return;
  }
  if (isLetter(c)) {
    ansiState = 0;
    endSequence(c, s);
    return;
  }
  if (ansiText.size() < kAnsiTextMax) ansiText += char(c);
}

void ScreenGrid::endSequence(uint8_t letter, const GridSettings& s) {
  AnsiParams a = parseAnsiParams(ansiText);
  int first = a.count > 0 ? a.p[0] : 1;
  int usable = rows_ - 1;
  bool unknown = false;
  switch (letter) {
    case 'A': curRow = wrapped(curRow, -first, usable); break;
    case 'B': curRow = wrapped(curRow, first, usable); break;
    case 'C': curCol = wrapped(curCol, first, kScreenCols); break;
    case 'D': curCol = wrapped(curCol, -first, kScreenCols); break;
    case 'H':
    case 'f':
      if (a.count == 0) {
        curRow = curCol = 0;
      } else if (a.count == 1) {
        // One number is a row, or a column when the text begins with ';'.
        // A number past the screen is held to its last row or column, as
        // the two-number form keeps off the status line, instead of
        // writing outside the grid.
        int n = std::max(1, a.p[0]) - 1;
        if (!ansiText.empty() && ansiText[0] == ';') {
          curRow = 0;
          curCol = std::min(n, kScreenCols - 1);
        } else {
          curRow = std::min(n, rows_ - 2);
          curCol = 0;
        }
      } else if (a.p[0] < rows_ && a.p[1] < kScreenCols) {
        curRow = std::max(1, a.p[0]) - 1;
        curCol = std::max(1, a.p[1]) - 1;
      } else {
        unknown = true;
      }
      break;
    case 'J':
      clear(s.attr);
      if (onClearSequence) onClearSequence();
      break;
    case 'K':
      for (int c = curCol; c < kScreenCols; ++c) put(curRow, c, ' ', consoleAttr);
      break;
    case 'm':
      for (int i = 0; i < a.count; ++i) {
        int p = a.p[i];
        if (p == 0) consoleAttr = s.attr;
        else if (p == 1) consoleAttr |= 0x08;
        else if (p == 4) consoleAttr |= 0x01;
        else if (p == 5) consoleAttr |= 0x80;
        else if (p == 7) consoleAttr = 0x70;
        else if (p >= 30 && p <= 37) consoleAttr = uint8_t((consoleAttr & 0xF8) | kAnsiFore[p - 30]);
        else if (p >= 40 && p <= 47) consoleAttr = uint8_t((consoleAttr & 0x8F) | kAnsiBack[p - 40]);
      }
      break;
    case 's': savedRow = curRow; savedCol = curCol; break;
    case 'u': curRow = savedRow; curCol = savedCol; break;
    default: unknown = true; break;
  }
  if (unknown || s.debugMode) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "[%s%c %d %d %d ", ansiText.c_str(), char(letter), a.count,
                  a.p[0], a.p[1]);
    writeAt(0, buf, s.wattr);
  }
}

// ---------------------------------------------------------------------------
// The board's console.

namespace screen {
namespace {
State gState;
}
State& state() { return gState; }
void resetState() { gState = State{}; }
}  // namespace screen

namespace {

using screen::State;
State& S() { return screen::state(); }

GridSettings settings() {
  const core::ConfigRecord& c = core::cfg();
  return GridSettings{c.attr, c.wattr, c.bellsOff, core::state().debugMode};
}

ScreenGrid& grid() {
  ScreenGrid& g = S().grid;
  if (!g.onClearSequence)
    g.onClearSequence = [] {
      if (S().links.activity) S().links.activity();
    };
  return g;
}

bool consoleOutOn() { return !S().links.consoleOutOn || S().links.consoleOutOn(); }

void sinkText(std::string_view text) {
  for (char ch : text) consolePutChar(uint8_t(ch));
  consoleFlush();
}

}  // namespace

void setConsoleLinks(ConsoleLinks links) { S().links = links; }

void initScreen() {
  State& s = S();
  int rows = s.display ? s.display->open() : kDefaultRows;
  ScreenGrid& g = grid();
  g.resize(rows, core::cfg().attr);
  if (g.scrollBottom != g.rows() - 6) g.scrollBottom = g.rows() - 2;
  s.borderAttr = core::cfg().battr;
  g.consoleAttr = core::cfg().attr;
}

void clearScreen() { grid().clear(core::cfg().attr); }

// A headless board (a service) has no screen, but its sysop still wants to
// read what the console said: the plain text goes to standard output, where
// the service manager's journal keeps it. Escape sequences and controls are
// not copied.
static bool mirrorToStdout() { return S().open && S().display == nullptr; }

static void mirrorChar(uint8_t c) {
  if (c >= 32 || c == '\r' || c == '\n' || c == '\b') std::fputc(c, stdout);
  if (c == '\n') std::fflush(stdout);
}

bool consoleTakesLines() { return consoleOutOn() && grid().consoleEcho; }

void consoleNewLine() {
  ScreenGrid& g = grid();
  if (!consoleOutOn() || !g.consoleEcho) return;
  g.newLine(settings());
  if (mirrorToStdout()) mirrorChar('\n');
}

void consolePutChar(uint8_t c) {
  if (!consoleOutOn()) return;
  ScreenGrid& g = grid();
  bool plain = g.ansiState == 0 && c != 27;
  g.putChar(c, settings());
  if (plain && mirrorToStdout()) mirrorChar(c);
}

void consoleWriteAt(int row, std::string_view text, uint8_t attr) {
  grid().writeAt(row, text, attr);
}

void consoleMirrorText(std::string_view text) {
  if (!mirrorToStdout()) return;
  for (char c : text) mirrorChar(uint8_t(c));
}

void saveScreen() {
  State& s = S();
  s.saved = grid();
  s.haveSaved = true;
}

void restoreScreen() {
  State& s = S();
  if (!s.haveSaved) return;
  // The display may have changed size in between (the sysop's shell ran in
  // a resized window): the saved rows are put back as far as they fit.
  int rows = grid().rows();
  std::function<void()> hook = grid().onClearSequence;
  s.grid = s.saved;
  s.grid.onClearSequence = std::move(hook);
  s.grid.resize(rows, core::cfg().attr);
}

void consoleResized(int rows) { grid().resize(rows, core::cfg().attr); }

// With QVEL_CONSOLE_MIRROR naming a file, the grid's text is kept there,
// one row of CP437 bytes a line, rewritten whole whenever it changed: what
// the sysop's screen shows, for a script or a second pair of eyes.
static void writeMirror() {
  static const char* path = std::getenv("QVEL_CONSOLE_MIRROR");
  static std::string last;
  if (!path || !*path) return;
  const ScreenGrid& g = S().grid;
  std::string text;
  for (int r = 0; r < g.rows(); ++r) text += g.rowText(r) + "\n";
  if (text == last) return;
  std::string tmp = std::string(path) + ".new";
  if (std::FILE* f = std::fopen(tmp.c_str(), "wb")) {
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) == 0 && ok && std::rename(tmp.c_str(), path) == 0) last = text;
  }
}

void consoleFlush() {
  State& s = S();
  if (!s.open) return;
  if (s.display) s.display->draw(grid(), s.borderAttr);
  writeMirror();
}

void openScreen(ConsoleDisplay* display) {
  State& s = S();
  if (s.open) closeScreen();
  s.display = display;
  s.open = true;
  initScreen();
  grid().markAllDirty();
  core::setConsoleSink(sinkText);
  consoleFlush();
}

void closeScreen() {
  State& s = S();
  if (!s.open) return;
  if (!s.display) std::fflush(stdout);
  s.open = false;
  core::setConsoleSink(nullptr);
  if (s.display) s.display->close();
}

int consoleKey() {
  State& s = S();
  if (!s.display || !s.open) return 0;
  consoleFlush();   // the caller is waiting for a key: the burst is over
  return s.display->key();
}

int consoleScanKey() {
  State& s = S();
  if (!s.display || !s.open) return 0;
  return s.display->extendedKey();
}

Cell cellAt(int row, int col) { return S().grid.cell(row, col); }
std::string rowText(int row) { return S().grid.rowText(row); }

}  // namespace terminal
