// The output layer driven into a captured modem line and the console grid.
#include "terminal/output.h"

#include "terminal/cp437.h"

#include "terminal/input.h"
#include "tests/terminal_fakes.h"

namespace {

using namespace terminal;
using qtest::TerminalTest;
using qtest::trimmed;

// Each test compares the exact bytes sent on the modem line, and often the console row as well.
// Tests with several cases call SetUp again between them to get a fresh terminal, so settings made
// before that call have to be made again after it.
class OutputTest : public TerminalTest {
 protected:
  // "l1\n l2\n l3\n l4" written on a screen of three lines, Enter pressed
  // at the pause.
  std::string pagedLines() {
    // Queued before the text is written, because putString itself waits at the pause and takes its
    // key from here. The caller must have set a page of three lines, or no pause comes and the key
    // stays unused.
    typed.push_back("\r");
    EXPECT_EQ(putString("l1\n l2\n l3\n l4"), 0);
    std::string prompt = " <[Enter], J, N, R, or S> ";
    std::string erase;
    // The prompt is wiped one character at a time by backspace, space, backspace, so its 26
    // characters take 78 bytes, and the next line starts where the prompt did.
    for (size_t i = 0; i < prompt.size(); ++i) erase += "\b \b";
    return "l1 \r\n l2 \r\n l3 \r\n" + prompt + erase + " l4";
  }
};

// A line feed before a word is only a space, so the text can be wrapped afresh. Before a space, a
// tab or another line feed it starts a new line, and the space it became still goes out ahead of
// the carriage return. The tab in the last case runs from column 1 to the stop at 9, which is
// eight spaces.
TEST_F(OutputTest, LineFeedJoinsLinesButLineFeedSpaceStartsOne) {
  struct Case {
    const char* text;
    const char* modem;
  } cases[] = {
      {"one\ntwo", "one two"},
      {"one\n two", "one \r\n two"},
      {"one\n\ntwo", "one \r\n two"},
      {"one\n\ttwo", "one \r\n        two"},
  };
  for (const Case& c : cases) {
    SetUp();
    putString(c.text);
    EXPECT_EQ(line.sent, c.modem) << c.text;
  }
  SetUp();
  putString("one\n two");
  EXPECT_EQ(trimmed(terminal::rowText(0)), "one");
  EXPECT_EQ(trimmed(terminal::rowText(1)), " two");
}

TEST_F(OutputTest, WordsWrapWholeAndOverlongWordsBreakAtTheWidth) {
  users::callVars().termWidth = 10;
  // After "aaaa " the column is 6, and bbbb would leave it at 10. That equals the width, so the
  // word moves down whole.
  putString("aaaa bbbb cccc");
  // A word that would end at the width column moves to the next line.
  EXPECT_EQ(line.sent, "aaaa \r\nbbbb \r\ncccc");

  SetUp();
  users::callVars().termWidth = 10;
  // No line can hold these 25 digits, so they start on a line of their own and break after each
  // ten, leaving five.
  putString("x 0123456789012345678901234");
  EXPECT_EQ(line.sent, "x \r\n0123456789\r\n0123456789\r\n01234");
}

TEST_F(OutputTest, ColourCodesBecomeAnsiOnlyWhenTheTerminalHasIt) {
  // Without ANSI both bytes of a code, the Ctrl-A and its letter, vanish from the output.
  putString("\x01" "cgreen\x01" "0.");
  EXPECT_EQ(line.sent, "green.");

  SetUp();
  users::callVars().termAnsi = true;
  // White on blue. Only the low half of the attribute may change when the foreground is set, so
  // 0x17 becomes 0x12.
  screen::state().grid.consoleAttr = 0x17;
  putString("\x01" "cgreen");
  EXPECT_EQ(line.sent, "\x1b[32mgreen");
  EXPECT_EQ(terminal::cellAt(0, 0).ch, 'g');
  EXPECT_EQ(terminal::cellAt(0, 0).attr, 0x12);   // background kept, foreground green

  // A Ctrl-A at the very end of a text ends it.
  SetUp();
  users::callVars().termAnsi = true;
  putString("ab\x01");
  EXPECT_EQ(line.sent, "ab");
}

// Digits set styles, capitals the background and small letters the foreground. The line gets ANSI
// colour numbers while the attribute uses the PC's order, so B sends 41 but stores 4. A turns 0xF7
// into 0x87: the background goes and the blink bit stays. Black as a foreground is stored as 8,
// and an unknown code such as z resets like 0.
TEST_F(OutputTest, SetColourTable) {
  struct Case {
    char code;
    uint8_t before;
    const char* sent;
    uint8_t after;
  } cases[] = {
      {'1', 0x07, "\x1b[5m", 0x87}, {'2', 0x07, "\x1b[7m", 0x1F}, {'3', 0x07, "\x1b[1m", 0x0E},
      {'4', 0x07, "\x1b[4m", 0x09}, {'A', 0xF7, "\x1b[40m", 0x87}, {'B', 0x07, "\x1b[41m", 0x47},
      {'E', 0x07, "\x1b[44m", 0x17}, {'H', 0x07, "\x1b[47m", 0x77}, {'a', 0x1F, "\x1b[30m", 0x18},
      {'b', 0x10, "\x1b[31m", 0x14}, {'e', 0x10, "\x1b[34m", 0x11}, {'g', 0x10, "\x1b[36m", 0x13},
      {'0', 0x4E, "\x1b[0m", 0x07}, {'z', 0x4E, "\x1b[0m", 0x07},
  };
  for (const Case& c : cases) {
    SetUp();
    users::callVars().termAnsi = true;
    // setColour is called directly here, not from within putString, so the routing to the devices
    // is worked out first.
    routeOutput();
    screen::state().grid.consoleAttr = c.before;
    setColour(c.code);
    EXPECT_EQ(line.sent, c.sent) << c.code;
    EXPECT_EQ(screen::state().grid.consoleAttr, c.after) << c.code;
  }
  SetUp();
  routeOutput();
  // For a terminal without ANSI the code sends nothing, even with the routing in place.
  setColour('c');
  EXPECT_EQ(line.sent, "");
}

TEST_F(OutputTest, GraphicsAreTranslatedOnBothDevicesWithoutIbm) {
  users::callVars().termIBM = false;
  putString("\xC9\xCD\xBB");
  EXPECT_EQ(line.sent, "+-+");
  EXPECT_EQ(trimmed(terminal::rowText(0)), "+-+");

  struct Case {
    uint8_t in, out;
  } table[] = {{0x00, 0x00}, {0x02, 0x00}, {0x07, 0x07}, {0x0A, 0x0A}, {0x0F, 'N'}, {0x13, 'P'},
               {0x1B, 0x1B}, {0x1C, 0x00}, {'a', 'a'}, {0x7F, 0x7F}, {0x80, ' '}, {0xAE, '<'},
               {0xAF, '>'}, {0xB1, '*'}, {0xB3, '|'}, {0xB6, '+'}, {0xBA, '|'}, {0xC4, '-'},
               {0xDB, '#'}, {0xE1, ' '}, {0xF9, '.'}, {0xFC, ' '}, {0xFE, '*'}, {0xFF, 0xFF}};
  // Bell, line feed, escape and 0xFF pass through unchanged, other control codes become 0 or a
  // letter, and graphics become the nearest plain sign or a space.
  for (const Case& c : table) EXPECT_EQ(outputXlat[c.in], c.out) << int(c.in);
}

TEST_F(OutputTest, TabsGoToTheNextStopAndTheModemGetsATabOnlyIfItExpandsThem) {
  putString("ab\tc");
  EXPECT_EQ(line.sent, "ab      c");
  // The a and b leave the column at 3, the tab moves it to the stop at 9 with six spaces, and the
  // c makes it 10.
  EXPECT_EQ(output::state().outColumn, 10);
  EXPECT_EQ(trimmed(terminal::rowText(0)), "ab      c");

  SetUp();
  users::callVars().termTabs = true;
  putString("ab\tc");
  // The modem gets the bare tab, but the console grid is still filled with spaces, so both show
  // the same line.
  EXPECT_EQ(line.sent, "ab\tc");
  EXPECT_EQ(trimmed(terminal::rowText(0)), "ab      c");
}

TEST_F(OutputTest, LineEndSendsNullsAndLineFeedAsTheTerminalWants) {
  users::callVars().termNulls = 2;
  users::callVars().termLinefeeds = false;
  newLine();
  // The length is given because the expected bytes contain zeros, at which a plain literal would
  // end.
  EXPECT_EQ(line.sent, std::string("\r\0\0", 3));
}

TEST_F(OutputTest, ReaderKeysSkipStopAndJump) {
  // J: nothing is shown until a line starts with a space.
  line.rx.push_back('j');
  // Keys are looked at after a word has gone out, so "first " is always sent. The skip passes over
  // the plain line feed before "and", ends at the line that starts with a space, and sets the
  // state back to normal.
  putString("first word\nand more\n second para");
  EXPECT_EQ(line.sent, "first \r\n second para");
  EXPECT_EQ(output::state().outputState, OUT_NORMAL);

  SetUp();
  line.rx.push_back('n');
  // N and S both make putString return 1; the output state tells the caller which of them it was.
  EXPECT_EQ(putString("first second third"), 1);
  EXPECT_EQ(line.sent, "first ");
  EXPECT_EQ(output::state().outputState, OUT_NEXT);

  SetUp();
  line.rx.push_back('s');
  users::callVars().termAnsi = true;
  EXPECT_EQ(putString("\x01" "cfirst second"), 1);
  // The colour is reset even though the output stopped.
  EXPECT_EQ(line.sent, "\x1b[32mfirst \x1b[0m");
  EXPECT_EQ(output::state().outputState, OUT_STOP);
}

TEST_F(OutputTest, MessageKeysNeedTheirRights) {
  // K needs an aide, or the kill setting together with the reader's own message; neither of the
  // two is enough alone. M is for aides only, while R and C are open to everyone. A key without
  // its right leaves dotoMessage at 0.
  struct Case {
    char key;
    bool aide, kill, own;
    uint8_t doto;
  } cases[] = {{'K', false, false, true, 0}, {'K', false, true, true, 1}, {'K', false, true, false, 0},
               {'K', true, false, false, 1}, {'M', false, false, false, 0}, {'M', true, false, false, 2},
               {'R', false, false, false, 3}, {'C', false, false, false, 4}};
  for (const Case& c : cases) {
    SetUp();
    users::callVars().userAide = c.aide;
    core::cfg().kill = c.kill;
    output::hooks().ownMessageOnDisplay = [&c] { return c.own; };
    line.rx.push_back(uint8_t(c.key));
    // A message key only leaves its request in dotoMessage. The return value stays 0, so the key
    // does not itself stop the text.
    EXPECT_EQ(checkOutputKeys(), 0);
    EXPECT_EQ(output::state().dotoMessage, c.doto) << c.key << c.aide << c.kill << c.own;
  }
}

TEST_F(OutputTest, TildeAndBangToggleAnsiAndIbm) {
  // A fresh terminal has ANSI off and IBM graphics on, so one press of each key turns both round.
  line.rx.push_back('~');
  line.rx.push_back('!');
  checkOutputKeys();
  checkOutputKeys();
  EXPECT_TRUE(users::callVars().termAnsi);
  EXPECT_FALSE(users::callVars().termIBM);
}

TEST_F(OutputTest, FullScreenShowsThePausePromptAndErasesIt) {
  qtest::setPageLines(3);
  // pagedLines writes the text as well as building the expected bytes, so it has to run before the
  // line is compared.
  std::string want = pagedLines();
  EXPECT_EQ(line.sent, want);
}

TEST_F(OutputTest, EchoOfTypedLinesNeverPausesAndTheBoardsTextPagesAfterIt) {
  qtest::setPageLines(3);
  // Lines typed in one burst, each beginning with a key the pause acts on.
  for (char c : std::string("s1\rj2\rn3\rs4\rp5\r")) line.rx.push_back(uint8_t(c));
  // Five line ends pass on a page of three. If the echo paused, the pause would swallow the first
  // letter of a later line as its answer, and that letter would be missing here.
  std::string got;
  while (!line.rx.empty()) got += char(getChar());
  // The reader of the keys gets a line feed for each Enter, while the terminal is sent carriage
  // return and line feed.
  EXPECT_EQ(got, "s1\nj2\nn3\ns4\np5\n");
  EXPECT_EQ(line.sent, "s1\r\nj2\r\nn3\r\ns4\r\np5\r\n");
  EXPECT_EQ(output::state().outputState, OUT_NORMAL);

  // A password echoed as a character: its line end does not pause either.
  output::state().echoMode = ECHO_NONE;
  output::state().echoChar = '*';
  for (char c : std::string("a\rb\rc\rd\r")) line.rx.push_back(uint8_t(c));
  while (!line.rx.empty()) getChar();
  // Normal echo has to be back before the paging check below, which expects the board's text
  // itself on the line.
  output::state().echoMode = ECHO_BOTH;
  output::state().echoChar = 0;
  EXPECT_EQ(line.sent.find("<[Enter]"), std::string::npos) << line.sent;

  // What the board writes after the typing pages as ever, a full page on.
  line.sent.clear();
  // The typed line ends must not count towards the page: the prompt comes after three new lines,
  // not sooner.
  std::string want = pagedLines();
  EXPECT_EQ(line.sent, want);
}

// K is offered only where it would work, so the kill setting without an own message gives the
// plain prompt. An expert sees no prompt at all but is still paused, which is why the n is taken
// and stops the text in that case too.
TEST_F(OutputTest, PausePromptDependsOnTheReader) {
  struct Case {
    bool expert, aide, kill, own;
    const char* prompt;
  } cases[] = {
      {false, false, false, false, " <[Enter], J, N, R, or S> "},
      {false, true, false, false, " <[Enter] J/K/M/N/R/C/~/!/S> "},
      {false, false, true, true, " <[Enter], J, K, N, R, or S> "},
      {false, false, true, false, " <[Enter], J, N, R, or S> "},
      {true, true, false, false, ""},
  };
  for (const Case& c : cases) {
    SetUp();
    users::CallVars& v = users::callVars();
    v.userExpert = c.expert;
    v.userAide = c.aide;
    core::cfg().kill = c.kill;
    output::hooks().ownMessageOnDisplay = [&c] { return c.own; };
    // With a page of one line the pause comes right after "a", so b and c are never sent.
    qtest::setPageLines(1);
    typed.push_back("n");
    EXPECT_EQ(putString("a\n b\n c"), 1);
    EXPECT_EQ(output::state().outputState, OUT_NEXT);
    std::string erase;
    for (size_t i = 0; c.prompt[i]; ++i) erase += "\b \b";
    EXPECT_EQ(line.sent, std::string("a \r\n") + c.prompt + erase) << c.prompt;
  }
}

TEST_F(OutputTest, NoStopLeavesKeysUnreadAndNeverPauses) {
  qtest::setPageLines(1);
  // With this state the s must stay in the input for whoever reads next, and a page of one line
  // must not cause a single wait.
  output::state().outputState = OUT_NOSTOP;
  line.rx.push_back('s');
  EXPECT_EQ(putString("a\n b\n c"), 0);
  EXPECT_EQ(line.sent, "a \r\n b \r\n c");
  EXPECT_EQ(line.rx.size(), 1u);
  EXPECT_EQ(waits, 0);
}

TEST_F(OutputTest, LostCarrierDuringOutputStopsIt) {
  // The carrier is gone before the text starts, but it is checked after a word like the keys, so
  // "one " still goes out.
  line.carrier = false;
  EXPECT_EQ(putString("one two three"), 1);
  EXPECT_EQ(line.sent, "one ");
  EXPECT_EQ(output::state().outputState, OUT_STOP);
  EXPECT_TRUE(carrier::state().justLostCarrier);
  EXPECT_FALSE(carrier::state().haveCarrier);
}

TEST_F(OutputTest, CallerRoutingWithoutCarrierKeepsTheModemQuiet) {
  // With the echo for the caller alone, whichIO decides who that is: the console here, the modem
  // in the second part. The other device must get nothing.
  output::state().echoMode = ECHO_CALLER;
  output::state().whichIO = IO_CONSOLE;
  putString("local");
  EXPECT_EQ(line.sent, "");
  EXPECT_EQ(trimmed(terminal::rowText(0)), "local");

  SetUp();
  output::state().echoMode = ECHO_CALLER;
  putString("remote");
  EXPECT_EQ(line.sent, "remote");
  EXPECT_EQ(trimmed(terminal::rowText(0)), "");

  SetUp();
  // The normal routing is kept here; the missing carrier alone is enough to silence the modem.
  carrier::state().haveCarrier = false;
  putString("nobody");
  EXPECT_EQ(line.sent, "");
}

TEST_F(OutputTest, UpperCaseAndAlternatingCase) {
  users::callVars().termUpper = true;
  putString("abc");
  EXPECT_EQ(line.sent, "ABC");
  SetUp();
  output::state().altCaseMode = true;
  // Alternation begins with a capital, so the odd letters are raised.
  putString("abcd");
  EXPECT_EQ(line.sent, "AbCd");
}

TEST_F(OutputTest, MarkedTextBrightensTheFirstBracketedSpanOnly) {
  // The brackets around J are replaced by the codes for bright and reset; the later pairs stay as
  // plain text. With the flag off the text comes back untouched.
  EXPECT_EQ(markText("<J>ump <P>ause <S>top", true), "\x01" "3J\x01" "0ump <P>ause <S>top");
  EXPECT_EQ(markText("<J>ump <P>ause <S>top", false), "<J>ump <P>ause <S>top");
  users::callVars().termAnsi = true;
  markedPrintf("<%c>ump <P>ause", 'J');
  EXPECT_EQ(line.sent, "\x1b[1mJ\x1b[0mump <P>ause");
  SetUp();
  markedPrintf("<J>ump");
  EXPECT_EQ(line.sent, "<J>ump");
}

TEST_F(OutputTest, PrintfFamilyAndTheCoreUserSink) {
  // 2.25 is exact in binary, so one decimal rounds to the even digit and gives 2.2, padded to five
  // places.
  userPrintf("%d %s %5.1f|%-3s|%x", 42, "x", 2.25, "a", 255);
  EXPECT_EQ(line.sent, "42 x   2.2|a  |ff");

  SetUp();
  users::callVars().termAnsi = true;
  // The colour is reset after the text, so it does not run on into what follows.
  colourPrintf('2', "%s", "hi");
  EXPECT_EQ(line.sent, "\x1b[7mhi\x1b[0m");

  SetUp();
  startOutput();
  core::userText(" \n Directory path invalid.");
  // The leading space is sent, the line feed adds its own space, and then the line ends, which
  // explains the two spaces before the break.
  EXPECT_EQ(line.sent, "  \r\n Directory path invalid.");
}

TEST_F(OutputTest, ConsoleOutputBypassesTheModem) {
  consolePrintf("sysop %d", 1);
  EXPECT_EQ(line.sent, "");
  EXPECT_EQ(trimmed(terminal::rowText(0)), "sysop 1");

  SetUp();
  consoleCentre("%s", "title");
  // Five letters centred in 80 columns leave 75, and half of that rounded down puts the t in
  // column 37.
  terminal::Cell c = terminal::cellAt(0, 37);
  EXPECT_EQ(c.ch, 't');
  EXPECT_EQ(c.attr, core::cfg().attr);
  EXPECT_EQ(line.sent, "");
}

TEST_F(OutputTest, PrinterEchoAppendsEveryCharacterAndLineEnd) {
  char path[] = "/tmp/qvel-printer-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // Only the unique name is needed, as setPrinterEcho opens the file itself from the configured
  // path.
  close(fd);
  core::cfg().printer = path;
  ASSERT_TRUE(setPrinterEcho(true));
  putString("one\n two");
  // Echo is switched off before the file is read, so that the whole text has reached it.
  setPrinterEcho(false);
  FILE* f = std::fopen(path, "r");
  char buf[64] = {};
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  std::remove(path);
  // The printer gets a bare line feed, without the carriage return the modem is sent.
  EXPECT_EQ(std::string(buf, n), "one \n two");

  core::cfg().printer = "/nonexistent-dir/printer";
  EXPECT_FALSE(setPrinterEcho(true));
  // When the file cannot be opened, echo has to stay off, so no later output is meant for a
  // printer that is not there.
  EXPECT_FALSE(output::state().printerOn);
}

TEST_F(OutputTest, NextWordKeepsSpacesAndCutsAtTheLimit) {
  size_t pos = 0;
  // A word takes its leading and trailing spaces with it and pos moves behind them, so the pieces
  // joined together give the text back unchanged.
  EXPECT_EQ(nextWord("  ab  cd", pos), "  ab  ");
  EXPECT_EQ(nextWord("  ab  cd", pos), "cd");
  std::string longWord(300, 'x');
  pos = 0;
  EXPECT_EQ(nextWord(longWord, pos).size(), kMaxWord);
  EXPECT_EQ(pos, kMaxWord);
  // The result is the column after the word. The colour code takes no room, a and b lead from 1 to
  // 3, and the tab goes on to 9.
  EXPECT_EQ(measureWord("\x01" "cab\t", 1), 9);
  // Two characters from column 1 give 3; the space ends the measuring, so the b is not counted.
  EXPECT_EQ(measureWord("a\xC9 b", 1), 3);
}

}  // namespace

namespace {

// A UTF-8 caller's line holds as many characters as a CP437 caller's: the
// output layer counts the board's characters, not the bytes they become.
TEST_F(OutputTest, Utf8CallerWrapsByCharactersNotBytes) {
  auto sentFor = [&](terminal::ClientCharset client) {
    SetUp();
    users::callVars().termWidth = 10;
    users::callVars().termIBM = true;
    terminal::setClientCharset(client);
    // Three words of five characters. The first becomes 15 bytes in UTF-8, so counting bytes would
    // break it in the middle on a line of ten.
    putString("\xC9\xCD\xCD\xCD\xBB \xBA\x82t\xE9\xBA \xC8\xCD\xCD\xCD\xBC");
    terminal::setClientCharset(terminal::ClientCharset::none);
    return line.sent;
  };
  const std::string cp437 = sentFor(terminal::ClientCharset::cp437);
  std::string want;
  for (char c : cp437) {
    // The expected text is the CP437 output turned into UTF-8 one character at a time, so the line
    // breaks must fall in the same places.
    const terminal::Utf8Glyph& g = terminal::utf8Of(uint8_t(c));
    want.append(g.bytes, g.size);
  }
  // Makes sure that there was something to translate; otherwise the next check would pass with no
  // UTF-8 at all.
  EXPECT_NE(cp437, want);
  EXPECT_EQ(want, sentFor(terminal::ClientCharset::utf8));
  // Between calls nothing is translated, whatever the user chose.
  SetUp();
  users::callVars().charsetChoice = terminal::kCharsetUtf8;
  putString("\x82");
  EXPECT_EQ("\x82", line.sent);
  users::callVars().charsetChoice = terminal::kCharsetAsClient;
}

}  // namespace
