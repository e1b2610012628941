// The input layer: getChar's filter, echo, carrier loss, idle work and
// time-outs, and the prompts, driven through a fake line and keyboard.
#include "terminal/input.h"

#include "base/switches.h"
#include "base/system.h"
#include "tests/terminal_fakes.h"

namespace {

using namespace terminal;
using qtest::TerminalTest;
using qtest::trimmed;

// Shared byte sequences for comparing what was sent: the bell, and the backspace, blank, backspace
// that wipes one character and leaves the cursor on its place.
class InputTest : public TerminalTest {
 protected:
  std::string bell = "\x07";
  std::string erase = "\b \b";
};

// Enter (0x0D) becomes the newline 0x0A, DEL becomes backspace, and 0x0F and 0x13 become the
// letters N and P. A result of 0 means that the byte is not delivered as a character. SetUp runs
// again for each row so that one case leaves nothing behind for the next.
TEST_F(InputTest, TypedCharactersAreFiltered) {
  struct Case {
    uint8_t in;
    int out;
  } cases[] = {{0x7F, 0x08}, {0x0D, 0x0A}, {0x0A, 0}, {0x07, 0}, {0x02, 0}, {0x0F, 'N'},
               {0x13, 'P'},  {0x01, 0x01}, {0x09, 0x09}, {0x1B, 0x1B}, {0x1A, 0x1A}, {'a', 'a'},
               {'~', '~'},   {0xE9, 0xE9}, {0xFF, 0}};
  for (const Case& c : cases) {
    SetUp();
    line.rx.push_back(c.in);
    EXPECT_EQ(getChar(), c.out) << int(c.in);
  }
  EXPECT_EQ(inputXlat[0x0D], 0x0A);
}

// Outside the main prompt both keys go back to the line. At the main prompt 'p' and code 1 are
// still returned to the reader but not echoed, so of three keys just 'q' is sent.
TEST_F(InputTest, KeysAreEchoedExceptColourCodesAndPauseAtTheMainPrompt) {
  typeKeys("ab");
  EXPECT_EQ(getChar(), 'a');
  EXPECT_EQ(getChar(), 'b');
  EXPECT_EQ(line.sent, "ab");
  EXPECT_EQ(trimmed(rowText(0)), "ab");

  SetUp();
  input::state().promptState = PROMPT_MAIN;
  typeKeys("p\x01q");
  EXPECT_EQ(getChar(), 'p');
  EXPECT_EQ(getChar(), 1);
  EXPECT_EQ(getChar(), 'q');
  EXPECT_EQ(line.sent, "q");
}

TEST_F(InputTest, ConsoleKeysAreTakenAndCallerBytesOnlyWhenTheCallRunsOnTheModem) {
  console.keys.push_back('k');
  EXPECT_EQ(getChar(), 'k');
  EXPECT_TRUE(keyWaiting() == false);

  // A caller's byte that arrives while the call runs on the console is
  // read and dropped; the wait goes on.
  SetUp();
  output::state().whichIO = IO_CONSOLE;
  line.rx.push_back('x');
  EXPECT_FALSE(keyWaiting());
  // The wait hook supplies the console key. It is reached because the caller's 'x' does not
  // satisfy getChar, although that byte is taken off the line and counted in charsReceived.
  input::hooks().wait = [this](int) { console.keys.push_back('c'); };
  EXPECT_EQ(getChar(), 'c');
  EXPECT_TRUE(line.rx.empty());
  EXPECT_EQ(carrier::state().charsReceived, 1u);
}

// A return of 0 is how callers learn of the loss, and output is stopped as well. The byte queued
// afterwards is not delivered either, and waits stays 0 because getChar gives up before it would
// wait.
TEST_F(InputTest, LostCarrierMakesGetCharReturnZeroAtOnce) {
  line.carrier = false;
  EXPECT_EQ(getChar(), 0);
  EXPECT_TRUE(carrier::state().justLostCarrier);
  EXPECT_EQ(output::state().outputState, OUT_STOP);
  line.rx.push_back('a');
  EXPECT_EQ(getChar(), 0);
  EXPECT_EQ(waits, 0);
}

// The limit is 300 seconds, so the warning is due at 270. The checks allow a window of two
// seconds, as the fake clock moves in steps. With no key typed, getChar ends with 0 after it has
// dropped the line.
TEST_F(InputTest, IdleCallerGetsTheWarningThenTheSleepBlurbAndIsHungUp) {
  int32_t start = now;
  std::vector<int32_t> at;
  input::hooks().showBlurb = [&](const char* name) {
    blurbs.push_back(name);
    at.push_back(now - start);
  };
  EXPECT_EQ(getChar(), 0);
  ASSERT_EQ(blurbs, (std::vector<std::string>{"sleepy", "sleep"}));
  EXPECT_GE(at[0], 270);   // #UNLOGTIMEOUT 5 minutes, warned 30 seconds before
  EXPECT_LT(at[0], 272);
  EXPECT_GE(at[1], 300);
  EXPECT_LT(at[1], 302);
  EXPECT_EQ(line.dtrDrops, 1);
  EXPECT_FALSE(carrier::state().haveCarrier);
}

// A logged-in user has ten minutes: 540 seconds pass, 600 do not. Without a loggedIn hook the
// five-minute limit applies. Input from the console does not time out, even after 500 minutes.
TEST_F(InputTest, TimeOutsFollowTheLoginAndTheDevice) {
  input::hooks().loggedIn = [] { return true; };
  EXPECT_FALSE(timedOut(now - 9 * 60));
  EXPECT_TRUE(timedOut(now - 10 * 60));
  input::hooks().loggedIn = nullptr;
  EXPECT_TRUE(timedOut(now - 5 * 60));
  output::state().whichIO = IO_CONSOLE;
  EXPECT_FALSE(timedOut(now - 500 * 60));

  // In door mode a time-out ends the program instead of hanging up.
  SetUp();
  core::startupOptions().doorMode = true;
  EXPECT_EQ(getChar(), 0);
  // The startup options are shared by the whole program, so the flag is cleared as soon as getChar
  // has returned.
  core::startupOptions().doorMode = false;
  EXPECT_EQ(core::state().exitRequest, 1);
  EXPECT_EQ(line.dtrDrops, 0);
  EXPECT_EQ(blurbs.back(), "sleep");
}

TEST_F(InputTest, IdleBoardRunsCronAndConsoleRequestsEndTheWait) {
  carrier::state().haveCarrier = false;
  line.carrier = false;
  input::state().promptState = PROMPT_MAIN;
  // The value is in minutes: cron work is due after 120 seconds without a call. The hook returns
  // true, and getChar then gives up the wait with 0.
  core::cfg().idleWait = 2;
  int32_t start = now, ranAt = 0;
  input::hooks().runCronEvents = [&] {
    ranAt = now - start;
    return true;
  };
  EXPECT_EQ(getChar(), 0);
  EXPECT_GE(ranAt, 120);
  EXPECT_LT(ranAt, 122);

  SetUp();
  input::state().sysopFnRequest = true;
  EXPECT_EQ(getChar(), 0);
  EXPECT_LE(waits, 2);
}

TEST_F(InputTest, AConsoleWithoutKeyboardAnswersPausesAndPromptsAtOnce) {
  // Nobody is on the line and no key can come at the console: a pause, a
  // question and a line go on as with Enter, without a wait.
  carrier::state().haveCarrier = false;
  carrier::state().onConsole = true;
  output::state().whichIO = IO_CONSOLE;
  line.carrier = false;
  console.keyboard = false;
  EXPECT_EQ(getChar(), '\n');
  EXPECT_EQ(askYesNo("Go on", 1), 1);
  EXPECT_EQ(askString("name", 30, false, true, "", false), "");
  EXPECT_EQ(waits, 0);

  // The main prompt still waits, for the line and the events.
  input::state().promptState = PROMPT_MAIN;
  input::hooks().wait = [this](int) {
    if (++waits == 3) input::state().sysopFnRequest = true;
  };
  EXPECT_EQ(getChar(), 0);
  EXPECT_GE(waits, 3);

  // A caller on the line types as ever.
  SetUp();
  console.keyboard = false;
  typeKeys("y");
  EXPECT_EQ(getChar(), 'y');
}

// A pending chat request is served inside getChar, before the key is returned. Afterwards two line
// breaks and lastPromptText are sent again, so the caller sees what he is being asked, and the 'z'
// is echoed behind it.
TEST_F(InputTest, ChatAtAPromptShowsThePromptAgain) {
  input::state().promptState = PROMPT_LINE;
  input::state().lastPromptText = "Please enter name:";
  input::state().chatRequest = true;
  bool chatted = false;
  input::hooks().chat = [&] { chatted = true; };
  typeKeys("z");
  EXPECT_EQ(getChar(), 'z');
  EXPECT_TRUE(chatted);
  EXPECT_FALSE(input::state().chatRequest);
  EXPECT_EQ(line.sent, "\r\n\r\nPlease enter name: z");
}

TEST_F(InputTest, AskStringEditsTheLineAndUsesTheDefault) {
  // The literal is split after \x7f because a hex escape would otherwise swallow the 'c'. DEL
  // reaches the editor as a backspace: 'b' is wiped and 'c' takes its place.
  typeKeys("ab\x7f" "c\r");
  EXPECT_EQ(askString("name", 30, false, true, "", false), "ac");
  EXPECT_EQ(line.sent, "\r\nPlease enter name: ab" + erase + "c\r\n");
  EXPECT_EQ(input::state().lastPromptText, "Please enter name:");
  EXPECT_EQ(input::state().promptState, PROMPT_NONE);

  SetUp();
  // Enter alone returns the default, which the prompt shows in brackets; the default itself is not
  // echoed.
  typeKeys("\r");
  EXPECT_EQ(askString("room", 30, false, true, "Lobby", false), "Lobby");
  EXPECT_EQ(line.sent, "\r\nPlease enter room [Lobby]: \r\n");

  // Backspace on an empty line: the echoed backspace is undone, and a bell.
  SetUp();
  typeKeys("\b\r");
  EXPECT_EQ(askString("", 30, false, true, "", false), "");
  EXPECT_EQ(line.sent, ": " + erase + " " + bell + "\r\n");

  // Deleting a tab erases back to the tab stop.
  SetUp();
  typeKeys("ab\t\b\r");
  EXPECT_EQ(askString("", 30, false, true, "", false), "ab");
  std::string erased;
  for (int i = 0; i < 8; ++i) erased += erase;
  EXPECT_EQ(line.sent, ": ab    " + erased + "\r\n");
  EXPECT_EQ(output::state().outColumn, 1);
}

TEST_F(InputTest, AskStringLimitsAndFilters) {
  // A limit of 4 holds three characters, one place being kept back. The 'd' is echoed, then
  // answered with a bell and erased, and the same happens to 'e' and 'f'.
  typeKeys("abcdef\r");
  EXPECT_EQ(askString("", 4, false, true, "", false), "abc");
  EXPECT_EQ(line.sent, ": abcd" + bell + erase + "e" + bell + erase + "f" + bell + erase + "\r\n");

  SetUp();
  // With the last argument true, a byte above 0x7F is left out of the answer.
  typeKeys("a\xE9" "b\r");
  EXPECT_EQ(askString("", 10, false, true, "", true), "ab");

  SetUp();
  // With the third argument true, a leading '?' is an answer by itself. The five characters behind
  // it stay queued for the next reader.
  typeKeys("?rest\r");
  EXPECT_EQ(askString("", 10, true, true, "", false), "?");
  EXPECT_EQ(line.rx.size() + typed.size(), 5u);

  // Colour codes are kept only for an ANSI terminal with echo on.
  SetUp();
  users::callVars().termAnsi = true;
  // Without ANSI the code byte brings a bell and is dropped, while the 'c' after it stays as an
  // ordinary letter, as the second half of this check shows.
  typeKeys("\x01" "cx\r");
  EXPECT_EQ(askString("", 10, false, true, "", false), "\x01" "cx");
  SetUp();
  typeKeys("\x01" "cx\r");
  EXPECT_EQ(askString("", 10, false, true, "", false), "cx");
  EXPECT_EQ(line.sent, ": " + bell + "cx\r\n");
}

// When noPwEcho is a digit, the echo counts up from it: abcd shows 0123, the backspace removes the
// 3, and 'e' shows 3 again. Starting from '8', three characters show 890, since the count wraps
// from 9 to 0.
TEST_F(InputTest, PasswordEchoOfADigitCountsThePosition) {
  core::cfg().noPwEcho = '0';
  typeKeys("abcd\be\r");
  EXPECT_EQ(askString("password", 20, false, false, "", false), "abce");
  EXPECT_EQ(line.sent, "\r\nPlease enter password: 0123" + erase + "3\r\n");
  EXPECT_EQ(trimmed(rowText(1)), "Please enter password: 0123");
  // The mask must be off again on return, or later output would be masked too.
  EXPECT_EQ(output::state().echoChar, 0);

  SetUp();
  core::cfg().noPwEcho = '8';
  typeKeys("abc\r");
  askString("password", 20, false, false, "", false);
  EXPECT_EQ(line.sent, "\r\nPlease enter password: 890\r\n");
}

TEST_F(InputTest, PasswordEchoRules) {
  // #NOPWECHO 0: the caller sees what he types, the local screen does not.
  typeKeys("pw\r");
  EXPECT_EQ(askString("password", 20, false, false, "", false), "pw");
  EXPECT_EQ(line.sent, "\r\nPlease enter password: pw\r\n");
  EXPECT_EQ(trimmed(rowText(1)), "Please enter password:");

  // ... and at the console it is the console that sees it.
  SetUp();
  output::state().whichIO = IO_CONSOLE;
  carrier::state().haveCarrier = false;
  carrier::state().onConsole = true;
  console.keys = {'p', 'w', '\r'};
  EXPECT_EQ(askString("password", 20, false, false, "", false), "pw");
  EXPECT_EQ(trimmed(rowText(1)), "Please enter password: pw");
  EXPECT_EQ(line.sent, "");

  // #NOPWECHO 1: nothing at all.
  SetUp();
  core::cfg().noPwEcho = 1;
  // Two backspaces empty the field, so 'r' alone remains. With no echo, askString does not send
  // the closing line break either; the caller of askString has to do that with endHiddenLine.
  typeKeys("pw\b\br\r");
  EXPECT_EQ(askString("password", 20, false, false, "", false), "r");
  EXPECT_EQ(line.sent, "\r\nPlease enter password: ");
  endHiddenLine();
  EXPECT_EQ(line.sent, "\r\nPlease enter password: \r\n");
}

// A limit of 2 holds one character, so after 'a' each 'x' is an overflow. Fifteen are tolerated
// and the sixteenth drops the line. The answer is "a" in both cases.
TEST_F(InputTest, CallerWhoKeepsOverflowingTheFieldIsHungUp) {
  struct Case {
    int overflows;
    bool hungUp;
  } cases[] = {{15, false}, {16, true}};
  for (const Case& c : cases) {
    SetUp();
    typeKeys("a" + std::string(size_t(c.overflows), 'x') + "\r");
    EXPECT_EQ(askString("", 2, false, true, "", false), "a");
    EXPECT_EQ(line.dtrDrops, c.hungUp ? 1 : 0) << c.overflows;
  }
  // The sysop at the console is never hung up.
  SetUp();
  carrier::state().onConsole = true;
  typeKeys("a" + std::string(20, 'x') + "\r");
  askString("", 2, false, true, "", false);
  EXPECT_EQ(line.dtrDrops, 0);
}

// A default of -1 shows no brackets and stands for no default. An answer out of range brings a
// message naming the limit it broke, then the prompt again.
TEST_F(InputTest, AskNumberKeepsAskingUntilTheValueIsInRange) {
  typeKeys("5\r12\r");
  EXPECT_EQ(askNumber("count", 10, 20, -1), 12);
  EXPECT_EQ(line.sent,
            "\r\nPlease enter count: 5\r\nSorry, must be at least 10 \r\n"
            "Please enter count: 12\r\n");

  SetUp();
  // 99 is above the maximum, 'x' gets the message for the minimum, and the empty line takes the
  // default 7.
  typeKeys("99\rx\r\r");
  EXPECT_EQ(askNumber("count", 1, 50, 7), 7);
  EXPECT_NE(line.sent.find("Please enter count [7]: 99"), std::string::npos);
  EXPECT_NE(line.sent.find("Sorry, must be no more than 50"), std::string::npos);
  EXPECT_NE(line.sent.find("Sorry, must be at least 1"), std::string::npos);

  // A caller who leaves gets the value as it stands.
  SetUp();
  // No Enter follows the 5. The wait runs until the blurb hook drops the carrier, and askNumber
  // returns 5 although the minimum is 10. Code that uses the result must therefore not count on
  // the range after a lost call.
  typeKeys("5");
  input::hooks().showBlurb = [this](const char*) { line.carrier = false; };
  EXPECT_EQ(askNumber("count", 10, 20, -1), 5);
}

// The mode picks the default and whether Abort is offered: 0 and 1 give N and Y without it, 2, 3
// and 4 give A, N and Y with it, and 7 acts like 0. Results are 0 for No, 1 for Yes, 2 for Abort
// and -1 when the carrier is gone. In mode 0 the keys "aq" are ignored, because A is not on offer.
TEST_F(InputTest, AskYesNoModes) {
  struct Case {
    int mode;
    const char* keys;
    int result;
    const char* shown;
  } cases[] = {
      {0, "\r", 0, "(Y/N)[N]: No"},       {1, "\r", 1, "(Y/N)[Y]: Yes"},
      {2, "\r", 2, "(Y/N/A)[A]: Abort"},  {3, "\r", 0, "(Y/N/A)[N]: No"},
      {4, "\r", 1, "(Y/N/A)[Y]: Yes"},    {0, "aqy", 1, "(Y/N)[N]: Yes"},
      {3, "a", 2, "(Y/N/A)[N]: Abort"},   {7, "\r", 0, "(Y/N)[N]: No"},
      {1, "n", 0, "(Y/N)[Y]: No"},
  };
  for (const Case& c : cases) {
    SetUp();
    typeKeys(c.keys);
    EXPECT_EQ(askYesNo("Save", c.mode), c.result) << c.mode << c.keys;
    EXPECT_EQ(line.sent, std::string("\r\nSave? ") + c.shown + "\r\n") << c.mode << c.keys;
    EXPECT_EQ(output::state().outputState, OUT_NORMAL);
  }
  SetUp();
  line.carrier = false;
  EXPECT_EQ(askYesNo("Save", 0), -1);
}

// Blanks at both ends go, the tab included, and a run of blanks inside shrinks to one.
TEST_F(InputTest, AskCleanStringTidiesBlanks) {
  typeKeys("  two   words \t\r");
  EXPECT_EQ(askCleanString("topic", 40, true), "two words");
}

// A caller whose keys come every 20 seconds: when do the time-out and the
// limit before a login end his call?
class IdleKeysTest : public InputTest {
 protected:
  // One key every 20 seconds, then silence; the prompt read runs until
  // the call ends. The seconds from the start to the hang-up.
  int32_t hangUpAfter(const std::string& keys, bool yesNo = false) {
    for (char k : keys) {
      for (int i = 0; i < 19; ++i) typed.push_back("");
      typed.push_back(std::string(1, k));
    }
    const int32_t start = now;
    if (yesNo) askYesNo("Sure", 0);
    else askString("text", 200, false, true, "", true);
    EXPECT_EQ(blurbs.back(), "sleep");
    return now - start;
  }
};

TEST_F(IdleKeysTest, KeysThatChangeNothingDoNotHoldTheLine) {
  // Logged in (#TIMEOUT 10 minutes), so that the limit before a login
  // stays out of it.
  input::hooks().loggedIn = [] { return true; };
  struct Case {
    const char* what;
    std::string keys;
    bool yesNo;
  } cases[] = {
      {"backspace on the empty field", std::string(40, '\b'), false},
      {"a code the filter drops", std::string(40, '\x07'), false},
      {"a key printableOnly refuses", std::string(40, '\x1b'), false},
      {"a key the yes/no prompt ignores", std::string(40, 'x'), true},
  };
  for (const Case& c : cases) {
    SetUp();
    input::hooks().loggedIn = [] { return true; };
    int32_t after = hangUpAfter(c.keys, c.yesNo);
    EXPECT_GE(after, 600) << c.what;
    EXPECT_LE(after, 602) << c.what;
  }
  // Keys that do something restart it: 40 of them are 800 seconds, then
  // ten minutes of silence.
  SetUp();
  input::hooks().loggedIn = [] { return true; };
  EXPECT_GE(hangUpAfter(std::string(40, 'a')), 800 + 600);
  // A character typed and taken back each changes the field.
  SetUp();
  input::hooks().loggedIn = [] { return true; };
  EXPECT_GE(hangUpAfter("a\ba\ba\ba\ba\ba\ba\ba\ba\ba\ba\ba\b" + std::string(16, 'a')), 800 + 600);
}

TEST_F(IdleKeysTest, TheTimeBeforeALoginIsLimitedHoweverBusyTheCaller) {
  core::loginLimits().unlogLimit = 120;
  core::cfg().unlogTimeout = 5;
  typeKeys(std::string(100, 'a'));   // a key at every wait: never idle
  const int32_t start = now;
  askString("initials", 200, false, true, "", true);
  EXPECT_GE(now - start, 119);
  EXPECT_LE(now - start, 121);
  EXPECT_NE(line.sent.find("Please log in within 30 seconds, or the board will hang up."),
            std::string::npos);
  EXPECT_NE(line.sent.find("Time for a login is up: the board is hanging up."), std::string::npos);
  EXPECT_TRUE(blurbs.empty()) << "the idle blurbs are not his";
  EXPECT_EQ(line.dtrDrops, 1);

  // A logged-in caller has no such limit; once he has logged out on line
  // the limit counts from then.
  SetUp();
  core::loginLimits().unlogLimit = 120;
  bool in = true;
  input::hooks().loggedIn = [&] { return in; };
  typeKeys(std::string(200, 'a'));
  for (int i = 0; i < 150; ++i) getChar();
  EXPECT_EQ(line.dtrDrops, 0);
  in = false;
  const int32_t out = now;
  while (carrier::state().haveCarrier && getChar() != 0) {
  }
  EXPECT_GE(now - out, 119);
  EXPECT_LE(now - out, 121);

  // The console is never limited.
  SetUp();
  core::loginLimits().unlogLimit = 120;
  output::state().whichIO = IO_CONSOLE;
  for (int i = 0; i < 200; ++i) console.keys.push_back('k');
  for (int i = 0; i < 200; ++i) {
    input::hooks().wait(1000);
    EXPECT_EQ('k', getChar());
  }
}


}  // namespace
