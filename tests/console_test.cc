// The sysop's console: the status line and key box on the grid, the
// function keys typed at a fake display, the lock, and the chat between a
// scripted caller on the fake line and keys typed at the console.
#include "board/console.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "login/accounting.h"
#include "board/command_loop.h"
#include "board/status.h"
#include "base/switches.h"
#include "base/syslog.h"
#include "terminal/console_curses.h"
#include "terminal/line_timing.h"
#include "messages/msg_file.h"
#include "rooms/halls.h"
#include "rooms/room_record.h"
#include <algorithm>
#include "terminal/modem.h"
#include "terminal_fakes.h"
#include "login/login.h"
#include "users/state.h"

namespace {

using terminal::scan::kF1;
// Both bytes are above 0x7F, so each is cast to char to compare equal to the char elements of the
// status row, whether plain char is signed or not.
constexpr char kShadeCh = char(0xB1), kBar = char(0xB3);

// A console display that draws nothing and hands out scripted keys: plain
// ones and extended ones (scan codes).
class FakeDisplay : public terminal::ConsoleDisplay {
 public:
  // Each queue feeds one polling call: key() takes from plain, extendedKey() from extended. The
  // order of keys holds within a queue but not between the two.
  std::deque<int> plain, extended;
  bool keyboard = true;   // false: a terminal for output only
  // 25 rows match what the tests read: rows 0 to 23 for output and row 24 for the status line.
  int open() override { return 25; }
  bool hasKeyboard() const override { return keyboard; }
  void draw(terminal::ScreenGrid&, uint8_t) override {}
  void close() override {}
  int key() override { return pop(plain); }
  int extendedKey() override { return pop(extended); }

 private:
  // 0 is the answer for an empty queue, so a scripted 0 cannot be told from no key at all.
  static int pop(std::deque<int>& q) {
    if (q.empty()) return 0;
    int k = q.front();
    q.pop_front();
    return k;
  }
};

// One console event per wait of the board: a plain key, or an extended key
// when negative.
class ConsoleTest : public qtest::TerminalTest {
 protected:
  // The console is given this object's address, so it must live until TearDown has closed the
  // console.
  FakeDisplay display;
  // The sign tells the kinds apart: a negative entry is an extended key's scan code, any other a
  // plain key. The wait hook set in SetUp takes one entry from the front per wait.
  std::deque<int> consoleScript;
  int idleEvents = 0;
  int modemInits = 0;
  // A made-up clock that starts at 0 and moves only where a hook adds to it, so timed behaviour
  // such as ringing runs instantly and gives the same result on every run.
  int64_t clockMs = 0;

  // The base fixture goes first because later steps build on what it leaves: the call variables
  // are carried across a reset, and its wait hook is wrapped, not replaced.
  void SetUp() override {
    TerminalTest::SetUp();
    terminal::console::resetState();
    terminal::console::hooks() = {};
    core::cmd::resetState();
    core::cmd::hooks() = {};
    // This has to be a copy. A reference would see the same variables emptied by the reset on the
    // next line, and there would be nothing to put back.
    users::CallVars vars = users::callVars();
    users::resetState();   // also clears the call variables the fixture set
    users::callVars() = vars;
    users::session::resetState();
    core::startupOptions() = {};
    core::cfg().attr = 0x07;
    core::cfg().wattr = 0x1F;
    core::cfg().sysop = "Sam";
    core::cfg().vDateStamp = "%H:%M";
    terminal::openConsoleOn(&display);
    // The modem's pauses (a hang-up, the dial string settling) take no
    // time; the millisecond clock moves by what the board waits.
    terminal::LineTiming timing;
    // These functions hold a pointer to this fixture, so TearDown has to take them out again
    // before the fixture is destroyed.
    timing.nowMs = [this] { return clockMs; };
    timing.sleepMs = [this](int ms) { clockMs += ms; };
    timing.waitMs = [this](int ms) { clockMs += ms; };
    terminal::setLineTiming(timing);
    terminal::input::hooks().idleEvent = [this](int) { ++idleEvents; };
    terminal::modemControl().initModem = [this] { ++modemInits; };
    // Plain auto copies the hook that is in place now. With a reference, the new hook below would
    // end up calling itself without end.
    auto fakeWait = terminal::input::hooks().wait;
    terminal::input::hooks().wait = [this, fakeWait](int ms) {
      fakeWait(ms);
      clockMs += ms;
      // The key is queued after the wait has run, so the board finds it at its next poll. One key
      // per wait leaves room for the caller's input to fall between the sysop's keys.
      if (!consoleScript.empty()) {
        int k = consoleScript.front();
        consoleScript.pop_front();
        // The sign is taken off again: pressAtConsole(kF1 + 6) stores -(kF1 + 6), and the board
        // reads kF1 + 6 here.
        if (k < 0) display.extended.push_back(-k);
        else display.plain.push_back(k);
      }
    };
  }
  // The console is closed first, while the display still exists, and the base fixture is torn down
  // last, in the reverse of SetUp.
  void TearDown() override {
    terminal::closeConsole();
    terminal::screen::resetState();
    // Drops the timing functions that point at this fixture, so a later test cannot call into a
    // destroyed object.
    terminal::setLineTiming({});
    core::startupOptions() = {};
    terminal::console::resetState();
    users::session::resetState();
    TerminalTest::TearDown();
  }

  // Keys the sysop types, one per wait of the board.
  void typeAtConsole(const std::string& keys) {
    // The cast keeps a byte above 0x7F positive. Where char is signed, it would otherwise be
    // negative and be delivered as an extended key.
    for (char c : keys) consoleScript.push_back(uint8_t(c));
  }
  void pressAtConsole(int scanCode) { consoleScript.push_back(-scanCode); }
  // A key pressed now: the next poll of the keyboard carries it out.
  void press(int scanCode) {
    // This bypasses consoleScript, so no wait is needed for the key to arrive. If the key asks a
    // question, the answer is read from the script during the call, so tests must fill the script
    // before calling press().
    display.extended.push_back(scanCode);
    terminal::consoleKeyWaiting();
  }
  void logInUser(const char* name, bool sysop = false) {
    // Sysop rights live in two places, the user's record and the call variables. Both are set
    // here, so a test that takes the rights away for the call has to clear userSysop itself.
    users::session::state().loggedIn = true;
    users::state().curUser.name = name;
    users::state().curUser.sysop = sysop;
    users::callVars().userSysop = sysop;
  }
  // Covers the 24 output rows and leaves out the status line. Rows are trimmed and end in a
  // newline, so a search for "abc\n" also proves that nothing follows abc on its row.
  std::string screenText() {
    std::string all;
    for (int r = 0; r < 24; ++r) all += qtest::trimmed(terminal::rowText(r)) + "\n";
    return all;
  }
  // Not trimmed, because tests compare the whole row before and after other output.
  std::string statusRow() { return terminal::rowText(24); }
};

// --- the status line ----------------------------------------------------------

TEST(StatusLine, FieldsInTheirPlaces) {
  terminal::StatusFields f;
  f.loggedIn = true;
  f.userName = "Alice";
  f.console = true;
  f.carrier = true;
  f.rate = 2400;
  f.bellOn = true;
  f.locked = true;
  f.chatAvailable = true;
  f.callerAsked = true;
  f.request = true;
  f.aide = true;
  f.permanent = true;
  f.sysop = true;
  std::string s = terminal::buildStatusLine(f);
  // An assertion that stops the test, since the checks below cut the string at fixed columns.
  ASSERT_EQ(80u, s.size());
  // The name centred in 29 shaded blocks.
  EXPECT_EQ(std::string(12, kShadeCh) + "Alice" + std::string(12, kShadeCh), s.substr(0, 29));
  // The name takes columns 0 to 28, which leaves 51 of the 80 columns for the other fields.
  std::string rest = s.substr(29);
  // The expression starts with a std::string so that every + appends text. A literal plus a char
  // would be pointer arithmetic.
  std::string want = std::string(1, kBar) + "Console" + kBar + "CD" + kBar + " 2400 baud" + kBar + "E" +
                     kBar + char(0x0E) + kShadeCh + kShadeCh + char(0x0F) + kBar + "RCht" + kBar +
                     std::string(3, kShadeCh) + kBar + "Req" + kBar + "A" + kShadeCh + "P" + kShadeCh +
                     kShadeCh + "S" + kShadeCh + kShadeCh;
  // The last of the two closing blocks falls off the 80th column.
  EXPECT_EQ(want, rest);
}

TEST(StatusLine, ChatCarrierAndFlagsByCase) {
  // The four combinations of the two flags. Having asked turns Chat into RCht, an unavailable
  // sysop turns that into rcht, and with neither flag the field is four shaded blocks.
  struct Case {
    bool available, asked;
    const char* chat;
  } chats[] = {{true, false, "Chat"}, {true, true, "RCht"}, {false, true, "rcht"}, {false, false, "\xB1\xB1\xB1\xB1"}};
  for (const Case& c : chats) {
    terminal::StatusFields f;
    f.chatAvailable = c.available;
    f.callerAsked = c.asked;
    // Column 59 comes from the layout in the test above: 29 for the name, then 30 for the mode,
    // carrier, speed, echo and bell fields with their bars.
    EXPECT_EQ(c.chat, terminal::buildStatusLine(f).substr(59, 4)) << c.chat;
  }
  terminal::StatusFields f;
  f.timeText = "12:34";
  f.justLost = true;
  f.carrier = true;
  f.lineDown = true;
  f.rate = 300;
  // Without a user: the time padded, " Modem ", JL over CD, the flags that
  // belong to a logged-in user's record not shown even when set.
  f.permanent = f.unlisted = f.netUser = f.noMail = true;
  f.problem = true;
  std::string s = terminal::buildStatusLine(f);
  EXPECT_EQ("12:34" + std::string(24, ' '), s.substr(0, 29));
  EXPECT_EQ(" Modem ", s.substr(30, 7));
  EXPECT_EQ("JL", s.substr(38, 2));
  // The speed field is ten columns wide with the number set to the right, so 300 gets two leading
  // spaces where 2400 gets one.
  EXPECT_EQ("  300 baud", s.substr(41, 10));
  EXPECT_EQ("D", s.substr(52, 1));
  // Column 72 holds the aide flag and column 73 the problem flag, each with a fixed place. T shows
  // without a user, while the four flags set together above leave their places shaded.
  EXPECT_EQ(std::string(1, kShadeCh) + "T" + std::string(5, kShadeCh), s.substr(72, 7));
  // A long name is cut to the field.
  f.loggedIn = true;
  f.userName = std::string(40, 'n');
  EXPECT_EQ(std::string(29, 'n'), terminal::buildStatusLine(f).substr(0, 29));
}

// The five letters of "hello" leave the cursor at row 0, column 5. Drawing the status line must
// put it back there, or the next output would continue on the last row.
TEST_F(ConsoleTest, StatusLineOnTheLastRowLeavesTheCursor) {
  terminal::consolePrintf("hello");
  logInUser("Bob");
  users::callVars().userAide = true;
  terminal::statusLine();
  std::string row = statusRow();
  EXPECT_NE(std::string::npos, row.find("Bob"));
  // 0x1F is the wattr value from SetUp, not the attr value 0x07 meant for ordinary output.
  EXPECT_EQ(0x1F, terminal::cellAt(24, 0).attr);
  EXPECT_EQ(0, terminal::screen::state().grid.curRow);
  EXPECT_EQ(5, terminal::screen::state().grid.curCol);
  // Scrolling the output never moves it.
  for (int i = 0; i < 40; ++i) terminal::consolePrintf("line %d\n", i);
  EXPECT_EQ(row, statusRow());
}

// --- the key help box -------------------------------------------------------------

TEST(KeyHelp, RowsAreEightyColumnsWithTheLabelsOfWhatTheKeysWillDo) {
  // The labels name what a press will do next, not the present state. Here echo is on, so F4
  // offers Echo-Off, and the three false arguments give Console, Bells-Off and Chat-Off. The
  // opposite arguments further down give the opposite labels.
  auto rows = terminal::keyHelpRows(true, false, false, false);
  for (const auto& r : rows) EXPECT_EQ(80u, r.size());
  EXPECT_EQ(char(0xC9), rows[0][0]);
  // The joints in the frame must stand over the separators of the text rows. In row 1 these fall
  // at columns 16, 32, 47 and 63, with the right edge at 79.
  EXPECT_EQ(char(0xD1), rows[0][16]);
  EXPECT_EQ(char(0xD1), rows[0][47]);
  EXPECT_EQ(char(0xBB), rows[0][79]);
  EXPECT_EQ(char(0xCF), rows[3][63]);
  EXPECT_EQ(std::string("\xBA F1 \xFE Shutdown \xB3 F2 \xFE Startup  \xB3 F3 \xFE Request \xB3"
                        " F4 \xFE Echo-Off \xB3 F5 \xFE Console  \xBA"),
            rows[1]);
  EXPECT_NE(std::string::npos, rows[2].find("F7 \xFE Bells-Off"));
  EXPECT_NE(std::string::npos, rows[2].find("F9 \xFE Chat-Off"));
  auto other = terminal::keyHelpRows(false, true, true, true);
  EXPECT_NE(std::string::npos, other[1].find("Echo-On"));
  EXPECT_NE(std::string::npos, other[1].find("F5 \xFE Modem "));
  EXPECT_NE(std::string::npos, other[2].find("Bells-On"));
  EXPECT_NE(std::string::npos, other[2].find("Chat-On"));
}

TEST_F(ConsoleTest, F10OpensTheBoxAboveTheOutputAndClosesIt) {
  // 23 lines fill rows 0 to 22 and leave the cursor on row 23, so "last" stands on the bottom
  // output row, just where the box will open.
  for (int i = 0; i < 23; ++i) terminal::consolePrintf("row %d\n", i);
  terminal::consolePrintf("last");
  ASSERT_EQ(23, terminal::screen::state().grid.curRow);
  // Function keys have consecutive scan codes, so kF1 + 9 is F10. The box needs the four rows 20
  // to 23, so the output moves up by four and its last row goes from 23 to 19.
  press(kF1 + 9);
  terminal::ScreenGrid& g = terminal::screen::state().grid;
  EXPECT_EQ(19, g.scrollBottom);
  EXPECT_EQ(19, g.curRow) << "the output moved up above the box";
  EXPECT_EQ("last", qtest::trimmed(terminal::rowText(19)));
  terminal::statusLine();
  EXPECT_EQ(char(0xC9), terminal::rowText(20)[0]);
  EXPECT_NE(std::string::npos, terminal::rowText(21).find("Shutdown"));
  // Output scrolls above the box and leaves it standing.
  terminal::consolePrintf("\nmore\n");
  EXPECT_EQ(char(0xC9), terminal::rowText(20)[0]);
  // The same key closes the box: the scrolling area reaches down to row 23 again and the rows the
  // box covered are blank.
  press(kF1 + 9);
  EXPECT_EQ(23, g.scrollBottom);
  EXPECT_EQ("", qtest::trimmed(terminal::rowText(21)));
}

TEST_F(ConsoleTest, BoxLeftOpenClosesAtTheFirstRedrawAfterTwoMinutes) {
  press(kF1 + 9);
  // At exactly 120 seconds the box is still open, and one second more closes it. The check is made
  // when the status line is drawn, so without a redraw the box would stay however late it is.
  now += 120;
  terminal::statusLine();
  EXPECT_TRUE(terminal::keyHelpOpen());
  now += 1;
  terminal::statusLine();
  EXPECT_FALSE(terminal::keyHelpOpen());
  EXPECT_EQ("", qtest::trimmed(terminal::rowText(21)));
}

// --- function keys ----------------------------------------------------------------

TEST_F(ConsoleTest, SwitchKeys) {
  using terminal::altLetterScan;
  // References to the live state, not copies: the functions in the table read through them after
  // each key press.
  auto& in = terminal::input::state();
  auto& o = terminal::output::state();
  auto& v = users::callVars();
  struct Case {
    const char* name;
    int key;
    // Reads the switch at the moment it is called. The F4 entry negates its flag because echo
    // starts on, so that every entry starts out false.
    std::function<bool()> on;
  } cases[] = {
      {"F3 request", kF1 + 2, [] { return core::cmd::state().systemRequest; }},
      {"F4 echo off", kF1 + 3, [] { return !terminal::screen::state().grid.consoleEcho; }},
      {"F7 bells off", kF1 + 6, [] { return core::cfg().bellsOff; }},
      {"F8 chat", kF1 + 7, [&] { return in.chatRequest; }},
      {"Alt-C chat", altLetterScan('c'), [&] { return in.chatRequest; }},
      {"F9 chat off", kF1 + 8, [] { return core::cfg().chatOff; }},
      {"Alt-B", altLetterScan('b'), [&] { return o.altCaseMode; }},
      {"Alt-D", altLetterScan('d'), [] { return core::state().debugMode; }},
      {"Alt-T", altLetterScan('t'), [&] { return v.userProblem; }},
      {"Shift-F6", terminal::scan::kShiftF1 + 5, [&] { return v.userAide; }},
      {"Alt-F6", terminal::scan::kAltF1 + 5, [&] { return v.userSysop; }},
  };
  // Each key is pressed twice, so the switch ends as it began. That lets F8 and Alt-C test the
  // same chatRequest flag one after the other.
  for (const Case& c : cases) {
    EXPECT_FALSE(c.on()) << c.name;
    int before = idleEvents;
    press(c.key);
    EXPECT_TRUE(c.on()) << c.name;
    EXPECT_GT(idleEvents, before) << c.name << " reports activity";
    press(c.key);
    EXPECT_FALSE(c.on()) << c.name << " toggles back";
  }
  // F9 also forgets the caller's request.
  terminal::console::state().callerChatRequest = true;
  // The loop left chat on, so this press switches it off, and that is when the caller's pending
  // request is cleared.
  press(kF1 + 8);
  EXPECT_FALSE(terminal::console::state().callerChatRequest);
  // Alt-E and F6 are no switches: they raise a request for other code to act on, so only the
  // setting of the flag is checked.
  press(altLetterScan('e'));
  EXPECT_TRUE(in.eventRequest);
  press(kF1 + 5);
  EXPECT_TRUE(in.sysopFnRequest);
}

TEST_F(ConsoleTest, LineKeysAndTheConsoleSwitch) {
  auto& c = terminal::carrier::state();
  // Set by hand before each key, since F1 and F2 both clear it. Without setting it again, the
  // check after F2 would pass even if F2 did nothing.
  c.detectflag = true;
  press(kF1);
  EXPECT_GT(line.dtrDrops, 0);
  EXPECT_TRUE(terminal::modem::state().lineDown);
  EXPECT_FALSE(c.detectflag);
  c.detectflag = true;
  press(kF1 + 1);
  EXPECT_EQ(1, modemInits);
  EXPECT_FALSE(c.detectflag);
  // The count stays at 1 after the second F2, which shows that in door mode the key asks for an
  // exit and leaves the modem alone.
  core::startupOptions().doorMode = true;
  press(kF1 + 1);
  EXPECT_EQ(1, modemInits) << "in door mode F2 ends the run instead";
  EXPECT_EQ(1, core::state().exitRequest);
  // F5 changes two things that must stay in step: the device in whichIO and the onConsole flag. A
  // second press turns both back.
  press(kF1 + 4);
  EXPECT_EQ(terminal::IO_CONSOLE, terminal::output::state().whichIO);
  EXPECT_TRUE(c.onConsole);
  press(kF1 + 4);
  EXPECT_EQ(terminal::IO_MODEM, terminal::output::state().whichIO);
  EXPECT_FALSE(c.onConsole);
}

TEST_F(ConsoleTest, CursorKeysReachGetCharAsSteppingKeysAndTypedAheadKeysAreDropped) {
  using namespace terminal::scan;
  // The keys come through the script and not through press(), because here getChar itself has to
  // find them while it waits. Left, right, up and down give '-', '=', ']' and '['.
  for (int k : {kLeft, kRight, kUp, kDown}) pressAtConsole(k);
  std::string got;
  for (int i = 0; i < 4; ++i) got += char(terminal::getChar());
  EXPECT_EQ("-=][", got);
  // A key typed behind a function key in the same burst is lost with it.
  display.extended.push_back(kF1 + 6);
  // x already waits when the function key is carried out and is dropped with it. y arrives at a
  // later wait and is the key that getChar returns.
  display.plain.push_back('x');
  typeAtConsole("y");
  EXPECT_EQ('y', terminal::getChar());
  EXPECT_TRUE(core::cfg().bellsOff);
}

TEST_F(ConsoleTest, PageUpAndDownChangeTheBalanceOfTheUserOnLine) {
  press(terminal::scan::kPgUp);
  EXPECT_EQ(0.0f, users::state().curUser.balance) << "nobody is on line";
  logInUser("Bob");
  users::state().curUser.balance = 5;
  // Each press moves the balance by 10: 5 goes to 15, and two presses down take it through 5 to
  // -5, so it is not held at zero.
  press(terminal::scan::kPgUp);
  EXPECT_FLOAT_EQ(15.0f, users::state().curUser.balance);
  press(terminal::scan::kPgDn);
  press(terminal::scan::kPgDn);
  EXPECT_FLOAT_EQ(-5.0f, users::state().curUser.balance);
}

TEST_F(ConsoleTest, AltXAsksOnlyAtTheMainPromptAndTheAnswerComesFromTheConsole) {
  auto& in = terminal::input::state();
  int prompts = 0;
  terminal::input::hooks().showRoomPrompt = [&] { ++prompts; };
  const int altX = terminal::altLetterScan('x');
  // At this other prompt Alt-X has no effect at all: no question and no exit.
  in.promptState = terminal::PROMPT_LINE;
  press(altX);
  EXPECT_EQ(0, core::state().exitRequest);

  logInUser("Bob");
  in.promptState = terminal::PROMPT_MAIN;
  typed.push_back("Y");   // the caller cannot answer for the sysop
  // x is no answer to the question and is passed over, then N refuses. If x counted as an answer,
  // N would stay in the script and refuse the second Alt-X too.
  typeAtConsole("xN");
  press(altX);
  EXPECT_EQ(0, core::state().exitRequest);
  // After a refusal the room prompt is shown once more, because the question was written over the
  // one the caller had.
  EXPECT_EQ(1, prompts);
  EXPECT_EQ(terminal::PROMPT_MAIN, in.promptState) << "the waiting prompt is put back";
  EXPECT_EQ(terminal::IO_MODEM, terminal::output::state().whichIO);
  typeAtConsole("Y");
  press(altX);
  EXPECT_EQ(1, core::state().exitRequest);

  // Nobody on line: no question.
  core::state().exitRequest = 0;
  // With the user gone and no answer in the script, the exit request can only come from Alt-X
  // acting without a question.
  users::session::state().loggedIn = false;
  press(altX);
  EXPECT_EQ(1, core::state().exitRequest);
  EXPECT_NE(std::string::npos, screenText().find("Exit to MS-DOS"));
}

// --- the lock ---------------------------------------------------------------------

TEST_F(ConsoleTest, LockedKeysWaitForTheConsolePassword) {
  core::cfg().f6Password = "Sesame";
  core::cfg().noPwEcho = 0;
  terminal::startConsoleLock();
  ASSERT_TRUE(terminal::console::state().keysLocked);
  const int altL = terminal::altLetterScan('l');
  // F7 and F6 are tried under the lock; both must leave their flags unset.
  press(kF1 + 6);
  press(kF1 + 5);
  EXPECT_FALSE(core::cfg().bellsOff);
  EXPECT_FALSE(terminal::input::state().sysopFnRequest);

  // A wrong answer keeps the lock; function keys pressed while the question
  // waits stay locked too.
  pressAtConsole(kF1 + 6);
  typeAtConsole("wrong\r");
  press(altL);
  EXPECT_TRUE(terminal::console::state().keysLocked);
  EXPECT_FALSE(core::cfg().bellsOff);
  // The case differs from the configured "Sesame" on purpose: the password is compared without
  // regard to case. The carriage return ends the entry.
  typeAtConsole("sESAME\r");
  press(altL);
  EXPECT_FALSE(terminal::console::state().keysLocked);
  EXPECT_EQ(terminal::IO_MODEM, terminal::output::state().whichIO) << "the device is restored";
  // Nothing of what was typed is shown or sent.
  EXPECT_EQ(std::string::npos, screenText().find("wrong"));
  EXPECT_EQ(std::string::npos, screenText().find("SESAME"));
  EXPECT_EQ(std::string::npos, line.sent.find("SESAME"));
  EXPECT_NE(std::string::npos, screenText().find("System Password"));
  press(kF1 + 6);
  EXPECT_TRUE(core::cfg().bellsOff);
  // Alt-L locks again.
  press(altL);
  EXPECT_TRUE(terminal::console::state().keysLocked);
}

TEST_F(ConsoleTest, LockWordsAndTheSysop) {
  const int altL = terminal::altLetterScan('l');
  const int shiftF6 = terminal::scan::kShiftF1 + 5;
  auto& s = terminal::console::state();

  // f6disabled: locked for good; F6 for a sysop only, Shift-F6 never.
  core::cfg().f6Password = "F6DISABLED";
  // startConsoleLock takes the lock's state from the configured password, so each part of this
  // test calls it again after changing the word. Capitals here show that the special word is
  // recognised in either case.
  terminal::startConsoleLock();
  press(kF1 + 6);
  EXPECT_TRUE(core::cfg().bellsOff) << "other keys work";
  press(kF1 + 5);
  EXPECT_FALSE(terminal::input::state().sysopFnRequest);
  press(shiftF6);
  EXPECT_FALSE(users::callVars().userAide);
  press(altL);
  EXPECT_TRUE(s.keysLocked);
  // The sysop gets F6 back under this word, but the lock itself stays, as the Alt-L below shows.
  logInUser("Sam", true);
  press(kF1 + 5);
  EXPECT_TRUE(terminal::input::state().sysopFnRequest);
  press(altL);
  EXPECT_TRUE(s.keysLocked) << "even a sysop cannot lift it";

  // disabled: no password lifts it; a sysop's Alt-L does.
  core::cfg().bellsOff = false;
  // Undoes the login of the part above. With the sysop's rights still in place, Alt-L and F7 would
  // work and the next checks would fail.
  users::session::state().loggedIn = false;
  users::callVars().userSysop = false;
  core::cfg().f6Password = "disabled";
  terminal::startConsoleLock();
  // Typing the special word itself must not open the lock; it is a setting and not a password.
  typeAtConsole("disabled\r");
  press(altL);
  EXPECT_TRUE(s.keysLocked);
  press(kF1 + 6);
  EXPECT_FALSE(core::cfg().bellsOff);
  logInUser("Sam", true);
  press(kF1 + 6);
  EXPECT_TRUE(core::cfg().bellsOff) << "keys work for a sysop";
  press(shiftF6);
  EXPECT_FALSE(users::callVars().userAide) << "not while locked";
  press(altL);
  EXPECT_FALSE(s.keysLocked);
  press(altL);
  EXPECT_TRUE(s.keysLocked);

  // No password: no lock, and Alt-L sets none.
  core::cfg().f6Password.clear();
  // The lock was on at the end of the part above, so this also shows that starting with an empty
  // password takes it off.
  terminal::startConsoleLock();
  press(altL);
  EXPECT_FALSE(s.keysLocked);
}

TEST(ConsolePassword, ComparedWithoutCaseAndNeverEmpty) {
  EXPECT_TRUE(terminal::consolePasswordMatches("open Sesame", "OPEN sesame"));
  // A match needs equal length: a correct beginning is not enough, and neither is the full
  // password with something after it. Two empty strings do not match either, so an unset password
  // cannot be answered with a bare return.
  EXPECT_FALSE(terminal::consolePasswordMatches("open", "open sesame"));
  EXPECT_FALSE(terminal::consolePasswordMatches("open sesame!", "open sesame"));
  EXPECT_FALSE(terminal::consolePasswordMatches("", ""));
}

// --- chat -------------------------------------------------------------------------

class ChatTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    core::syslog::resetState();
  }
  // Counts the bells in everything sent to the caller since the line was last cleared; each ring
  // sends one.
  int bellsSent() { return int(std::count(line.sent.begin(), line.sent.end(), '\a')); }
};

TEST_F(ChatTest, NoAtConfirmNeitherLogsNorRings) {
  typed.push_back("N");
  terminal::chatCommand();
  EXPECT_EQ(0, bellsSent());
  EXPECT_EQ(std::string::npos, line.sent.find("Ringing"));
}

TEST_F(ChatTest, ChatOffGivesNoRing) {
  core::cfg().chatOff = true;
  typed.push_back("Y");
  terminal::chatCommand();
  EXPECT_EQ(0, bellsSent());
}

TEST_F(ChatTest, CallerKeyStopsTheRingingWithoutAChat) {
  // The sysop's bells are off, yet the ring must sound. The chat request overrides the switch
  // while it rings and restores it afterwards, as the checks below show.
  core::cfg().bellsOff = true;
  typeKeys("Y");
  // The empty entries let time pass with nothing typed, so q comes after the ringing has begun but
  // before all 30 rings are used up.
  for (int i = 0; i < 30; ++i) typed.push_back("");
  typed.push_back("q");
  terminal::chatCommand();
  EXPECT_NE(std::string::npos, line.sent.find(" Ringing Sam."));
  EXPECT_GT(bellsSent(), 0);
  EXPECT_LT(bellsSent(), 30);
  EXPECT_TRUE(line.rx.empty()) << "the caller's key was read";
  EXPECT_TRUE(core::cfg().bellsOff) << "the switch is put back";
  EXPECT_TRUE(terminal::console::state().callerChatRequest) << "no chat started";
}

TEST_F(ChatTest, ThirtyRingsThenNobody) {
  typeKeys("Y");
  terminal::chatCommand();
  EXPECT_EQ(30, bellsSent());
}

TEST_F(ChatTest, NoKeyboardAtTheConsoleMeansNobodyAtOnce) {
  display.keyboard = false;
  typeKeys("Y");
  // Waits are counted from here because the board may already have waited before. One is allowed
  // for; ringing would take many more.
  int before = waits;
  terminal::chatCommand();
  EXPECT_EQ(0, bellsSent());
  EXPECT_EQ(std::string::npos, line.sent.find("Ringing"));
  EXPECT_LE(waits - before, 1) << "it waited for the sysop";
}

TEST_F(ChatTest, ConsoleKeyAnswersTheRingAndBothSidesTypeUntilCtrlZ) {
  users::callVars().termAnsi = true;
  typeKeys("Y");
  typed.push_back("");
  typeAtConsole("  hi");       // the first key answers, the rest are typed
  // Empty entries hold back the caller's "yo" while the sysop's keys come in one per wait, so the
  // two sides type in turn. Ctrl-Z at the end closes the chat.
  typed.push_back("");
  typed.push_back("");
  typed.push_back("");
  typed.push_back("");
  typed.push_back("yo");
  typed.push_back("\x1a");
  terminal::chatCommand();
  std::string screen = screenText();
  EXPECT_NE(std::string::npos, screen.find("hi"));
  EXPECT_NE(std::string::npos, screen.find("yo"));
  EXPECT_NE(std::string::npos, line.sent.find("hi"));
  // Cleared because a chat took place, unlike after a ring that the caller broke off, where the
  // request stays.
  EXPECT_FALSE(terminal::console::state().callerChatRequest);
  EXPECT_NE(0, terminal::console::state().lastChatEnd);
  EXPECT_EQ(terminal::OUT_NORMAL, terminal::output::state().outputState);
}

TEST_F(ChatTest, AWordAtTheMarginMovesToTheNextLine) {
  users::callVars().termWidth = 20;
  // "abc " takes columns 0 to 3 and the 14 letters d to q take 4 to 17. At r the word is wiped
  // letter by letter with backspace, space, backspace, and all 18 letters then fit on the next
  // line.
  typed.push_back("abc defghijklmnopqrstu\x1a");
  terminal::chat();
  // The word that reached column 19 was erased and shown again on a new line.
  std::string screen = screenText();
  EXPECT_NE(std::string::npos, screen.find("abc\n")) << screen;
  EXPECT_NE(std::string::npos, screen.find("defghijklmnopqrstu")) << screen;
  EXPECT_NE(std::string::npos, line.sent.find("defghijklmnopq\b \b")) << "erased on the caller's screen";
}

TEST_F(ChatTest, AFiftyCharacterWordStartsAnEmptyOne) {
  users::callVars().termWidth = 80;
  // 50 characters, then the 51st starts a new word that it is not part of;
  // only what follows it moves at the margin.
  std::string run = std::string(50, 'a') + "B" + std::string(40, 'c');
  typed.push_back(run + "\x1a");
  terminal::chat();
  // 50 a's, B and 27 c's make 78 columns, two short of the width, as 18 of 20 were in the test
  // above. The next c starts the erasing, which reaches back only to the first c.
  EXPECT_NE(std::string::npos, line.sent.find(std::string(50, 'a') + "B" + std::string(27, 'c') + "\b"))
      << "the c's are erased, not the a's";
}

TEST_F(ChatTest, WithoutCarrierTheDialOutTerminalStarts) {
  line.carrier = false;
  // Ctrl-Q leaves the dial-out terminal; without it in the script the call would not return.
  typeAtConsole("\x11");
  terminal::chat();
  EXPECT_NE(std::string::npos, screenText().find("Now in dial out mode"));
  EXPECT_GE(modemInits, 1);
}

// --- the status display, the alert and the dial-out terminal ------------------------

TEST(StatusDisplay, MessageCountsAndAverage) {
  messages::MsgTabRing tab;
  // Entry 0 is public, 1 private, 2 and 4 group-only, and 3 both public and a problem user's.
  // Entry 2 shows that the group flag outranks the mail flag, and a count of 5 leaves entry 5 out.
  tab.assign(6, {});
  tab[0].flags = messages::MT_RESTRICTED | messages::MT_MODERATED;   // public, not a problem user's
  tab[1].flags = messages::MT_MAIL;
  tab[2].flags = messages::MT_GROUP | messages::MT_MAIL;
  tab[3].flags = messages::MT_RESTRICTED;
  tab[4].flags = messages::MT_GROUP;
  tab[5].flags = messages::MT_MAIL;   // beyond the count
  core::MessageCounts n = core::countMessages(tab, 5);
  EXPECT_EQ(2, n.publicMsgs);
  EXPECT_EQ(1, n.privateMsgs);
  EXPECT_EQ(2, n.groupOnly);
  EXPECT_EQ(1, n.problem);
  EXPECT_EQ(0, n.moderated);   // the table's own count, not taken here

  struct Case {
    uint32_t oldest, newest, writeLoc;
    // The file size in units of 1024 bytes: 64 gives 65536. An oldest message above 1 marks a
    // wrapped file, where this size is divided by the messages held: 20 - 11 + 1 = 10, so 6553.
    int16_t k;
    long want;
  } cases[] = {
      {1, 10, 5000, 64, 500},        // not wrapped: the write position over the count
      {11, 20, 0, 64, 65536 / 10},   // wrapped: the whole file over what it holds
      {1, 0, 0, 64, 0},              // a fresh board: nothing to divide by
      {5, 4, 0, 64, 0},              // a wrapped file that holds nothing
  };
  for (const Case& c : cases) {
    core::ConfigRecord r;
    r.oldestMsg = c.oldest;
    r.newestMsg = c.newest;
    r.writeLoc = c.writeLoc;
    r.messageK = c.k;
    EXPECT_EQ(c.want, core::averageMessageLength(r)) << c.oldest << " " << c.newest;
  }
  core::StartupOptions o;
  EXPECT_EQ("", core::startupOptionsText(o));
  o.baudGiven = true;
  // An index into the speeds, not a rate: 2 stands for 2400. Each option that is set adds its own
  // sentence with a leading space.
  o.initialBaud = 2;
  o.doorMode = true;
  o.cronOnly = true;
  EXPECT_EQ(" Initial baud set to 2400. Running in door mode. Auto run of events.",
            core::startupOptionsText(o));
}

class StatusTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    messages::resetState();
    halls::resetState();
    rooms::resetState();
    core::cfg().nodeName = "Testnode";
    core::cfg().nodeRegion = "Here";
    core::cfg().maxLogTab = 100;
    core::cfg().messageK = 64;
    // Messages 1 to 3 in 300 bytes give the 3 messages and the 100-byte average that the test
    // looks for.
    core::cfg().oldestMsg = 1;
    core::cfg().newestMsg = 3;
    core::cfg().msgTabBase = 1;
    core::cfg().writeLoc = 300;
    // The table has more slots than there are messages. Slot 0 keeps empty flags and counts as
    // public, slot 1 is private, and slot 2 is public and a problem user's, hence 2 public and 1
    // private.
    messages::state().msgTab.assign(10, {});
    messages::state().msgTab[1].flags = messages::MT_MAIL;
    messages::state().msgTab[2].flags = messages::MT_RESTRICTED;
    halls::state().halls[0].name = "Root";
    rooms::state().roomBuf.name = "Lobby";
    logInUser("Bob");
  }
  std::string shown() {
    // Emptied first, so each call returns one display only and a text missing from it cannot be
    // found in an earlier one.
    line.sent.clear();
    core::statusDisplay();
    // The texts are word-wrapped to the caller's width; join them again.
    std::string joined;
    for (size_t i = 0; i < line.sent.size(); ++i) {
      // A wrapped line ends in a space, a carriage return and a line feed. The three become one
      // space, and i moves on by two because the loop adds the third step.
      if (line.sent.compare(i, 3, " \r\n") == 0) {
        joined += ' ';
        i += 2;
      } else {
        joined += line.sent[i];
      }
    }
    return joined;
  }
};

TEST_F(StatusTest, WhatEachKindOfUserSees) {
  std::string plain = shown();
  EXPECT_NE(std::string::npos, plain.find("Quorvel @ Testnode, Here"));
  EXPECT_NE(std::string::npos, plain.find(" 3 messages, Last is 3"));
  EXPECT_NE(std::string::npos, plain.find("2 public messages, 1 private messages, 0 moderated messages, and 0 group only messages"));
  EXPECT_EQ(std::string::npos, plain.find("problem user"));
  EXPECT_EQ(std::string::npos, plain.find("Command line"));
  EXPECT_EQ(std::string::npos, plain.find("DOS version"));
  EXPECT_NE(std::string::npos, plain.find(" 100 bytes average message length"));
  EXPECT_NE(std::string::npos, plain.find("Hallway Root"));
  EXPECT_NE(std::string::npos, plain.find("Logon time"));
  EXPECT_EQ(std::string::npos, plain.find("left today")) << "accounting is off";

  // The settings add up through this test: the aide flag stays on when the sysop flag is set, and
  // both stay on for the accounting checks.
  users::callVars().userAide = true;
  std::string aide = shown();
  EXPECT_NE(std::string::npos, aide.find("0 moderated messages, 0 group only messages, and 1 problem user messages"));

  users::callVars().userSysop = true;
  // Gives the command-line text something to show, since with no options set it is empty.
  core::startupOptions().doorMode = true;
  std::string sysop = shown();
  EXPECT_NE(std::string::npos, sysop.find(" Command line parameters: Running in door mode."));
  EXPECT_NE(std::string::npos, sysop.find(" DOS version "));
  EXPECT_NE(std::string::npos, sysop.find("bytes free system memory."));

  core::cfg().accounting = true;
  core::cfg().creditName = "minute";
  users::state().curUser.balance = 1.5f;
  EXPECT_NE(std::string::npos, shown().find(" You have 2 minute left today."));
  users::state().curUser.balance = 30;
  EXPECT_NE(std::string::npos, shown().find(" You have 30 minutes left today."));
  core::account::state().freeTime = true;
  EXPECT_NE(std::string::npos, shown().find(" You have unlimited time."));
}

TEST_F(ConsoleTest, SystemAvailableRingsUntilAKeyAndOtherwiseAnswersAgain) {
  core::cfg().wattr = 0x1F;
  terminal::carrier::state().haveCarrier = false;
  core::systemAvailable();
  EXPECT_EQ(1, modemInits) << "nobody came";
  bool found = false;
  for (int r = 0; r < 24 && !found; ++r)
    if (terminal::rowText(r).find(" * System Available * ") == 0) {
      found = true;
      // 0x9F is the wattr colour 0x1F with the top bit, 0x80, added, which is the blink bit of a
      // text-mode attribute.
      EXPECT_EQ(0x9F, terminal::cellAt(r, 1).attr);
    }
  EXPECT_TRUE(found);

  modemInits = 0;
  for (int i = 0; i < 20; ++i) consoleScript.push_back(0);   // nothing for a while
  consoleScript.clear();
  typeAtConsole("k");
  core::systemAvailable();
  EXPECT_EQ(0, modemInits) << "the key leaves the line busy";
  // The key ends the ringing but is not used up, so the next reader still gets it.
  EXPECT_EQ('k', terminal::getChar()) << "and waits for the command loop";
}

TEST_F(ConsoleTest, SystemAvailableCountsItsRingsByTheClock) {
  // Waits that end early (a caller the modem turns away wakes them) must
  // not use up the rings: the sysop's key a minute in still finds them.
  terminal::carrier::state().haveCarrier = false;
  int waits = 0;
  // Replaces the fixture's hook completely, so consoleScript is not read here and time moves only
  // 5 ms per wait. 12000 such waits make 60000 ms, which puts the key one minute in.
  terminal::input::hooks().wait = [&](int) {
    clockMs += 5;
    if (++waits == 12000) display.plain.push_back('k');
  };
  core::systemAvailable();
  EXPECT_EQ(0, modemInits) << "the rings ran out before their time";
  EXPECT_EQ('k', terminal::getChar());
}

TEST_F(ConsoleTest, SystemAvailableWithoutAKeyboardAnswersAgainAtOnce) {
  terminal::carrier::state().haveCarrier = false;
  display.keyboard = false;
  core::systemAvailable();
  EXPECT_EQ(1, modemInits);
  // The clock has not moved, so the call returned without waiting at all.
  EXPECT_EQ(0, clockMs) << "it rang for nobody";
}

TEST_F(ConsoleTest, DialOutTerminal) {
  line.carrier = false;
  terminal::carrier::state().haveCarrier = false;
  core::cfg().dialInit = "ATZ";
  terminal::modem::state().baudIndex = 2;
  core::cfg().initBaud = 2;
  // The literal is split because a hex escape takes in every hex digit after it: "\x027" would be
  // one character, not Ctrl-B and 7. 7 is outside the offered 0 to 4, so it is refused.
  typeAtConsole("\x02" "7");   // Ctrl-B 7: the speed stays
  typeAtConsole("\x02" "1");   // Ctrl-B 1: 1200
  typeAtConsole("AT\x04\r");   // Ctrl-D is not sent
  typed.push_back("");
  typed.push_back("");
  typed.push_back("");
  typed.push_back("");
  typed.push_back("");
  typed.push_back("");
  typed.push_back("");
  // Text from the line, placed behind seven empty entries so that the console keys get their waits
  // first, yet early enough to be shown before Ctrl-Q ends the terminal.
  typed.push_back("OK\r\nfine");
  typed.push_back("");
  typed.push_back("");
  typed.push_back("");
  typed.push_back("");
  typed.push_back("");
  typed.push_back("");
  typeAtConsole("\x11");
  core::dialOutTerminal();
  // The configured string has no carriage return of its own; the terminal adds it when sending.
  EXPECT_NE(std::string::npos, line.sent.find("ATZ\r"));
  EXPECT_NE(std::string::npos, line.sent.find("AT\r"));
  EXPECT_EQ(std::string::npos, line.sent.find('\x04'));
  // Index 1 is the 1200 chosen with the second Ctrl-B. It replaced the starting index 2, and the
  // refused 7 left no trace.
  EXPECT_EQ(1, terminal::modem::state().baudIndex);
  std::string screen = screenText();
  EXPECT_NE(std::string::npos, screen.find("New baud rate [0-4]:"));
  EXPECT_NE(std::string::npos, screen.find("OK\nfine")) << screen;
  // Output must not stay forced to the modem once the terminal has ended.
  EXPECT_FALSE(terminal::output::state().forceModemOut);
  EXPECT_GE(modemInits, 1);
}

}  // namespace
