// The terminal display of the console grid, on ncursesw.
//
// The grid stays the truth: this file only copies its dirty rows to the
// curses screen and lets curses send the difference, once per burst of
// output (consoleFlush), never per character. Keys come in without echo and
// without line editing; Ctrl-C, Ctrl-S and Ctrl-Z are keys like any other,
// as they were at the PC keyboard, so the terminal neither stops nor
// suspends the board under the sysop's fingers.
#include "terminal/console_curses.h"

#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include <ncurses.h>

#include "terminal/cp437.h"

namespace terminal {

namespace {

// The PC's colour numbers (blue-green-red bits) as the terminal's
// (red-green-blue order).
constexpr int kPcToCurses[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// At most this many keys of each kind wait; a held key beyond that is
// dropped, as the PC's keyboard buffer dropped it.
constexpr size_t kKeyQueue = 16;

class CursesDisplay final : public ConsoleDisplay {
 public:
  int open() override;
  void draw(ScreenGrid& grid, uint8_t borderAttr) override;
  void close() override;
  int key() override;
  int extendedKey() override;
  bool hasKeyboard() const override { return readsKeys(); }

  bool running() const { return started_ && !failed_ && !isendwin(); }
  bool readsKeys() const { return running() && keysTty_; }

 private:
  void start();
  void initColours();
  attr_t attrsFor(uint8_t attr, short* pair) const;
  void paintBorder(int gridRows, uint8_t borderAttr);
  int extendedFromCurses(int code) const;
  void pushExtended(int scanCode);
  void pushPlain(int code);
  void readKeys();

  bool started_ = false;
  bool failed_ = false;
  bool keysTty_ = false;
  bool fullRedraw_ = true;
  int colourMode_ = 0;
  SCREEN* screen_ = nullptr;
  std::deque<int> plain_, extended_;
};

CursesDisplay gDisplay;

void CursesDisplay::start() {
  // The glyphs need a UTF-8 terminal. Only the character type is taken
  // from the environment: numbers and dates keep the C conventions the
  // stored files and the caller's texts are written in.
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
  // newterm, unlike initscr, reports an unknown terminal instead of ending
  // the program.
  screen_ = newterm(nullptr, stdout, stdin);
  started_ = true;
  if (!screen_) {
    failed_ = true;
    return;
  }
  set_term(screen_);
  keysTty_ = isatty(STDIN_FILENO) != 0;
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  scrollok(stdscr, FALSE);
  set_escdelay(25);
  initColours();
}

void CursesDisplay::initColours() {
  colourMode_ = 0;
  if (!has_colors() || start_color() == ERR) return;
  if (COLORS >= 16 && COLOR_PAIRS >= 1 + 16 * 8) colourMode_ = 16;
  else if (COLORS >= 8 && COLOR_PAIRS >= 1 + 8 * 8) colourMode_ = 8;
  int fgs = colourMode_ == 16 ? 16 : 8;
  for (int bg = 0; bg < 8 && colourMode_; ++bg)
    for (int fg = 0; fg < fgs; ++fg) {
      CursesLook look = cursesLook(uint8_t(bg << 4 | fg), colourMode_);
      init_pair(short(look.pair), short(look.fg), short(look.bg));
    }
}

int CursesDisplay::open() {
  if (!started_) start();
  if (failed_) return kDefaultRows;
  if (isendwin()) {
    reset_prog_mode();
    refresh();
  }
  clearok(curscr, TRUE);
  fullRedraw_ = true;
  return LINES;
}

attr_t CursesDisplay::attrsFor(uint8_t attr, short* pair) const {
  CursesLook look = cursesLook(attr, colourMode_);
  *pair = short(look.pair);
  attr_t a = A_NORMAL;
  if (look.bold) a |= A_BOLD;
  if (look.blink) a |= A_BLINK;
  if (look.reverse) a |= A_REVERSE;
  return a;
}

// What lies right of column 79 and below the grid is the PC's border.
void CursesDisplay::paintBorder(int gridRows, uint8_t borderAttr) {
  short pair = 0;
  attr_t a = attrsFor(uint8_t((borderAttr & 0x07) << 4), &pair);
  cchar_t blank;
  const wchar_t space[2] = {L' ', 0};
  setcchar(&blank, space, a, pair, nullptr);
  for (int r = 0; r < LINES; ++r)
    for (int c = r < gridRows ? kScreenCols : 0; c < COLS; ++c) mvadd_wch(r, c, &blank);
}

void CursesDisplay::draw(ScreenGrid& grid, uint8_t borderAttr) {
  if (!running()) {
    grid.bellPending = false;
    return;
  }
  if (fullRedraw_) {
    grid.markAllDirty();
    paintBorder(grid.rows(), borderAttr);
    fullRedraw_ = false;
  }
  int rows = grid.rows() < LINES ? grid.rows() : LINES;
  int cols = COLS < kScreenCols ? COLS : kScreenCols;
  for (int r = 0; r < rows; ++r) {
    if (!grid.rowDirty(r)) continue;
    for (int c = 0; c < cols; ++c) {
      Cell cell = grid.cell(r, c);
      short pair = 0;
      attr_t a = attrsFor(cell.attr, &pair);
      wchar_t text[2] = {wchar_t(cp437ToUnicode[cell.ch]), 0};
      cchar_t cc;
      setcchar(&cc, text, a, pair, nullptr);
      // The bottom-right cell cannot be written without curses wanting to
      // scroll; it reports an error and draws the cell all the same.
      mvadd_wch(r, c, &cc);
    }
  }
  grid.clearDirty();
  int row = grid.curRow < LINES ? grid.curRow : LINES - 1;
  int col = grid.curCol < COLS ? grid.curCol : COLS - 1;
  move(row < 0 ? 0 : row, col < 0 ? 0 : col);
  if (grid.bellPending) {
    beep();
    grid.bellPending = false;
  }
  wnoutrefresh(stdscr);
  doupdate();
}

void CursesDisplay::close() {
  if (!started_ || failed_ || isendwin()) return;
  endwin();
  std::fflush(stdout);
}

void CursesDisplay::pushExtended(int scanCode) {
  if (scanCode && extended_.size() < kKeyQueue) extended_.push_back(scanCode);
}

void CursesDisplay::pushPlain(int code) {
  if (plain_.size() < kKeyQueue) plain_.push_back(code);
}

int CursesDisplay::extendedFromCurses(int code) const {
  // Terminals give Shift, Ctrl and Alt with F1..F12 as F13.., F25.., F49..
  for (int n = 1; n <= 10; ++n) {
    if (code == KEY_F(n)) return scan::kF1 + n - 1;
    if (code == KEY_F(n + 12)) return scan::kShiftF1 + n - 1;
    if (code == KEY_F(n + 24)) return scan::kCtrlF1 + n - 1;
    if (code == KEY_F(n + 48)) return scan::kAltF1 + n - 1;
  }
  switch (code) {
    case KEY_UP: return scan::kUp;
    case KEY_DOWN: return scan::kDown;
    case KEY_LEFT: return scan::kLeft;
    case KEY_RIGHT: return scan::kRight;
    case KEY_PPAGE: return scan::kPgUp;
    case KEY_NPAGE: return scan::kPgDn;
    case KEY_HOME: return scan::kHome;
    case KEY_END: return scan::kEnd;
    case KEY_IC: return scan::kIns;
    case KEY_DC: return scan::kDel;
    default: return 0;
  }
}

void CursesDisplay::readKeys() {
  for (;;) {
    wint_t wc = 0;
    int r = get_wch(&wc);
    if (r == ERR) return;
    if (r == KEY_CODE_YES) {
      if (wc == KEY_RESIZE) {
        consoleResized(LINES);
        fullRedraw_ = true;
      } else if (wc == KEY_BACKSPACE) {
        pushPlain(8);
      } else if (wc == KEY_ENTER) {
        pushPlain('\r');
      } else {
        pushExtended(extendedFromCurses(int(wc)));
      }
      continue;
    }
    if (wc == 0x1B) {
      // Alt comes from the terminal as ESC before the key; a lone ESC is
      // the Escape key.
      wint_t next = 0;
      int r2 = get_wch(&next);
      if (r2 == OK && altLetterScan(int(next))) {
        pushExtended(altLetterScan(int(next)));
        continue;
      }
      if (r2 == OK) unget_wch(wchar_t(next));
      else if (r2 == KEY_CODE_YES) ungetch(int(next));
      pushPlain(0x1B);
      continue;
    }
    if (wc == 0x7F) {   // the Backspace key of most terminals
      pushPlain(8);
      continue;
    }
    // A character the PC cannot show is not a key it could have typed.
    int code = unicodeToCp437(char32_t(wc));
    if (code > 0) pushPlain(code);
  }
}

int CursesDisplay::key() {
  if (!readsKeys()) return 0;
  readKeys();
  if (plain_.empty()) return 0;
  int code = plain_.front();
  plain_.pop_front();
  return code;
}

int CursesDisplay::extendedKey() {
  if (!readsKeys()) return 0;
  readKeys();
  if (extended_.empty()) return 0;
  int code = extended_.front();
  extended_.pop_front();
  return code;
}

}  // namespace

int altLetterScan(int letter) {
  // The PC keyboard's rows: QWERTYUIOP, ASDFGHJKL, ZXCVBNM.
  static constexpr const char* kRows[3] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static constexpr int kFirst[3] = {0x10, 0x1E, 0x2C};
  if (letter >= 'A' && letter <= 'Z') letter += 'a' - 'A';
  for (int row = 0; row < 3; ++row)
    if (const char* p = letter > 0 && letter < 0x80 ? std::strchr(kRows[row], letter) : nullptr)
      return kFirst[row] + int(p - kRows[row]);
  return 0;
}

CursesLook cursesLook(uint8_t attr, int colours) {
  CursesLook look;
  int fg = attr & 0x07, bright = attr & 0x08, bg = (attr >> 4) & 0x07;
  look.blink = (attr & 0x80) != 0;
  if (colours >= 16) {
    look.fg = kPcToCurses[fg] + (bright ? 8 : 0);
    look.bg = kPcToCurses[bg];
    look.pair = 1 + bg * 16 + fg + (bright ? 8 : 0);
  } else if (colours >= 8) {
    look.fg = kPcToCurses[fg];
    look.bg = kPcToCurses[bg];
    look.pair = 1 + bg * 8 + fg;
    look.bold = bright != 0;
  } else {
    look.bold = bright != 0;
    look.reverse = bg != 0;
  }
  return look;
}

ConsoleDisplay* terminalDisplay() {
  const char* headless = std::getenv("QVEL_HEADLESS");
  if (headless && std::strcmp(headless, "1") == 0) return nullptr;
  if (!isatty(STDOUT_FILENO)) return nullptr;
  return &gDisplay;
}

int consoleFd() {
  return screen::state().open && screen::state().display == &gDisplay && gDisplay.readsKeys()
             ? STDIN_FILENO
             : -1;
}

int consoleExtendedKey() { return consoleFd() >= 0 ? gDisplay.extendedKey() : 0; }

}  // namespace terminal
