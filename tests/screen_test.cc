/*
 * Feeds bytes to the console emulation and checks the cells, colours and cursor that result. The
 * Grid tests drive a ScreenGrid directly and pass the settings with each character; the Console
 * tests go through the terminal functions, where configuration, output routing and a display
 * surround one shared grid. That shared state outlives a test, so the Console fixture resets it
 * before and after each one. Rows and columns count from 0, and the bottom row is the status line,
 * which scrolling leaves alone.
 */
#include "terminal/screen.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>

#include "base/system.h"
#include "terminal/console_curses.h"
#include "terminal/cp437.h"

namespace {

using terminal::Cell;
using terminal::GridSettings;
using terminal::ScreenGrid;

// In an attribute byte the low four bits are the foreground, 0x70 the background and 0x80 blink.
// The two values differ so that a cell's colour shows which path wrote it.
constexpr uint8_t kAttr = 0x07, kWattr = 0x4F;

struct Grid : ::testing::Test {
  ScreenGrid g{25, kAttr};
  GridSettings s{kAttr, kWattr, false, false};
  void put(const std::string& text) {
    for (char c : text) g.putChar(uint8_t(c), s);
  }
  std::string row(int r) {   // the row without its trailing blanks
    std::string t = g.rowText(r);
    // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is an
    // empty string.
    return t.substr(0, t.find_last_not_of(' ') + 1);
  }
};

TEST_F(Grid, CharactersAdvanceAndWrapAfterColumn79) {
  put(std::string(80, 'a') + "b");
  EXPECT_EQ(std::string(80, 'a'), row(0));
  EXPECT_EQ("b", row(1));
  EXPECT_EQ(1, g.curRow);
  EXPECT_EQ(1, g.curCol);
  put("\r");
  EXPECT_EQ(0, g.curCol);
  put("c\nd");
  EXPECT_EQ("c", row(1));
  EXPECT_EQ("d", row(2));
}

// The grid has to remember how the cursor came to column 0: a wrap can be undone by a backspace, a
// line end cannot.
TEST_F(Grid, BackspaceInColumnZeroGoesUpOnlyAfterAWrap) {
  put(std::string(80, 'x'));
  ASSERT_EQ(1, g.curRow);
  put("\b");
  EXPECT_EQ(0, g.curRow);
  EXPECT_EQ(79, g.curCol);
  // After a real line end the cursor stays where it is.
  put("\n\n\b");
  EXPECT_EQ(2, g.curRow);
  EXPECT_EQ(0, g.curCol);
  // A backspace only moves; the erasing space is the writer's.
  put("ab\b");
  EXPECT_EQ("ab", row(2));
  EXPECT_EQ(1, g.curCol);
}

TEST_F(Grid, ControlsThatAreDroppedOrKept) {
  // The literal is split because \x1ab would be read as one hex escape. 0x1A leaves no cell
  // behind, and 0x07 sets bellPending instead of printing.
  put("a\x1a" "b\x07");
  EXPECT_EQ("ab", row(0));
  EXPECT_TRUE(g.bellPending);
  g.bellPending = false;
  s.bellsOff = true;
  put("\x07");
  EXPECT_FALSE(g.bellPending);
  // Other controls show their PC glyph.
  put("\x01");
  EXPECT_EQ(0x01, g.cell(0, 2).ch);
}

TEST_F(Grid, EchoOffShowsNothingButStillReadsSequences) {
  g.consoleEcho = false;
  put("hidden\x1b[1;31m\n");
  EXPECT_EQ("", row(0));
  EXPECT_EQ(0, g.curRow);
  EXPECT_EQ(0x0C, g.consoleAttr);
}

TEST_F(Grid, ScrollingMovesOnlyTheOutputRegion) {
  g.writeAt(24, "status", kWattr);
  // Twenty-three line ends fill rows 0 to 22 and leave the cursor on row 23, the last of the
  // output region, so the next line end has to scroll.
  for (int r = 0; r < 23; ++r) put("line" + std::to_string(r) + "\n");
  put("last");
  ASSERT_EQ(23, g.curRow);
  put("\n");
  EXPECT_EQ(23, g.curRow);
  EXPECT_EQ("line1", row(0));
  EXPECT_EQ("last", row(22));
  EXPECT_EQ("", row(23));
  EXPECT_EQ(kAttr, g.cell(23, 0).attr);
  EXPECT_EQ("status", row(24));
  EXPECT_EQ(kWattr, g.cell(24, 0).attr);

  // With the key box open the four rows above the status line stay too.
  g.scrollBottom = 25 - 6;
  g.writeAt(20, std::string(80, '='), kWattr);
  g.curRow = 23;   // below the region: the line end brings it back
  put("\n");
  EXPECT_EQ(19, g.curRow);
  EXPECT_EQ(std::string(80, '='), row(20));
  EXPECT_EQ("line2", row(0));
}

TEST_F(Grid, WriteAtCutsAtTheEdgeAndLeavesTheCursor) {
  put("abc");
  g.writeAt(5, std::string(90, 'z'), kWattr);
  g.writeAt(25, "off the grid", kWattr);
  g.writeAt(-1, "off the grid", kWattr);
  EXPECT_EQ(std::string(80, 'z'), g.rowText(5));
  EXPECT_EQ(kWattr, g.cell(5, 79).attr);
  EXPECT_EQ(0, g.curRow);
  EXPECT_EQ(3, g.curCol);
}

TEST_F(Grid, ColourSequences) {
  // Terminal colours and PC attributes order their bits differently: red is 1 in 31 but 4 in the
  // attribute. So 1;31 on 0x07 first sets the bright bit, giving 0x0F, then replaces the low three
  // bits with 4, giving 0x0C. A background replaces the bits 0x70, and 43 and 47 also set 0x80: 43
  // on 0x07 gives 0x60 + 0x80 + 0x07 = 0xE7.
  struct Case {
    uint8_t start;
    std::string seq;
    uint8_t want;
  } cases[] = {
      {0x07, "\x1b[1;31m", 0x0C},          // bright red foreground
      {0x1F, "\x1b[0m", kAttr},            // back to #ATTR
      {0x07, "\x1b[4m", 0x07},             // underline sets the blue bit
      {0x00, "\x1b[4m", 0x01},
      {0x07, "\x1b[5m", 0x87},
      {0x0C, "\x1b[7m", 0x70},
      {0x07, "\x1b[32m", 0x02},
      {0x0F, "\x1b[34m", 0x09},            // the bright bit survives a colour
      {0x07, "\x1b[41m", 0x47},
      {0x07, "\x1b[43m", 0xE7},            // yellow and white backgrounds blink
      {0x07, "\x1b[47m", 0xF7},
      {0x87, "\x1b[44m", 0x97},            // the blink bit survives others
      {0x07, "\x1b[44;33;1m", 0x1E},
      {0x07, "\x1b[m", 0x07},              // no parameter: nothing
      {0x07, "\x1b[38;2m", 0x07},          // unknown numbers: nothing
      {0x07, "\x1b[1;1;1;1;1;31m", 0x0F},  // the sixth parameter is ignored
  };
  for (const Case& c : cases) {
    g.consoleAttr = c.start;
    put(c.seq);
    EXPECT_EQ(c.want, g.consoleAttr) << c.seq.substr(1);
    EXPECT_EQ(0, g.ansiState);
  }
  put("x");
  EXPECT_EQ((Cell{'x', 0x0F}), g.cell(0, 0));
}

TEST_F(Grid, CursorSequences) {
  // Positions in a sequence count from 1 and the fields here from 0, so 5;10 means row 4, column
  // 9. [7H and [;7H both hold the single number 7, so the leading separator has to decide whether
  // it is a row or a column.
  struct Case {
    int row, col;
    std::string seq;
    int wantRow, wantCol;
  } cases[] = {
      {3, 3, "\x1b[H", 0, 0},
      {3, 3, "\x1b[5;10H", 4, 9},
      {3, 3, "\x1b[5;10f", 4, 9},
      {3, 3, "\x1b[7H", 6, 0},
      {3, 3, "\x1b[;7H", 0, 6},
      {3, 3, "\x1b[0;0H", 0, 0},
      {3, 3, "\x1b[24;80H", 3, 3},         // column 80 is out: left alone
      {3, 3, "\x1b[99H", 23, 0},           // held off the status line
      {3, 3, "\x1b[;99H", 0, 79},
      {3, 3, "\x1b[A", 2, 3},
      {3, 3, "\x1b[2B", 5, 3},
      {0, 0, "\x1b[A", 23, 0},             // rows wrap modulo R - 1
      {23, 0, "\x1b[B", 0, 0},
      {3, 3, "\x1b[4C", 3, 7},
      {3, 78, "\x1b[3C", 3, 1},            // columns wrap modulo 80
      {3, 0, "\x1b[D", 3, 79},
      {3, 3, "\x1b[s\x1b[10;10H\x1b[u", 3, 3},
  };
  for (const Case& c : cases) {
    g.curRow = c.row;
    g.curCol = c.col;
    put(c.seq);
    EXPECT_EQ(c.wantRow, g.curRow) << c.seq.substr(1);
    EXPECT_EQ(c.wantCol, g.curCol) << c.seq.substr(1);
  }
}

TEST_F(Grid, ClearSequencesKeepTheStatusLine) {
  int cleared = 0;
  g.onClearSequence = [&] { ++cleared; };
  g.writeAt(24, "status", kWattr);
  put("one\ntwo");
  g.consoleAttr = 0x1F;
  put("\x1b[2J");
  EXPECT_EQ(1, cleared);
  EXPECT_EQ("", row(0));
  EXPECT_EQ("", row(1));
  EXPECT_EQ(kAttr, g.cell(1, 0).attr);   // blanks are #ATTR, not the current colour
  EXPECT_EQ("status", row(24));
  EXPECT_EQ(0, g.curRow);
  EXPECT_EQ(0, g.curCol);

  // Six letters, then four columns back, leave the cursor at column 2. Erasing to the line end
  // blanks the rest of the row in the current colour 0x1F, unlike the full clear, and keeps the
  // cursor where it is.
  put("abcdef\x1b[4D\x1b[K");
  EXPECT_EQ("ab", row(0));
  EXPECT_EQ(0x1F, g.cell(0, 5).attr);
  EXPECT_EQ(2, g.curCol);
}

TEST_F(Grid, UnknownLetterShowsTheDiagnosticOnRowZero) {
  g.curRow = 5;
  put("\x1b[12;34z");
  // The diagnostic is the text after ESC, the count of numbers, then the first two numbers, each
  // followed by a blank. Writing it does not move the cursor.
  EXPECT_EQ("[12;34z 2 12 34", row(0));
  EXPECT_EQ(kWattr, g.cell(0, 0).attr);
  EXPECT_EQ(5, g.curRow);
  // A position off the screen is reported the same way.
  put("\x1b[30;5H");
  // The new text with its closing blank is 14 characters long, so the 4 at column 14 is left from
  // the 34 of the first diagnostic.
  EXPECT_EQ("[30;5H 2 30 5 4", row(0));   // written over the old text
}

TEST_F(Grid, DebugModeShowsEveryCompletedSequence) {
  s.debugMode = true;
  put("\x1b[1m");
  EXPECT_EQ("[1m 1 1 0", row(0));
}

TEST_F(Grid, EscapeWithoutBracketShowsNeither) {
  // The character after ESC is swallowed with it when it is not a bracket, so x does not show.
  put("a\x1bxb");
  EXPECT_EQ("ab", row(0));
  put("\x1b\x1b" "c");   // a second ESC also abandons the first
  EXPECT_EQ("abc", row(0));
}

TEST_F(Grid, LongSequenceTextIsCapped) {
  std::string junk(40, ';');
  // The 99 lies beyond the cap, so the numbers come out as 0, yet the final letter still ends the
  // sequence; otherwise the output after it would be swallowed.
  put("\x1b[" + junk + "99z");
  EXPECT_EQ(terminal::kAnsiTextMax, g.ansiText.size());
  EXPECT_EQ("[" + std::string(19, ';') + "z 0 0 0", row(0));
  EXPECT_EQ(0, g.ansiState);
  put("q");
  EXPECT_EQ('q', g.cell(0, 0).ch);
}

// An empty place between separators is not a number: ;7 gives one number, 7, in p[0]. At most five
// are kept, and a long run of digits comes back as 99999.
TEST(AnsiParams, DigitRunsSeparatedByAnythingElse) {
  struct Case {
    std::string text;
    int count, p0, p1;
  } cases[] = {
      {"", 0, 0, 0},      {"5", 1, 5, 0},         {"1;31", 2, 1, 31},
      {";7", 1, 7, 0},    {"2?3", 2, 2, 3},       {"1;2;3;4;5;6", 5, 1, 2},
      {"99999999", 1, 99999, 0},
  };
  for (const Case& c : cases) {
    terminal::AnsiParams a = terminal::parseAnsiParams(c.text);
    EXPECT_EQ(c.count, a.count) << c.text;
    EXPECT_EQ(c.p0, a.p[0]) << c.text;
    EXPECT_EQ(c.p1, a.p[1]) << c.text;
  }
}

TEST_F(Grid, ResizeKeepsWhatFitsAndTheKeyBox) {
  put("top");
  // 25 - 6 is the open key box. Resizing keeps the distance of 6 between scrollBottom and the row
  // count, giving 14 of 20 and 24 of 30, and pulls a cursor from below the region up to its last
  // row.
  g.scrollBottom = 25 - 6;
  g.curRow = 19;
  g.resize(20, kAttr);
  EXPECT_EQ(20, g.rows());
  EXPECT_EQ(14, g.scrollBottom);
  EXPECT_EQ(14, g.curRow);
  EXPECT_EQ("top", row(0));
  g.writeAt(19, "status", kWattr);
  g.resize(30, kAttr);
  EXPECT_EQ(24, g.scrollBottom);
  EXPECT_EQ("", row(19));   // the old status row is output region now
  EXPECT_EQ("top", row(0));
  g.resize(3, kAttr);   // never smaller than the box needs
  EXPECT_EQ(terminal::kMinRows, g.rows());
}

// The board's console: the grid with the configuration, the routing and a
// display behind it.
struct FakeDisplay : terminal::ConsoleDisplay {
  int rows = 30, opens = 0, draws = 0, closes = 0;
  std::string keys;
  int open() override {
    ++opens;
    return rows;
  }
  void draw(ScreenGrid& grid, uint8_t) override {
    ++draws;
    grid.clearDirty();
  }
  void close() override { ++closes; }
  int key() override {
    if (keys.empty()) return 0;
    int k = uint8_t(keys[0]);
    keys.erase(0, 1);
    return k;
  }
};

struct Console : ::testing::Test {
  void SetUp() override {
    core::resetState();
    terminal::screen::resetState();
    core::cfg().attr = kAttr;
    core::cfg().wattr = kWattr;
    core::cfg().battr = 0x01;
  }
  void TearDown() override {
    // A test's FakeDisplay is a local of the test body and no longer exists here, so each test has
    // to close or replace its display itself before it ends.
    terminal::closeScreen();
    terminal::screen::resetState();
    core::resetState();
  }
};

TEST_F(Console, InitTakesRowsFromTheDisplayAndKeepsTheBox) {
  FakeDisplay d;
  terminal::openScreen(&d);
  auto& s = terminal::screen::state();
  EXPECT_EQ(30, s.grid.rows());
  EXPECT_EQ(28, s.grid.scrollBottom);
  EXPECT_EQ(0x01, s.borderAttr);
  s.grid.scrollBottom = 24;   // the key box is open
  s.grid.consoleAttr = 0x1F;
  // A repeated init keeps an open box (30 - 6 = 24) but returns the colour to the configured one.
  terminal::initScreen();
  EXPECT_EQ(24, s.grid.scrollBottom);
  EXPECT_EQ(kAttr, s.grid.consoleAttr);
  terminal::closeScreen();
  // Headless, the standard screen.
  terminal::openScreen(nullptr);
  EXPECT_EQ(terminal::kDefaultRows, s.grid.rows());
}

bool gConsoleOut = true;

TEST_F(Console, RoutingAndTheSwitchesGateTheGrid) {
  terminal::initScreen();
  terminal::setConsoleLinks({[] { return gConsoleOut; }, nullptr});
  gConsoleOut = false;
  terminal::consolePutChar('a');
  terminal::consolePutChar(0x1b);   // not even a sequence starts
  terminal::consolePutChar('[');
  terminal::consolePutChar('J');
  gConsoleOut = true;
  // b lands in the first cell as plain text: the a before it took no cell, and the ESC that
  // arrived while output was off opened no sequence.
  terminal::consolePutChar('b');
  EXPECT_EQ('b', terminal::cellAt(0, 0).ch);
  terminal::screen::state().grid.consoleEcho = false;
  terminal::consoleNewLine();
  EXPECT_EQ(0, terminal::screen::state().grid.curRow);
  core::cfg().bellsOff = true;
  terminal::screen::state().grid.consoleEcho = true;
  terminal::consolePutChar(7);
  EXPECT_FALSE(terminal::screen::state().grid.bellPending);
}

int gActivity = 0;

TEST_F(Console, ClearSequenceReportsActivity) {
  gActivity = 0;
  terminal::setConsoleLinks({nullptr, [] { ++gActivity; }});
  for (char c : std::string("x\x1b[2J")) terminal::consolePutChar(uint8_t(c));
  EXPECT_EQ(1, gActivity);
  EXPECT_EQ(' ', terminal::cellAt(0, 0).ch);
}

TEST_F(Console, TextGoesToTheGridWhileOpenAndDrawsOncePerBurst) {
  FakeDisplay d;
  terminal::openScreen(&d);
  int drawsAtOpen = d.draws;
  for (char c : std::string("burst")) terminal::consolePutChar(uint8_t(c));
  EXPECT_EQ(drawsAtOpen, d.draws);   // nothing drawn per character
  terminal::consoleFlush();
  EXPECT_EQ(drawsAtOpen + 1, d.draws);

  // consolePrintf draws by itself, without a flush, so a message is on the screen at once.
  core::consolePrintf("\nwarn %d", 7);
  EXPECT_EQ("warn 7", terminal::rowText(1).substr(0, 6));
  EXPECT_EQ(drawsAtOpen + 2, d.draws);

  terminal::closeScreen();
  terminal::closeScreen();   // twice is harmless
  EXPECT_EQ(1, d.closes);
  testing::internal::CaptureStdout();
  core::consoleText("after");
  EXPECT_EQ("after", testing::internal::GetCapturedStdout());
  terminal::consoleFlush();
  EXPECT_EQ(drawsAtOpen + 2, d.draws);
}

TEST_F(Console, KeysComeFromTheDisplayOnlyWhileOpen) {
  FakeDisplay d;
  d.keys = "ab";
  EXPECT_EQ(0, terminal::consoleKey());
  terminal::openScreen(&d);
  EXPECT_EQ('a', terminal::consoleKey());
  EXPECT_EQ('b', terminal::consoleKey());
  EXPECT_EQ(0, terminal::consoleKey());
  terminal::closeScreen();
  terminal::openScreen(nullptr);
  EXPECT_EQ(0, terminal::consoleKey());
}

TEST_F(Console, SaveAndRestoreTheWholeScreenAndCursor) {
  terminal::initScreen();
  for (char c : std::string("before\nxy")) terminal::consolePutChar(uint8_t(c));
  terminal::consoleWriteAt(24, "status", kWattr);
  // The saved picture includes the status line and the cursor, here row 1, column 2 after xy; the
  // next lines disturb them all.
  terminal::saveScreen();
  terminal::clearScreen();
  terminal::consoleWriteAt(24, "child!", kWattr);
  terminal::consolePutChar('z');
  terminal::restoreScreen();
  EXPECT_EQ("before", terminal::rowText(0).substr(0, 6));
  EXPECT_EQ("status", terminal::rowText(24).substr(0, 6));
  EXPECT_EQ(1, terminal::screen::state().grid.curRow);
  EXPECT_EQ(2, terminal::screen::state().grid.curCol);
  // Restored into a smaller display, the top rows come back.
  terminal::consoleResized(20);
  terminal::saveScreen();
  terminal::restoreScreen();
  EXPECT_EQ(20, terminal::screen::state().grid.rows());
  EXPECT_EQ("before", terminal::rowText(0).substr(0, 6));
}

TEST_F(Console, RestoreWithoutSaveChangesNothing) {
  terminal::consolePutChar('k');
  terminal::restoreScreen();
  EXPECT_EQ('k', terminal::cellAt(0, 0).ch);
}

TEST(Cp437, GlyphSpotChecks) {
  struct Case {
    int code;
    char32_t glyph;
  } cases[] = {
      {0x00, U' '},     {0x01, U'\u263A'}, {0x0D, U'\u266A'}, {0x1B, U'\u2190'},
      {'A', U'A'},      {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0x9E, U'\u20A7'},
      {0xB0, U'\u2591'}, {0xB1, U'\u2592'}, {0xB3, U'\u2502'}, {0xBA, U'\u2551'},
      {0xC4, U'\u2500'}, {0xC9, U'\u2554'}, {0xCD, U'\u2550'}, {0xDB, U'\u2588'},
      {0xE1, U'\u00DF'}, {0xE6, U'\u00B5'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
  };
  for (const Case& c : cases)
    EXPECT_EQ(uint32_t(c.glyph), uint32_t(terminal::cp437ToUnicode[size_t(c.code)])) << c.code;
}

TEST(Cp437, EveryCodeHasItsOwnGlyphAndTypedGlyphsMapBack) {
  std::set<char32_t> seen;
  // Code 0 is left out because it shows the same blank as 0x20. If two other codes shared a glyph,
  // the way back from glyph to code would be ambiguous.
  for (int c = 1; c < 256; ++c) seen.insert(terminal::cp437ToUnicode[size_t(c)]);
  EXPECT_EQ(255u, seen.size());   // only NUL shares the blank
  for (int c = 0x80; c < 256; ++c)
    EXPECT_EQ(c, terminal::unicodeToCp437(terminal::cp437ToUnicode[size_t(c)])) << c;
  EXPECT_EQ('q', terminal::unicodeToCp437(U'q'));
  EXPECT_EQ(-1, terminal::unicodeToCp437(U'\u20AC'));   // the euro was never on the PC
}

TEST(CursesLook, PcAttributesAsColourPairs) {
  // Terminal colour numbers: black 0, red 1, green 2, yellow 3, blue 4,
  // magenta 5, cyan 6, white 7, bright ones 8 higher.
  terminal::CursesLook yellowOnBlue = terminal::cursesLook(0x1E, 16);
  EXPECT_EQ(3 + 8, yellowOnBlue.fg);
  EXPECT_EQ(4, yellowOnBlue.bg);
  EXPECT_FALSE(yellowOnBlue.bold);
  terminal::CursesLook blinkRedOnCyan = terminal::cursesLook(0xB4, 16);
  EXPECT_EQ(1, blinkRedOnCyan.fg);
  EXPECT_EQ(6, blinkRedOnCyan.bg);
  EXPECT_TRUE(blinkRedOnCyan.blink);

  // Blink is no part of a pair, so 128 attributes cover 8 backgrounds by 16 foregrounds. Pair 0 is
  // reserved by curses, hence numbers from 1. With 8 colours the bright bit becomes bold and two
  // attributes share a pair, which leaves 64.
  std::set<int> pairs16, pairs8;
  for (int a = 0; a < 128; ++a) {
    terminal::CursesLook l16 = terminal::cursesLook(uint8_t(a), 16);
    EXPECT_GE(l16.pair, 1);
    EXPECT_LE(l16.pair, 128);
    pairs16.insert(l16.pair);
    terminal::CursesLook l8 = terminal::cursesLook(uint8_t(a), 8);
    EXPECT_EQ((a & 0x08) != 0, l8.bold);
    EXPECT_LE(l8.pair, 64);
    pairs8.insert(l8.pair);
  }
  EXPECT_EQ(128u, pairs16.size());
  EXPECT_EQ(64u, pairs8.size());

  terminal::CursesLook mono = terminal::cursesLook(0x70, 0);
  EXPECT_EQ(0, mono.pair);
  EXPECT_TRUE(mono.reverse);
  EXPECT_TRUE(terminal::cursesLook(0x0F, 0).bold);
}

// Scan codes follow the place on the keyboard, not the alphabet: q, e and t on the top letter row
// are 0x10, 0x12 and 0x14. Upper and lower case give the same code.
TEST(ConsoleKeys, AltLetterScanCodes) {
  struct Case {
    int letter, scan;
  } cases[] = {{'b', 0x30}, {'C', 0x2E}, {'d', 0x20}, {'e', 0x12}, {'L', 0x26},
               {'m', 0x32}, {'p', 0x19}, {'t', 0x14}, {'x', 0x2D}, {'q', 0x10},
               {'1', 0},    {0, 0},      {0x1B, 0},   {0x3000, 0}};
  for (const Case& c : cases) EXPECT_EQ(c.scan, terminal::altLetterScan(c.letter)) << c.letter;
}

TEST(ConsoleKeys, HeadlessWhenAskedOrWithoutATerminal) {
  setenv("QVEL_HEADLESS", "1", 1);
  EXPECT_EQ(nullptr, terminal::terminalDisplay());
  unsetenv("QVEL_HEADLESS");
  if (!isatty(1)) {
    EXPECT_EQ(nullptr, terminal::terminalDisplay());
  }
  EXPECT_EQ(-1, terminal::consoleFd());
  EXPECT_EQ(0, terminal::consoleExtendedKey());
}

}  // namespace
