// Message entry and the line editor as a caller on the modem meets them,
// over a scratch installation configured from the demo CONFIG.VEL: the
// stored bytes of a message, mail to the sysop and to unknown users, the
// editor's keys (wrap, tabs, Ctrl-Z, the overflow), the Entry command menu
// (abort and old message, continue, find and replace, word count), the
// moderation marks and the edit of a text file.
#include "messaging/entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "board/command_hooks.h"
#include "board/configure.h"
#include "base/syslog.h"
#include "base/system.h"
#include "messages/msg_file.h"
#include "base/name_hash.h"
#include "rooms/halls.h"
#include "rooms/room_record.h"
#include "tests/demo_board.h"
#include "tests/scratch_dir.h"
#include "tests/terminal_fakes.h"
#include "users/call_vars.h"
#include "login/login.h"
#include "users/state.h"
#include "users/user_log.h"

namespace {

namespace fs = std::filesystem;
using namespace messages;

// Fixed clock reading handed out through seams.now, so that the D field of a stored message is
// known in advance and whole records can be compared byte for byte.
constexpr int32_t kNow = 700000000;

// Fixture that plays the caller: keystrokes are queued in `typed`, what the board sends back is
// collected in line.sent, and the result is checked in MSG.DAT and in the module state. That state
// is global, so it is reset both before and after a test.
class EntryTest : public qtest::TerminalTest {
 protected:
  // The order matters. The demo files must be in place before the board is configured from them,
  // and the timeouts are set after configuring so that they hold for the test. The help hook comes
  // after installEntryHooks() and records names instead of showing text, which lets a test check
  // which help was asked for.
  void SetUp() override {
    TerminalTest::SetUp();
    qtest::copyDemoInstallation(dir);
    resetModules();
    qtest::configureDemoBoard(dir);
    core::cfg().unlogTimeout = 30;
    core::cfg().timeout = 30;
    users::installLoginSeams();
    core::installEntryHooks();
    users::setGuestDefaults();
    users::initUserRooms();
    users::state().curUser.lastVisit.fill(core::cfg().newestMsg);
    messages::state().seams.now = [] { return kNow; };
    entry::hooks().helpFile = [this](const char* name) { helpShown.push_back(name); };
  }
  // The data files are closed while the module state describing them still exists; only then is
  // that state reset. The hooks set by the tests capture the fixture or locals of the test body,
  // so they must not be called once the test is over.
  void TearDown() override {
    core::closeDataFiles();
    resetModules();
    core::setConsoleSink(nullptr);
    TerminalTest::TearDown();
  }
  static void resetModules() { qtest::resetBoardModules(); }

  // Appends to the queue and does not replace it, so pieces left over from one step would be taken
  // by the next prompt. A piece is a C string and ends at its first NUL; Enter has to be written
  // out as \r.
  void answer(std::initializer_list<const char*> pieces) {
    for (const char* p : pieces) typed.push_back(p);
  }

  // A new user through the login dialogue; he stays logged in.
  void registerUser(const char* initials, const char* name) {
    // All four answers are queued before login() because the whole dialogue runs inside that one
    // call. `name` must bring its own \r, while the Y keys need none. Every user gets the same
    // password, so the initials tell the callers apart.
    answer({"Y", "Y", name, "Y"});
    users::login(initials, "secret1");
    ASSERT_TRUE(users::loggedIn()) << line.sent;
  }
  // Ending the session leaves the line as after a hang-up. Carrier is put back in both the fake
  // line and the terminal's own state, so that the next registerUser() finds a connected caller.
  void logOut() {
    users::terminate(false, 0);
    line.carrier = true;
    terminal::carrier::state().haveCarrier = true;
    terminal::carrier::state().justLostCarrier = false;
  }

  // The bytes MSG.DAT holds from `at` on.
  std::string stored(uint32_t at, size_t n) {
    // `n` may reach past the end of the file, as substr() then returns what is there; storedText()
    // relies on this with its 9000. `at` may not: the -1 of a failed enter(), cast to uint32_t,
    // would make substr() throw, which is why tests assert at >= 0 first.
    std::string all = dir.readText("msgs/MSG.DAT");
    return all.substr(at, n);
  }
  // Enters a message with the modes set; returns where it was written, or
  // -1 when nothing was stored.
  int64_t enter(std::initializer_list<const char*> pieces) {
    // The write position is read before the entry because storing moves it on. Clearing line.sent
    // limits later searches to this one entry. The EXPECT_EQ ties the return value to the message
    // number: true must go with a step of exactly one.
    answer(pieces);
    line.sent.clear();
    uint32_t at = core::cfg().writeLoc;
    uint32_t newest = core::cfg().newestMsg;
    bool ok = enterMessage();
    EXPECT_EQ(ok, core::cfg().newestMsg == newest + 1);
    return ok ? int64_t(at) : -1;
  }
  std::string lastText() { return messages::state().curMsg.text; }
  // The text of the message stored last, read back from the file.
  std::string storedText(int64_t at) {
    // Every value ends with a NUL and no field letter is M: the first NUL
    // followed by M is the text marker.
    std::string bytes = stored(uint32_t(at), 9000);
    // The length 2 is needed, since a plain "\0M" would end at its NUL and give an empty string. A
    // moderation mark, X followed by the value M, does not match because its M comes after X and
    // not after a NUL.
    size_t start = bytes.find(std::string("\0M", 2)) + 2;
    return bytes.substr(start, bytes.find('\0', start) - start);
  }

  ScratchDir dir;
  std::vector<std::string> helpShown;
};

// Keeps the terminating NUL in the result, so N("Bob") is 4 bytes. Searching for "T" + N("Bob")
// therefore matches the complete value and not the beginning of a longer name.
const std::string N(const char* s) { return std::string(s, std::strlen(s) + 1); }

TEST_F(EntryTest, LobbyMessageIsStoredWithItsExactBytes) {
  registerUser("ab", "Alice\r");
  const std::string number = std::to_string(core::cfg().newestMsg + 1);
  // The usual shape of an entry: a line of text, an empty line that ends the text, and S at the
  // menu. The empty line itself is not stored, and the \r of the text line becomes \n.
  int64_t at = enter({"Hello board\r", "\r", "S"});
  ASSERT_GE(at, 0) << line.sent;
  // The prefix contains NULs and so needs its explicit length of 3. After it come the number
  // without a field letter, then A, D, R and M in this order, each value closed by a NUL. An added
  // or reordered field breaks the comparison.
  std::string want = std::string("\xFF\x00\x00", 3) + N(number.c_str()) + "A" + N("Alice") + "D" +
                     N(std::to_string(kNow).c_str()) + "R" + N("Lobby") + "M" + N("Hello board\n");
  EXPECT_EQ(want, stored(uint32_t(at), want.size()));
  EXPECT_NE(line.sent.find(" Please enter message.  Use an empty line to end."), std::string::npos);
  EXPECT_NE(line.sent.find("Entry command:"), std::string::npos);
  EXPECT_EQ(std::vector<std::string>{"entry"}, helpShown);
  EXPECT_EQ(1, entry::state().roomEntries[0]);
  EXPECT_EQ(1, users::session::state().msgsEntered);
}

TEST_F(EntryTest, GuestMailGoesToSysopWithoutAnAuthorField) {
  // Nobody is logged in here, so the guest defaults from SetUp() apply. A guest is not asked for a
  // recipient, which is why the first piece is already the text.
  entry::state().mailMode = true;
  int64_t at = enter({"Please let me in\r", "\r", "S"});
  ASSERT_GE(at, 0) << line.sent;
  EXPECT_NE(line.sent.find(" Private mail to 'Sysop'"), std::string::npos);
  const std::string number = std::to_string(core::cfg().newestMsg);
  std::string want = std::string("\xFF\x00\x00", 3) + N(number.c_str()) + "D" +
                     N(std::to_string(kNow).c_str()) + "R" + N("Lobby") + "T" + N("Sysop") + "M" +
                     N("Please let me in\n");
  EXPECT_EQ(want, stored(uint32_t(at), want.size()));
  // The message table in memory must agree with the file. The recipient is kept there as a hash of
  // the name, and msgIndex() turns the message number into the slot.
  const MsgTabEntry& e = messages::state().msgTab[size_t(msgIndex(core::cfg().newestMsg))];
  EXPECT_TRUE(e.flags & MT_MAIL);
  EXPECT_EQ(nameHash("Sysop"), e.addressHash);
  EXPECT_TRUE(lastText().empty() || messages::state().curMsg.to.empty()) << "T cleared on the way out";
}

TEST_F(EntryTest, MailToSysopUserAndUnknownName) {
  registerUser("bo", "Bob\r");
  logOut();
  registerUser("ab", "Alice\r");
  // Set once for all the entries below: enterMessage() leaves mailMode standing, after a refusal
  // as well as after a stored message. The reply test shows replyToMessage() clearing it.
  entry::state().mailMode = true;

  EXPECT_EQ(-1, enter({"Nobody\r"}));
  EXPECT_NE(line.sent.find("No 'Nobody' known"), std::string::npos) << line.sent;
  EXPECT_EQ(-1, enter({"Bob @ Far Away\r"}));
  EXPECT_NE(line.sent.find("Don't know how to reach 'Far Away'."), std::string::npos);
  // The node name has 38 characters. It gets a different refusal from the unknown but shorter 'Far
  // Away', and is echoed in full.
  EXPECT_EQ(-1, enter({"Bob@ a node name that is longer than thirty\r"}));
  EXPECT_NE(line.sent.find("No node a node name that is longer than thirty."),
            std::string::npos);
  EXPECT_EQ(-1, enter({"\r"})) << "an empty recipient stops";

  int64_t at = enter({"sysop\r", "for the sysop\r", "\r", "S"});
  ASSERT_GE(at, 0);
  // The recipient is stored as typed, in small letters, whereas guest mail carries the board's own
  // 'Sysop'.
  EXPECT_NE(stored(uint32_t(at), 200).find("T" + N("sysop")), std::string::npos);

  // 'bob' must find the user registered as 'Bob'. The new mail flag is then checked in the record
  // read back through findUserRecord(), as Bob is not logged in.
  ASSERT_GE(enter({"bob\r", "hi Bob\r", "\r", "S"}), 0);
  users::LogRecord bob;
  ASSERT_GE(users::findUserRecord("Bob", bob), 0);
  EXPECT_TRUE(bob.roomVisit[0].hasMail) << "Bob is told of new mail in Lobby";
  EXPECT_EQ(0, entry::state().roomEntries[1]);
}

TEST_F(EntryTest, RecipientAndNodeAreTrimmedAndPassedOn) {
  registerUser("ab", "Alice\r");
  entry::state().mailMode = true;
  std::string seenName, seenNode;
  // Stands in for mail routing. No Carol is registered, so the entry goes on only because the hook
  // returns true, and the hook itself fills curMsg.to, from which the T field comes.
  entry::hooks().processMail = [&](std::string& r, std::string& n, std::string&) {
    seenName = r;
    seenNode = n;
    messages::state().curMsg.to = r;
    return true;
  };
  // The input is split at the @ and blanks are trimmed on both sides of each part; the blank
  // inside 'Far Away' stays.
  int64_t at = enter({"  Carol  @  Far Away \r", "over there\r", "\r", "S"});
  ASSERT_GE(at, 0);
  EXPECT_EQ("Carol", seenName);
  EXPECT_EQ("Far Away", seenNode);
  std::string bytes = stored(uint32_t(at), 200);
  EXPECT_NE(bytes.find("T" + N("Carol") + "Z" + N("Far Away")), std::string::npos);
  EXPECT_TRUE(messages::state().msgTab[size_t(msgIndex(core::cfg().newestMsg))].flags2 & MT_NETMAIL);
}

TEST_F(EntryTest, GroupOnlyMessageNamesAGroupOfTheUser) {
  registerUser("ab", "Alice\r");
  entry::state().groupMode = true;
  EXPECT_EQ(-1, enter({"Reserved\r"})) << "not a member";
  EXPECT_NE(line.sent.find("No such group."), std::string::npos);
  // Set afresh, so that this attempt does not depend on what the refused one did to the flag.
  entry::state().groupMode = true;
  // Two small letters are enough to pick the group, but the full name 'Null' is what gets stored
  // and shown.
  int64_t at = enter({"nu\r", "members only\r", "\r", "S"});
  ASSERT_GE(at, 0) << line.sent;
  EXPECT_NE(stored(uint32_t(at), 200).find("G" + N("Null")), std::string::npos);
  EXPECT_NE(line.sent.find(" (Null Only)"), std::string::npos) << "the entry header";
  EXPECT_FALSE(entry::state().groupMode);
  EXPECT_TRUE(messages::state().curMsg.group.empty());
}

TEST_F(EntryTest, ReplyGoesToTheAuthorWithTheReference) {
  registerUser("bo", "Bob\r");
  logOut();
  registerUser("ab", "Alice\r");
  MessageRecord& m = messages::state().curMsg;
  clearMessage(m);
  m.author = "Bob";
  m.number = "17";
  int64_t at = -1;
  answer({"thanks\r", "\r", "S"});
  uint32_t loc = core::cfg().writeLoc;
  ASSERT_TRUE(replyToMessage()) << line.sent;
  at = loc;
  std::string bytes = stored(uint32_t(at), 200);
  EXPECT_NE(bytes.find("T" + N("Bob") + "I" + N("17")), std::string::npos);
  EXPECT_EQ(0, entry::state().roomEntries[0]) << "replies are not counted";
  EXPECT_FALSE(entry::state().replying);
  EXPECT_FALSE(entry::state().mailMode);
}

TEST_F(EntryTest, AllCapitalsIsStoredInSentenceCase) {
  registerUser("ab", "Alice\r");
  // 20 of the 21 letters are capitals, about 95 percent, so the text is converted. In the second
  // message it is 7 of 17, which leaves NASA and ESA untouched.
  int64_t at = enter({"HELLO THERE. i THINK SO! YES\r", "\r", "S"});
  ASSERT_GE(at, 0);
  EXPECT_EQ("Hello there. I think so! Yes\n", storedText(at));
  at = enter({"NASA and ESA are here\r", "\r", "S"});
  EXPECT_EQ("NASA and ESA are here\n", storedText(at)) << "mixed case is left alone";
}

// The limit is inclusive: 9 of 10 letters counts as capitals, 8 of 10 does not. Digits and
// punctuation are left out of the sum, and a text without letters gives false.
TEST(SentenceCase, NinetyPercentCapitalsIsTheLine) {
  struct Case {
    const char* text;
    bool capitals;
  } cases[] = {
      {"ABCDEFGHIx", true},      // 9 capitals, 1 small
      {"ABCDEFGHxy", false},     // 8 and 2
      {"12345 !!", false},       // no letter
      {"A", true},
      {"\001aABCDEFGHI", true},  // the colour code is no letter
  };
  for (const Case& c : cases) EXPECT_EQ(c.capitals, mostlyCapitals(c.text)) << c.text;

  // A lone i becomes I, but 'iPOD' is a longer word and goes to small letters entirely. The colour
  // code does not use up the start of the sentence, so the W after it stays a capital.
  std::string s = "\001aWHAT? i SAY i. A iPOD i";
  sentenceCase(s);
  EXPECT_EQ("\001aWhat? I say I. A ipod I", s) << "the colour code keeps its case";
}

TEST_F(EntryTest, AbortThenOldMessageRestoresTheText) {
  registerUser("ab", "Alice\r");
  EXPECT_EQ(-1, enter({"first draft\r", "\r", "A", "Y"}));
  EXPECT_TRUE(entry::state().haveAborted);
  entry::state().oldMode = true;
  // Y accepts the old text, and typing resumes on its last line: the \n after 'first draft' is
  // dropped, so ' and more' joins it directly.
  int64_t at = enter({"Y", " and more\r", "\r", "S"});
  ASSERT_GE(at, 0) << line.sent;
  EXPECT_NE(line.sent.find("first draft"), std::string::npos) << "the old text is shown again";
  EXPECT_EQ("first draft and more\n", storedText(at));
  EXPECT_FALSE(entry::state().haveAborted);
  EXPECT_FALSE(entry::state().oldMode);

  // The saved text was used up by the entry above, so a second request finds nothing and returns
  // without reading a key.
  entry::state().oldMode = true;
  EXPECT_EQ(-1, enter({}));
  EXPECT_NE(line.sent.find(" No aborted message"), std::string::npos);
}

TEST_F(EntryTest, EmptyTextsAreNeverStoredAndBlankAbortLeavesAtOnce) {
  registerUser("ab", "Alice\r");
  EXPECT_EQ(-1, enter({"\r", "S"})) << "an empty first line goes to the menu";
  // Text made of blanks alone counts as empty: A leaves without asking for confirmation and
  // nothing is kept for a later old-message entry.
  EXPECT_EQ(-1, enter({"   \r", "\r", "A"}));
  EXPECT_EQ(std::string::npos, line.sent.find("Confirm"));
  EXPECT_FALSE(entry::state().haveAborted);
}

TEST_F(EntryTest, ContinueResumesOnTheLastLine) {
  registerUser("ab", "Alice\r");
  // C takes the final \n off 'abc', so 'def' continues the same line.
  int64_t at = enter({"abc\r", "\r", "C", "def\r", "\r", "S"});
  ASSERT_GE(at, 0);
  EXPECT_EQ("abcdef\n", storedText(at));
}

TEST_F(EntryTest, CtrlZEndsAndSaves) {
  registerUser("ab", "Alice\r");
  // Ctrl-Z works in the middle of a line. It supplies the missing line end and saves straight
  // away, so no \r and no S are queued.
  int64_t at = enter({"quick note\x1a"});
  ASSERT_GE(at, 0);
  EXPECT_EQ("quick note\n", storedText(at));
  EXPECT_NE(line.sent.find(" Saving message"), std::string::npos);
  EXPECT_EQ(std::string::npos, line.sent.find("Entry command:"));
}

TEST_F(EntryTest, WordWrapCarriesTheWordToANewLine) {
  registerUser("ab", "Alice\r");
  users::callVars().termWidth = 20;
  // The text is 5+1+5+1+7 = 19 characters, which already wraps at width 20. The last word is sent
  // again after a line break, while the stored text keeps the blank there and gets no \n.
  int64_t at = enter({"abcde fghij klmnopq\r", "\r", "S"});
  ASSERT_GE(at, 0);
  EXPECT_EQ("abcde fghij klmnopq\n", storedText(at)) << "the wrap is only on the screen";
  EXPECT_NE(line.sent.find("\r\nklmnopq"), std::string::npos) << line.sent;
}

TEST_F(EntryTest, BackspaceOverATabGoesBackToWhereItBegan) {
  registerUser("ab", "Alice\r");
  answer({"ab\t", "\b", "x\r", "\r", "S"});
  std::string sent;
  line.sent.clear();
  uint32_t at = core::cfg().writeLoc;
  ASSERT_TRUE(enterMessage());
  EXPECT_EQ("abx\n", storedText(at));
  // The tab went from column 3 to 9: six erasures take the cursor back.
  size_t tab = line.sent.find("ab      ");
  ASSERT_NE(tab, std::string::npos) << line.sent;
  // Skips the 8 characters of 'ab' and six blanks, then takes six erasures of 3 bytes each plus
  // the 'x' typed next. In the text the tab is a single character, so one backspace removes it.
  std::string after = line.sent.substr(tab + 8, 6 * 3 + 1);
  std::string six;
  for (int i = 0; i < 6; ++i) six += "\b \b";
  EXPECT_EQ(six + "x", after);
}

TEST_F(EntryTest, OverflowBeepsOnceThenReportsTheFullBuffer) {
  registerUser("ab", "Alice\r");
  // With a limit of 200 the text can hold 199 characters, and the test fills exactly that many.
  core::cfg().maxText = 200;
  std::string text;
  while (text.size() < 199) text += "abcd ";
  text.resize(199);
  // The burst runs on past the end, with keys the Entry command menu knows,
  // and more of it comes before the line goes quiet; only the key typed
  // after the pause is the caller's answer to the menu.
  std::string burst = text + "more text. And Save? ";
  answer({burst.c_str(), "Cw\r", "", "S"});
  uint32_t at = core::cfg().writeLoc;
  line.sent.clear();
  ASSERT_TRUE(enterMessage());
  size_t over = line.sent.find(" Buffer overflow.");
  ASSERT_NE(over, std::string::npos);
  // Counts only up to the overflow message: the keys that arrive too late must not each ring the
  // bell.
  EXPECT_EQ(1, std::count(line.sent.begin(), line.sent.begin() + long(over), '\a'));
  size_t menu = line.sent.find("Entry command:", over);
  ASSERT_NE(menu, std::string::npos);
  EXPECT_EQ(line.sent.find("Entry command:", menu + 1), std::string::npos) << line.sent;
  EXPECT_EQ(line.sent.find("Abort"), std::string::npos) << line.sent;
  EXPECT_EQ(line.sent.find("Continue"), std::string::npos) << line.sent;
  // The full buffer has no room for a closing line end, so the stored text is the 199 characters
  // with no \n after them.
  EXPECT_EQ(text, storedText(at));
}

TEST_F(EntryTest, ColourCodesNeedAnsiAndAreStored) {
  registerUser("ab", "Alice\r");
  users::callVars().termAnsi = true;
  // The literals are split because a hex escape takes every hex digit that follows: "\x013b" would
  // not be the byte 1 followed by '3' and 'b'. The invalid code is dropped whole, marker and
  // letter, but the blank before it is stored.
  int64_t at = enter({"\x01" "3bold\x01" "0 plain \x01" "z\r", "\r", "S"});
  ASSERT_GE(at, 0);
  EXPECT_EQ("\x01" "3bold\x01" "0 plain \n", storedText(at));
  EXPECT_NE(line.sent.find('\a'), std::string::npos) << "z is no colour";
  // A backspace takes a colour code whole.
  at = enter({"red\x01" "a\bx\r", "\r", "S"});
  EXPECT_EQ("redx\n", storedText(at));
}

TEST_F(EntryTest, ReplaceTakesTheLastAndFindWalksBackwards) {
  registerUser("ab", "Alice\r");
  // The search ignores case and starts from the end, so 'ONE' is the match replaced. R does not
  // ask before replacing.
  int64_t at = enter({"one two ONE two\r", "\r", "R", "one\r", "three\r", "S"});
  ASSERT_GE(at, 0);
  EXPECT_EQ("one two three two\n", storedText(at));

  // F asks at each match. N refuses the second 'one' and moves back to the first, where Y leads to
  // the prompt for the replacement.
  at = enter({"one two one two\r", "\r", "F", "one\r", "N", "Y", "1\r", "S"});
  ASSERT_GE(at, 0);
  EXPECT_EQ("1 two one two\n", storedText(at));
  EXPECT_NE(line.sent.find("one two >one< two"), std::string::npos) << line.sent;

  // An empty search text is the way out of R: it returns to the menu and changes nothing.
  at = enter({"abc\r", "\r", "R", "xyz\r", "R", "\r", "S"});
  EXPECT_NE(line.sent.find(" Text not found."), std::string::npos);
  EXPECT_EQ("abc\n", storedText(at));
}

TEST_F(EntryTest, ReplacementThatDoesNotFitChangesNothing) {
  std::string buf = "abc def";
  // 'abc ' plus 7 characters makes 11, over the limit of 10, so the buffer must stay as it was.
  // The later try with 5 characters makes 9 and goes through.
  answer({"def\r", "defghij\r"});
  line.sent.clear();
  findReplace(buf, 10, false);
  EXPECT_EQ("abc def", buf);
  EXPECT_NE(line.sent.find(" Buffer overflow."), std::string::npos);
  answer({"def\r", "defgh\r"});
  findReplace(buf, 10, false);
  EXPECT_EQ("abc defgh", buf);
}

TEST_F(EntryTest, WordCountOfTheText) {
  registerUser("ab", "Alice\r");
  // Line ends count as characters: 'one two' and 'three' give 8 + 6 = 14. W returns to the menu,
  // so the entry still has to be ended, here by a confirmed abort.
  enter({"one two\r", "three\r", "\r", "W", "A", "Y"});
  EXPECT_NE(line.sent.find(" 2 lines, 3 words, 14 characters"), std::string::npos) << line.sent;
  struct Case {
    const char* text;
    int lines, words;
  } cases[] = {{"", 0, 0}, {"a  b\n\n", 2, 2}, {"  lead\n", 1, 1}, {"no end", 0, 1}};
  // Lines are counted by their \n, and a word is counted when a blank or line end closes it. Hence
  // 'no end' gives 0 lines and 1 word: 'no' is closed, 'end' is not. Repeated blanks add nothing.
  for (const Case& c : cases) {
    WordCounts w = countWords(c.text);
    EXPECT_EQ(c.lines, w.lines) << c.text;
    EXPECT_EQ(c.words, w.words) << c.text;
  }
}

TEST_F(EntryTest, ModeratedRoomsAndProblemUsersMarkPublicMessages) {
  registerUser("ab", "Alice\r");
  rooms::state().roomBuf.flags |= rooms::roomFlag::kModerated;
  int64_t at = enter({"hold me\r", "\r", "S"});
  EXPECT_NE(stored(uint32_t(at), 100).find("X" + N("M")), std::string::npos);

  // The room is still moderated at this point, so the Y shows that the mark for a problem user
  // takes precedence over the room's M.
  users::callVars().userProblem = true;
  at = enter({"problem\r", "\r", "S"});
  EXPECT_NE(stored(uint32_t(at), 100).find("X" + N("Y")), std::string::npos);
  users::callVars().userProblem = false;

  // In the moderated room a sysop is asked after S whether to release the message, hence the extra
  // Y. With that answer the M mark is left out.
  users::callVars().userSysop = true;
  at = enter({"released\r", "\r", "S", "Y"});
  EXPECT_NE(line.sent.find("Release message"), std::string::npos);
  EXPECT_EQ(std::string::npos, stored(uint32_t(at), 100).find("X" + N("M")));

  // The room flag and the sysop flag are both still set, yet mail gets no X field and no release
  // question, so the keys end with S.
  entry::state().mailMode = true;
  at = enter({"sysop\r", "private\r", "\r", "S"});
  EXPECT_EQ(std::string::npos, stored(uint32_t(at), 100).find(std::string("\0X", 2)))
      << "mail is never held";
}

TEST_F(EntryTest, ExternalEditorRewritesTheText) {
  registerUser("ab", "Alice\r");
  ExternalEditor ed{"vedit", "vedit %f", false};
  // The caller types a capital V, but the hook is asked for 'v'. It returns a pointer to `ed`, so
  // the later change of localOnly takes effect without setting the hook again.
  entry::hooks().findEditor = [&](int key) { return key == 'v' ? &ed : nullptr; };
  std::string seen;
  // The hook receives the command with its %f unexpanded and the work file separately. It reads
  // the text typed so far and overwrites the file, whose new content must replace the message
  // text; the work file is gone afterwards.
  entry::hooks().runEditor = [&](const std::string& command, const std::string& file) {
    EXPECT_EQ("vedit %f", command);
    std::ifstream in(file);
    std::getline(in, seen);
    std::ofstream(file) << "edited outside\n";
  };
  int64_t at = enter({"typed inside\r", "\r", "V", "S"});
  ASSERT_GE(at, 0);
  EXPECT_EQ("typed inside", seen);
  EXPECT_EQ("edited outside\n", storedText(at));
  EXPECT_FALSE(dir.exists("apps/message.apl"));

  // The caller is on the modem, so a local-only editor is refused. The menu stays open and S
  // stores the text as typed.
  ed.localOnly = true;
  at = enter({"typed inside\r", "\r", "V", "S"});
  EXPECT_NE(line.sent.find(" Local editor only!"), std::string::npos);
  EXPECT_EQ("typed inside\n", storedText(at));
  // Without an editor for the key, the menu's help.
  helpShown.clear();
  enter({"x\r", "\r", "Q", "S"});
  EXPECT_EQ((std::vector<std::string>{"entry", "edit"}), helpShown);
}

TEST_F(EntryTest, EntryCommandHelpComesFromTheHelpDirectory) {
  // The board itself sets no help hook: the files of #HELPPATH answer.
  entry::hooks().helpFile = nullptr;
  dir.write("help/edit.hlp", " Entry command keys\n");
  dir.write("help/entry.hlp", " Writing a message\n");
  registerUser("ab", "Alice\r");
  // Both '?' and a key without a command show the list, so it must be found twice.
  int64_t at = enter({"hello\r", "\r", "?", "Q", "S"});
  ASSERT_GE(at, 0);
  EXPECT_EQ("hello\n", storedText(at));
  size_t first = line.sent.find("Entry command keys");
  ASSERT_NE(first, std::string::npos) << line.sent;
  EXPECT_NE(line.sent.find("Entry command keys", first + 1), std::string::npos) << line.sent;
  EXPECT_NE(line.sent.find("Writing a message"), std::string::npos) << line.sent;

  // An expert is told where the list is instead.
  users::callVars().userExpert = true;
  line.sent.clear();
  // For an expert, Q brings only the hint and '?' still brings the list, so the hint has to come
  // first.
  at = enter({"hello\r", "\r", "Q", "?", "S"});
  ASSERT_GE(at, 0);
  first = line.sent.find("'?' for menu.");
  ASSERT_NE(first, std::string::npos) << line.sent;
  EXPECT_LT(first, line.sent.find("Entry command keys"));
}

TEST_F(EntryTest, EditFileContinuesAnExistingFileAndWritesItBack) {
  registerUser("ab", "Alice\r");
  // Reading turns \r\n into \n, and the file is written back that way. The final \n is dropped on
  // loading, so ' more' extends the last line.
  dir.write("notes.txt", "line one\r\nline two\n");
  answer({" more\r", "\r", "S"});
  EXPECT_TRUE(editFile(dir / "notes.txt"));
  EXPECT_EQ("line one\nline two more\n", dir.readText("notes.txt"));

  answer({"brand new\r", "\r", "S"});
  EXPECT_TRUE(editFile(dir / "new.txt"));
  EXPECT_EQ("brand new\n", dir.readText("new.txt"));

  // Saving an empty text returns false and does not create the file.
  answer({"\r", "S"});
  EXPECT_FALSE(editFile(dir / "blank.txt"));
  EXPECT_FALSE(dir.exists("blank.txt"));

  // No answers are queued: the size is refused before the editor reads a key.
  dir.write("big.txt", std::string(60000, 'x'));
  line.sent.clear();
  EXPECT_FALSE(editFile(dir / "big.txt"));
  EXPECT_NE(line.sent.find("is too large to edit."), std::string::npos);
}

TEST_F(EntryTest, LostCarrierLeavesTheEditorWithNothingStored) {
  registerUser("ab", "Alice\r");
  const uint32_t newest = core::cfg().newestMsg;
  answer({"half a line"});
  // Replaces the fixture's way of feeding keys: each wait delivers one queued piece, and once the
  // queue is empty the carrier drops. The editor thus loses the caller in the middle of a line.
  terminal::input::hooks().wait = [this](int) {
    if (!typed.empty()) {
      for (char c : typed.front()) line.rx.push_back(uint8_t(c));
      typed.pop_front();
    } else {
      line.carrier = false;
    }
  };
  EXPECT_FALSE(enterMessage());
  EXPECT_EQ(newest, core::cfg().newestMsg);
}

}  // namespace

namespace {

// The Enter menu's hook ends every mode with its entry: a file-linked mode
// left standing made the reader's next reply ask for a file.
TEST_F(EntryTest, FileLinkedModeDoesNotLeakIntoTheNextReply) {
  // Bob must exist as a user, because the reply at the end is mail addressed to him.
  registerUser("bo", "Bob\r");
  logOut();
  registerUser("ab", "Alice\r");
  // SetUp() installs only the entry hooks. The leftover mode can show up only through the Enter
  // menu's hook, so the command hooks are added here and cleared again after the one call.
  core::installCommandHooks();
  core::cmd::EntryModes modes;
  modes.fileMode = true;
  answer({"\r"});   // no file name: nothing is stored
  core::cmd::hooks().enterMessage(modes);
  core::cmd::hooks() = {};
  EXPECT_FALSE(entry::state().fileMode || entry::state().mailMode || entry::state().groupMode ||
               entry::state().oldMode);

  MessageRecord& m = messages::state().curMsg;
  clearMessage(m);
  m.author = "Bob";
  m.number = "17";
  answer({"thanks\r", "\r", "S"});
  // Drops the output of the file-linked entry; otherwise its own prompt could be mistaken for one
  // from the reply in the search for 'file' below.
  line.sent.clear();
  ASSERT_TRUE(replyToMessage()) << line.sent;
  EXPECT_EQ(std::string::npos, line.sent.find("file")) << line.sent;
}

}  // namespace
