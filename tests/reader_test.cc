// Reading messages as a caller on the modem meets it, over a scratch
// installation configured from the demo CONFIG.VEL: the three ranges and
// both directions, the headers, the keys during a long message and the pause
// of a full screen, the after-message actions (pull, mark, release, respond,
// save), restricted messages before and after their release, the
// placeholder, overwritten slots and chains of duplicates; and the
// maintenance operations and system notes.
#include "messaging/reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "board/configure.h"
#include "base/datetime.h"
#include "base/syslog.h"
#include "base/system.h"
#include "messaging/maintenance.h"
#include "messages/msg_file.h"
#include "messages/msg_parse.h"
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

// Every message stored in these tests carries this one time, so a test can work out the expected
// date text by giving the same value to formatDate().
constexpr int32_t kWhen = 1700000000;

// Fixture for the whole suite. The modules under test keep their state in globals, so it is reset
// both before and after each test. A typical test stores messages with post(), logs a caller in
// with become(), queues answers in `typed` or a key with keyAtLine(), runs Showmess(), and then
// inspects line.sent and the message table.
class ReaderTest : public qtest::TerminalTest {
 protected:
  // The order matters. The demo files must be in the scratch directory before configureDemoBoard()
  // works on it, and the modules are reset before they are configured. The fixed clock goes in
  // after installReaderSeams(), so it is the last value set.
  void SetUp() override {
    TerminalTest::SetUp();
    qtest::copyDemoInstallation(dir);
    resetModules();
    qtest::configureDemoBoard(dir, true);
    core::cfg().timeout = core::cfg().unlogTimeout = 30;
    users::installLoginSeams();
    installReaderSeams();
    state().seams.now = [] { return kWhen; };
    // Each user gets the first two letters of the name as second argument and "pw" plus the name
    // as third, for example "Alice", "Al", "pwAlice". createUser() leaves the new user in curUser,
    // which is why the visit marks can be zeroed and saved straight after it.
    for (const char* n : {"Alice", "Bob", "Carol", "Pat", "Zed", "Sam"}) {
      ASSERT_EQ(0, users::createUser(n, std::string(n, 0, 2), "pw" + std::string(n)));
      users::state().curUser.lastVisit.fill(0);
      users::saveCurUser();
    }
    // Zed is an aide but not a sysop, Sam is both, and Pat is a problem user. Alice, Bob and Carol
    // keep the rights of an ordinary new user, and the visibility tests depend on these
    // differences.
    edit("Zed", [](users::LogRecord& r) { r.aide = true; });
    edit("Sam", [](users::LogRecord& r) { r.aide = r.sysop = true; });
    edit("Pat", [](users::LogRecord& r) { r.problemUser = true; });
  }
  // The data files and the trap log are closed here because `dir` is destroyed only after
  // TearDown() has run.
  void TearDown() override {
    core::closeDataFiles();
    core::closeTrapFile();
    resetModules();
    core::setConsoleSink(nullptr);
    TerminalTest::TearDown();
  }
  static void resetModules() { qtest::resetBoardModules(); }

  // Changes the stored log record, not the user on line. Call it before become(), which loads
  // curUser from the log; a later edit does not reach the caller already logged in. A failed
  // lookup ends only this helper, not the calling test, because ASSERT_GE returns from the
  // function it stands in.
  template <class F>
  void edit(const std::string& name, F change) {
    users::LogRecord r;
    int slot = users::findUserRecord(name, r);
    ASSERT_GE(slot, 0) << name;
    change(r);
    users::putLog(r, slot);
  }

  // The named user is on line, every room in its first visit with the mark
  // at `seen`.
  void become(const std::string& name, uint32_t seen = 0) {
    // Everything is loaded afresh from the log, so unsaved changes an earlier caller made to
    // curUser are dropped. This lets one test log the same user in repeatedly, with each login
    // starting from the same marks.
    users::State& s = users::state();
    int slot = users::findUserRecord(name, s.curUser);
    ASSERT_GE(slot, 0);
    s.curUserSlot = slot;
    users::CallVars& v = users::callVars();
    v.userAide = s.curUser.aide;
    v.userSysop = s.curUser.sysop;
    v.userLastOld = s.curUser.lastOld;
    v.userExpert = true;
    v.termWidth = 80;
    v.termLinefeeds = true;
    v.termAnsi = false;
    for (auto& rv : s.curUser.roomVisit) rv.visitIndex = 1;
    s.curUser.lastVisit.fill(seen);
    users::session::state().loggedIn = true;
    // Counted after the marks are set, because the numbers of new messages depend on them. A test
    // that changes a visit index afterwards must count again.
    countRoomMessages();
    // Output from storing messages or from an earlier caller is thrown away, so the checks see
    // only what this caller is shown.
    line.sent.clear();
    // The new-user set-up hung up on its callers; this one is on line.
    line.carrier = true;
    terminal::carrier::state().haveCarrier = true;
    terminal::carrier::state().justLostCarrier = false;
  }

  // A message as the editor would store it; its number.
  uint32_t post(int room, const std::string& author, const std::string& text, const std::string& to = "",
                const std::string& restriction = "", const std::string& group = "") {
    // Works in the shared curMsg, so whatever message was held there is lost. Empty arguments
    // leave a message without recipient, restriction or group. The record is appended first and
    // registered second, and the new message is then the newest, which is how its number is found.
    MessageRecord& m = state().curMsg;
    clearMessage(m);
    m.room = uint8_t(room);
    m.author = author;
    m.text = text;
    m.to = to;
    m.restriction = restriction;
    m.group = group;
    appendMessage();
    registerMessage();
    return core::cfg().newestMsg;
  }

  void goRoom(int room) { rooms::getRoom(room); }

  // The texts of the messages shown, in order (texts begin "msg-").
  std::vector<std::string> shownTexts() const {
    // Takes each word that begins with "msg-" up to the next space or line end, so "msg-long w0
    // w1" gives "msg-long". Repeats are kept: a message shown twice appears twice, which several
    // tests rely on. If no separator follows, the word runs to the end of the output.
    std::vector<std::string> out;
    for (size_t p = line.sent.find("msg-"); p != std::string::npos; p = line.sent.find("msg-", p + 1)) {
      if (p > 0 && line.sent[p - 1] == '-') continue;   // the END- of a long text
      size_t e = line.sent.find_first_of(" \r\n", p);
      out.push_back(line.sent.substr(p, e - p));
    }
    return out;
  }

  // The search resumes one character after each hit, so overlapping occurrences would be counted
  // too.
  size_t count(const std::string& what) const {
    size_t n = 0;
    for (size_t p = line.sent.find(what); p != std::string::npos; p = line.sent.find(what, p + 1)) ++n;
    return n;
  }

  // Puts a key on the line when the output reaches its n-th line end.
  void keyAtLine(int n, char key) {
    // The counter is on the heap because the lambda is not mutable and could not change an int
    // captured by value. The key is pushed once, when the count equals n; later lines go past it.
    // A second call replaces the hook and starts again at zero, so call it after any output that
    // should not count.
    auto lines = std::make_shared<int>(0);
    terminal::output::hooks().activity = [this, lines, n, key] {
      if (++*lines == n) line.rx.push_back(uint8_t(key));
    };
  }

  // Gives a reference into the live table, so flags and room are read as they stand at the time of
  // the call. The index is not checked: the number must belong to a message still in the table.
  const MsgTabEntry& entry(uint32_t number) { return state().msgTab[size_t(msgIndex(number))]; }

  // longText("msg-a", 2) gives "msg-a w0 w1 END-msg-a". The end marker shows whether the whole
  // text was output, and the numbered words show how far it got.
  static std::string longText(const std::string& tag, int words) {
    std::string t = tag;
    for (int i = 0; i < words; ++i) t += " w" + std::to_string(i);
    return t + " END-" + tag;
  }

  ScratchDir dir;
};

// If msg-1 has number 10, msg-2 is 11, the mail in the other room 12, msg-3 is 13 and msg-4 is 14.
// The mark is set at 12, so 13 and 14 are new, and 12 itself belongs to a room the walk must skip.
TEST_F(ReaderTest, RangesAndDirectionsWalkTheRoomInTheirOrder) {
  uint32_t first = post(rooms::LOBBY, "Alice", "msg-1");
  post(rooms::LOBBY, "Alice", "msg-2");
  post(rooms::MAILROOM, "Alice", "msg-elsewhere", "Carol");
  uint32_t third = post(rooms::LOBBY, "Carol", "msg-3");
  post(rooms::LOBBY, "Carol", "msg-4");
  ASSERT_EQ(first + 3, third);
  struct Case {
    int mode;
    bool reverse;
    bool lastOld;
    std::vector<std::string> expect;
  } cases[] = {
      {READ_ALL, false, false, {"msg-1", "msg-2", "msg-3", "msg-4"}},
      {READ_ALL, true, false, {"msg-4", "msg-3", "msg-2", "msg-1"}},
      {READ_NEW, false, false, {"msg-3", "msg-4"}},
      // The newest old message first, skipping the mail of another room.
      {READ_NEW, false, true, {"msg-2", "msg-3", "msg-4"}},
      {READ_NEW, true, true, {"msg-4", "msg-3"}},
      {READ_OLD, true, false, {"msg-2", "msg-1"}},
      {READ_OLD, false, false, {"msg-1", "msg-2"}},
  };
  for (const Case& c : cases) {
    // The setting has to be in the log before become(), which copies lastOld from the record into
    // the call variables. It adds msg-2 to the forward reading of new messages only; the reverse
    // reading stays at msg-4 and msg-3.
    edit("Bob", [&](users::LogRecord& r) { r.lastOld = c.lastOld; });
    become("Bob", third - 1);
    Showmess(c.mode, c.reverse, false);
    EXPECT_EQ(c.expect, shownTexts()) << "mode " << c.mode << " reverse " << c.reverse << " lastOld " << c.lastOld;
  }
}

TEST_F(ReaderTest, HeaderShowsDateAuthorRoomAndMailRecipient) {
  post(rooms::LOBBY, "Alice", "msg-public");
  uint32_t mail = post(rooms::MAILROOM, "Alice", "msg-mail", "Bob");
  // The expected date is built with the board's own format and the fixed clock, so the check holds
  // whatever format the demo configuration names.
  std::string date = core::formatDate(79, core::cfg().dateStamp.c_str(), kWhen);
  become("Bob");
  Showmess(READ_ALL, false, false);
  EXPECT_NE(line.sent.find("    " + date + " From Alice\r\n"), std::string::npos) << line.sent;

  goRoom(rooms::MAILROOM);
  line.sent.clear();
  // The first reading sets MT_RECEIVED in the table, but the header on screen was printed without
  // the tag. Only the next reading shows "[received]".
  Showmess(READ_ALL, false, false);
  EXPECT_NE(line.sent.find(date + " From Alice To Bob\r\n"), std::string::npos) << line.sent;
  EXPECT_EQ(std::string::npos, line.sent.find("[received]")) << "marked at the first reading";
  EXPECT_TRUE(entry(mail).flags & MT_RECEIVED);
  line.sent.clear();
  // With the third argument true the header also carries the message number and uses the longer
  // date format vDateStamp. The mail is the newest message, so its number appears on both sides of
  // "of".
  Showmess(READ_ALL, false, true);
  EXPECT_NE(line.sent.find("    # " + std::to_string(mail) + " of " + std::to_string(mail)), std::string::npos);
  EXPECT_NE(line.sent.find(core::formatDate(79, core::cfg().vDateStamp.c_str(), kWhen) +
                           " From Alice To Bob [received]"),
            std::string::npos)
      << line.sent;

  // Carol sees neither the mail nor, in the Lobby, its header.
  become("Carol");
  Showmess(READ_ALL, false, false);
  EXPECT_TRUE(shownTexts().empty()) << line.sent;
}

TEST_F(ReaderTest, MessageReachedThroughADuplicateNamesItsRoom) {
  uint32_t n = post(rooms::LOBBY, "Alice", "msg-base");
  // The duplicate in room 4 holds no text of its own to display; the reader goes back to the base
  // message in the Lobby. Because that room differs from the one being read, the header adds "In
  // Lobby>".
  ASSERT_TRUE(copyMessage(n, 4));
  rooms::roomTab()[4].name = "Side";
  become("Bob");
  goRoom(4);
  rooms::state().roomBuf.name = "Side";
  Showmess(READ_ALL, false, false);
  EXPECT_EQ(std::vector<std::string>{"msg-base"}, shownTexts());
  EXPECT_NE(line.sent.find("From Alice In Lobby>"), std::string::npos) << line.sent;
}

// J and N drop the rest of the text and go on to the next message, while S ends the whole reading.
// The 300 words take about 1400 characters, some 18 lines at width 80, so a key at the fourth line
// end comes long before w290.
TEST_F(ReaderTest, KeysDuringALongMessageJumpSkipAndStop) {
  post(rooms::LOBBY, "Alice", longText("msg-long", 300));
  post(rooms::LOBBY, "Alice", "msg-next");
  post(rooms::LOBBY, "Alice", "msg-last");
  struct Case {
    char key;
    bool restShown;
    std::vector<std::string> expect;
  } cases[] = {
      {'J', false, {"msg-long", "msg-next", "msg-last"}},
      {'N', false, {"msg-long", "msg-next", "msg-last"}},
      {'S', false, {"msg-long"}},
  };
  for (const Case& c : cases) {
    become("Bob");
    keyAtLine(4, c.key);
    Showmess(READ_ALL, false, false);
    EXPECT_EQ(c.expect, shownTexts()) << c.key;
    EXPECT_EQ(c.restShown, line.sent.find("END-msg-long") != std::string::npos) << c.key;
    EXPECT_EQ(std::string::npos, line.sent.find("w290")) << c.key;
  }
  // After a stop the next output flows again.
  EXPECT_EQ(terminal::OUT_NORMAL, terminal::output::state().outputState);
}

// Skipping the rest of a letter with J must not skip its after-message step: new mail to the
// reader still brings the Respond question. The answer is queued beforehand so that the question
// finds input waiting.
TEST_F(ReaderTest, JumpStillLeavesTheAfterMessageQuestion) {
  post(rooms::MAILROOM, "Alice", longText("msg-mail", 300), "Bob");
  become("Bob");
  goRoom(rooms::MAILROOM);
  keyAtLine(3, 'J');
  typed.push_back("N");   // Respond? no
  Showmess(READ_NEW, false, false);
  EXPECT_EQ(std::string::npos, line.sent.find("END-msg-mail"));
  EXPECT_NE(line.sent.find("Respond? (Y/N)[Y]:"), std::string::npos) << line.sent;
}
// About 900 characters of text make some 12 lines, so a five-line screen pauses more than once and
// the queued Enters carry the reader to the end. The only difference between the two prompts is K,
// which is offered to the author.
TEST_F(ReaderTest, FullScreenPauseOffersTheAuthorsKeys) {
  post(rooms::LOBBY, "Alice", longText("msg-long", 200));
  for (const char* who : {"Bob", "Alice"}) {
    edit(who, [](users::LogRecord& r) { r.linesPerScreen = 5; });
    become(who);
    // become() makes every caller an expert, so this has to come after it. The checks below look
    // for the long form of the prompt and the key help.
    users::callVars().userExpert = false;
    for (int i = 0; i < 6; ++i) typed.push_back("\r");
    Showmess(READ_ALL, false, false);
    const char* prompt = std::string(who) == "Alice" ? " <[Enter], J, K, N, R, or S> " : " <[Enter], J, N, R, or S> ";
    EXPECT_NE(line.sent.find(prompt), std::string::npos) << who;
    EXPECT_NE(line.sent.find("END-msg-long"), std::string::npos) << who << ": Enter goes on";
    EXPECT_NE(line.sent.find("<J>ump <N>ext <P>ause <S>top"), std::string::npos);
  }
}

TEST_F(ReaderTest, PullByAnAideMovesTheMessageToDumpWithANoteAndACopyInAide) {
  uint32_t n = post(rooms::LOBBY, "Alice", longText("msg-doomed", 100));
  become("Zed");
  // become() gave every room visit index 1. With index 0 a note does not count as new for the user
  // who caused it, so the count of new messages in Aide must be the same after the pull. The
  // recount below makes the starting figure match the changed index.
  users::state().curUser.roomVisit[rooms::AIDEROOM].visitIndex = 0;
  countRoomMessages();
  uint16_t aideNew = state().roomMsgCount[rooms::AIDEROOM].news;
  keyAtLine(2, 'K');
  typed.push_back("Y");   // Pull? yes
  Showmess(READ_ALL, false, false);
  EXPECT_EQ(2u, shownTexts().size()) << "shown again before the question";
  EXPECT_NE(line.sent.find("Pull"), std::string::npos);
  EXPECT_EQ(rooms::DUMP, entry(n).room);
  EXPECT_EQ(n, reader::state().markedMsg);

  // The pull adds two messages to Aide: the note, then a duplicate of the pulled message. With n =
  // 10 they are 11 and 12, and the duplicate's dupDistance is 12 - 10 = 2, the distance back to
  // its base.
  uint32_t note = n + 1, copy = n + 2;
  ASSERT_EQ(copy, core::cfg().newestMsg);
  EXPECT_EQ(rooms::AIDEROOM, entry(note).room);
  EXPECT_EQ(rooms::AIDEROOM, entry(copy).room);
  EXPECT_EQ(uint16_t(copy - n), entry(copy).dupDistance);
  EXPECT_EQ(aideNew, state().roomMsgCount[rooms::AIDEROOM].news) << "the aide caused both";
  EXPECT_NE(dir.readText("trap.log").find("Message #" + std::to_string(n) + " deleted by Zed"),
            std::string::npos);

  // The base message now lies in the dump, yet its text can still be read in Aide, because the
  // duplicate is followed by number and not by room.
  goRoom(rooms::AIDEROOM);
  line.sent.clear();
  Showmess(READ_ALL, false, false);
  EXPECT_NE(line.sent.find("Message #" + std::to_string(n) + " deleted by Zed"), std::string::npos);
  EXPECT_NE(line.sent.find("From Demo Board"), std::string::npos);
  EXPECT_NE(line.sent.find("END-msg-doomed"), std::string::npos) << "the copy shows the message";
}

TEST_F(ReaderTest, DeletingInAideOrDumpLeavesNoNote) {
  for (int room : {rooms::AIDEROOM, rooms::DUMP}) {
    uint32_t n = post(room, "Alice", "msg-x");
    become("Zed");
    goRoom(room);
    // deleteMessage() works on the message last shown, so the message must be shown first. An
    // unchanged newestMsg proves that neither note nor copy was added.
    showOneMessage(n, false);
    deleteMessage();
    EXPECT_EQ(n, core::cfg().newestMsg) << room;
    EXPECT_EQ(rooms::DUMP, entry(n).room);
  }
}

// Before release only the author and staff see the message. Release marks the original and adds a
// duplicate in the same room. From then on Bob and the aide meet it through the duplicate, and Pat
// through her own original, so nobody gets it twice.
TEST_F(ReaderTest, ProblemUsersMessageIsHiddenUntilReleasedThenSeenThroughTheDuplicate) {
  uint32_t n = post(rooms::LOBBY, "Pat", "msg-problem", "", "Y");
  become("Bob");
  Showmess(READ_ALL, false, false);
  EXPECT_TRUE(shownTexts().empty()) << line.sent;

  become("Pat");
  Showmess(READ_ALL, false, false);
  EXPECT_EQ(std::vector<std::string>{"msg-problem"}, shownTexts());
  EXPECT_EQ(std::string::npos, line.sent.find("[problem user]")) << "only staff see the tag";

  become("Zed");
  typed.push_back("Y");   // Release? yes
  Showmess(READ_ALL, false, false);
  EXPECT_NE(line.sent.find("From Pat [problem user]"), std::string::npos) << line.sent;
  EXPECT_TRUE(entry(n).flags & MT_RELEASED);
  uint32_t dup = core::cfg().newestMsg;
  // The duplicate directly follows the original, which is the only other message posted here, and
  // it stays in the same room.
  ASSERT_EQ(n + 1, dup);
  EXPECT_EQ(rooms::LOBBY, entry(dup).room);

  become("Bob");
  Showmess(READ_ALL, false, false);
  EXPECT_EQ(std::vector<std::string>{"msg-problem"}, shownTexts()) << "once, through the duplicate";
  become("Pat");
  Showmess(READ_ALL, false, false);
  EXPECT_EQ(std::vector<std::string>{"msg-problem"}, shownTexts()) << "the author sees it once";
  become("Zed");
  Showmess(READ_ALL, false, false);
  EXPECT_NE(line.sent.find("[viewable problem user]"), std::string::npos) << line.sent;
  EXPECT_EQ(std::string::npos, line.sent.find("Release")) << "already released";
}

TEST_F(ReaderTest, ReleaseTwiceLeavesTheFirstDuplicateAndAddsAnother) {
  uint32_t n = post(rooms::LOBBY, "Pat", "msg-m", "", "M");
  become("Zed");
  showOneMessage(n, false);
  // On a restricted message markMessage() switches the release on or off instead of only marking
  // it. This first call releases n and adds the duplicate n + 1.
  markMessage();
  uint32_t first = n + 1;
  ASSERT_EQ(first, core::cfg().newestMsg);
  // Once released the aide, like everyone, meets it through the duplicate,
  // and un-releases that.
  showOneMessage(first, false);
  ASSERT_TRUE(reader::state().copyReading);
  // The message was reached through the duplicate, so the release flag is cleared on that entry
  // and no message is added. Bob then sees nothing, although the duplicate is still in the Lobby.
  markMessage();
  EXPECT_EQ(first, core::cfg().newestMsg);
  EXPECT_FALSE(entry(first).flags & MT_RELEASED);
  EXPECT_EQ(rooms::LOBBY, entry(first).room) << "the first duplicate stays";
  become("Bob");
  Showmess(READ_ALL, false, false);
  EXPECT_TRUE(shownTexts().empty()) << line.sent;

  become("Zed");
  showOneMessage(first, false);
  markMessage();
  // With n = 10 the first duplicate is 11 and this release adds 12. Both are released now, so Bob
  // meets the text twice. The mark, however, names the base message 10 and not a duplicate.
  EXPECT_EQ(first + 1, core::cfg().newestMsg) << "releasing again adds another";
  EXPECT_EQ(n, reader::state().markedMsg);
  become("Bob");
  Showmess(READ_ALL, false, false);
  EXPECT_EQ((std::vector<std::string>{"msg-m", "msg-m"}), shownTexts());
}
// Pulling an ordinary message leaves it marked, as the pull test shows. Deleting a restricted one
// must keep the earlier mark, here on the plain message, while still moving the message to the
// dump.
TEST_F(ReaderTest, DeletingARestrictedMessageDoesNotMarkIt) {
  uint32_t plain = post(rooms::LOBBY, "Alice", "msg-plain");
  uint32_t n = post(rooms::LOBBY, "Pat", "msg-p", "", "Y");
  become("Zed");
  showOneMessage(plain, false);
  markMessage();
  showOneMessage(n, false);
  deleteMessage();
  EXPECT_EQ(plain, reader::state().markedMsg);
  EXPECT_EQ(rooms::DUMP, entry(n).room);
}

// Message 1 is moved into the Lobby so that the walk really meets it. Even the sysop must get no
// header for it, and it must not raise the count of messages read.
TEST_F(ReaderTest, PlaceholderIsNeverShown) {
  ASSERT_EQ(1u, core::cfg().oldestMsg);
  changeMessage(1, rooms::LOBBY, 0xFF);
  post(rooms::LOBBY, "Alice", "msg-real");
  become("Sam");
  users::session::state().msgsRead = 0;
  Showmess(READ_ALL, false, true);
  EXPECT_EQ(std::vector<std::string>{"msg-real"}, shownTexts());
  EXPECT_EQ(1, count(" From "));
  EXPECT_EQ(1, users::session::state().msgsRead);
}

TEST_F(ReaderTest, OverwrittenSlotIsSkippedAndReportedOnlyInDebugMode) {
  post(rooms::LOBBY, "Alice", "msg-a");
  uint32_t gone = post(rooms::LOBBY, "Alice", "msg-gone");
  uint32_t newer = post(rooms::LOBBY, "Alice", "msg-newer");
  // The slot of `gone` now points at bytes a newer message has taken.
  state().msgTab[size_t(msgIndex(gone))].location = entry(newer).location;
  become("Bob");
  Showmess(READ_ALL, false, false);
  EXPECT_EQ((std::vector<std::string>{"msg-a", "msg-newer"}), shownTexts());
  EXPECT_EQ(std::string::npos, line.sent.find("Can't find message"));

  // In debug mode the same skip is reported, with the number sought and the byte position taken
  // from the table. The flag is global and is switched off again at the end.
  core::state().debugMode = true;
  line.sent.clear();
  Showmess(READ_ALL, false, false);
  EXPECT_NE(line.sent.find("Can't find message. Looking for " + std::to_string(gone) + " at byte " +
                           std::to_string(entry(newer).location) + "!"),
            std::string::npos)
      << line.sent;
  core::state().debugMode = false;
}

TEST_F(ReaderTest, DuplicatesAreFollowedTwentyDeep) {
  uint32_t base = post(rooms::LOBBY, "Alice", "msg-deep");
  uint32_t last = base;
  std::vector<uint32_t> chain;
  // Each pass duplicates the previous duplicate, not the base, so the chain grows by one link:
  // chain[0] is one step from the text, chain[19] twenty and chain[20] twenty-one.
  for (int k = 1; k <= 21; ++k) {
    ASSERT_TRUE(copyMessage(last, 5));
    last = core::cfg().newestMsg;
    chain.push_back(last);
  }
  become("Bob");
  goRoom(5);
  showOneMessage(chain[19], false);   // twenty duplicates to the message
  EXPECT_EQ(std::vector<std::string>{"msg-deep"}, shownTexts());
  EXPECT_TRUE(reader::state().messageShown);
  line.sent.clear();
  // One step too many shows nothing at all, not even a header, and messageShown tells the caller
  // so.
  showOneMessage(chain[20], false);   // twenty-one
  EXPECT_TRUE(line.sent.empty()) << line.sent;
  EXPECT_FALSE(reader::state().messageShown);
}

TEST_F(ReaderTest, MarkThenInsertPutsADuplicateHereAndNotesItInAide) {
  uint32_t n = post(rooms::LOBBY, "Alice", "msg-ins");
  become("Zed");
  // Inserting needs a marked message and a room other than Aide; both refusals give the same "Not
  // here." and the test provokes each in turn.
  insertMessage();
  EXPECT_NE(line.sent.find("Not here."), std::string::npos) << "nothing marked";

  post(rooms::LOBBY, "Alice", "msg-other");
  typed.push_back("Y");   // Mark? yes
  keyAtLine(3, 'M');   // while the first message's text is shown
  rooms::roomTab()[4].name = "Side";
  Showmess(READ_ALL, false, false);
  ASSERT_EQ(n, reader::state().markedMsg) << line.sent;

  goRoom(rooms::AIDEROOM);
  line.sent.clear();
  insertMessage();
  EXPECT_NE(line.sent.find("Not here."), std::string::npos) << "not in Aide";

  goRoom(4);
  rooms::state().roomBuf.name = "Side";
  // One insertion adds three messages: the duplicate in room 4, then a note and a copy in Aide. If
  // the marked message is 10 and msg-other is 11, the duplicate is 12 and its distance 2.
  uint32_t before = core::cfg().newestMsg;
  insertMessage();
  EXPECT_EQ(before + 3, core::cfg().newestMsg);
  EXPECT_EQ(4, entry(before + 1).room);
  EXPECT_EQ(uint16_t(before + 1 - n), entry(before + 1).dupDistance);
  EXPECT_EQ(rooms::AIDEROOM, entry(before + 2).room);
  EXPECT_EQ(rooms::AIDEROOM, entry(before + 3).room);
  EXPECT_NE(dir.readText("trap.log").find("Message #" + std::to_string(n) + " inserted in Side> by Zed"),
            std::string::npos);
}

TEST_F(ReaderTest, RespondAnswersMailAndMarksItReplied) {
  uint32_t mail = post(rooms::MAILROOM, "Alice", "msg-ask", "Bob");
  become("Bob");
  goRoom(rooms::MAILROOM);
  typed.push_back("N");
  Showmess(READ_NEW, false, false);
  EXPECT_NE(line.sent.find("Respond"), std::string::npos);
  EXPECT_FALSE(entry(mail).flags & MT_REPLIED);

  int replies = 0;
  // Stands in for the editor. It stores a reply through post(), which overwrites curMsg, so the
  // reader cannot rely on curMsg afterwards to find the letter; the check on entry(mail) shows
  // that the flag reaches the right message.
  reader::hooks().respond = [&] {
    ++replies;
    EXPECT_EQ("Alice", state().curMsg.author);
    post(rooms::MAILROOM, "Bob", "msg-answer", "Alice");
    return true;
  };
  // Logging in again sets the mark back to zero, so the letter counts as new a second time and the
  // question is asked again.
  become("Bob");
  typed.push_back("Y");
  Showmess(READ_NEW, false, false);
  EXPECT_EQ(1, replies);
  EXPECT_TRUE(entry(mail).flags & MT_REPLIED);
  EXPECT_TRUE(entry(mail).flags & MT_RECEIVED) << "the reply keeps the received mark";
  line.sent.clear();
  Showmess(READ_ALL, false, false);
  EXPECT_NE(line.sent.find("To Bob [received] [reply sent]"), std::string::npos) << line.sent;
  EXPECT_EQ(std::string::npos, line.sent.find("Respond")) << "only when reading new";
}

TEST_F(ReaderTest, ReverseKeyTurnsTheWalk) {
  for (const char* t : {"msg-1", "msg-2", "msg-3"}) post(rooms::LOBBY, "Alice", t);
  become("Bob");
  // Message 2 is still finished, then the walk turns and shows message 1 again; message 3 is not
  // reached.
  keyAtLine(5, 'R');   // during the second message
  Showmess(READ_ALL, false, false);
  EXPECT_EQ((std::vector<std::string>{"msg-1", "msg-2", "msg-1"}), shownTexts()) << line.sent;
  EXPECT_NE(line.sent.find("<Reversed ->"), std::string::npos);
}

TEST_F(ReaderTest, ByUserAndExclusiveRestrictTheReadAndAreClearedAfter) {
  post(rooms::LOBBY, "Alice", "msg-alice");
  post(rooms::LOBBY, "Carol", "msg-carol");
  post(rooms::LOBBY, "Carol", "msg-tobob", "Bob");
  become("Bob");
  // This call only asks for the restriction. The name is read during Showmess(), which is why the
  // pattern is queued afterwards. "ali*" matches "Alice", so case is ignored and the star stands
  // for the rest of the name.
  setReadByUser();
  typed.push_back("ali*\r");
  Showmess(READ_ALL, false, false);
  EXPECT_EQ(std::vector<std::string>{"msg-alice"}, shownTexts());
  EXPECT_TRUE(reader::state().readUser.empty());

  line.sent.clear();
  setReadRestriction(READ_EXCLUSIVE);
  Showmess(READ_ALL, false, false);
  EXPECT_EQ(std::vector<std::string>{"msg-tobob"}, shownTexts());
  line.sent.clear();
  setReadRestriction(READ_PUBLIC);
  Showmess(READ_ALL, false, false);
  EXPECT_EQ((std::vector<std::string>{"msg-alice", "msg-carol"}), shownTexts());
  EXPECT_EQ(0, reader::state().readFlags);
}

// Exclusive needs the mail flag and limited needs the group flag. Public refuses either of the two
// but lets a restriction alone pass, since that is judged separately by maySeeMessage().
TEST_F(ReaderTest, ReadFlagsAgainstEntryFlags) {
  struct Case {
    uint8_t entry, read;
    bool pass;
  } cases[] = {
      {0, 0, true},
      {MT_MAIL, READ_EXCLUSIVE, true},
      {0, READ_EXCLUSIVE, false},
      {MT_GROUP, READ_LIMITED, true},
      {MT_MAIL, READ_LIMITED, false},
      {0, READ_PUBLIC, true},
      {MT_GROUP, READ_PUBLIC, false},
      {MT_MAIL | MT_RESTRICTED, READ_PUBLIC, false},
      {MT_RESTRICTED, READ_PUBLIC, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.pass, passesReadFlags(c.entry, c.read)) << int(c.entry) << " " << int(c.read);
}

// Some rows worth noting: mail to "sysop" reaches Sam but not the aide Zed. A released original is
// hidden from Zed, and the released duplicate from its author Pat, so that each sees the message
// once. With `moderate` set, a message with restriction M is left to the sysop alone.
TEST_F(ReaderTest, MaySeeMessageByUserAndRestriction) {
  struct Case {
    const char* who;
    const char* author;
    const char* to;
    const char* x;
    uint8_t attr;
    bool copy;
    bool moderate;
    bool expect;
  } cases[] = {
      {"Bob", "Alice", "", "", 0, false, false, true},
      {"Bob", "Alice", "Bob", "", 0, false, false, true},
      {"Bob", "Alice", "Carol", "", 0, false, false, false},
      {"Alice", "Alice", "Carol", "", 0, false, false, true},
      {"Sam", "Alice", "sysop", "", 0, false, false, true},
      {"Zed", "Alice", "Sysop", "", 0, false, false, false},
      {"Zed", "Alice", "AIDE", "", 0, false, false, true},
      {"Bob", "Pat", "", "Y", 0, false, false, false},
      {"Zed", "Pat", "", "Y", 0, false, false, true},
      {"Zed", "Pat", "", "Y", ATTR_RELEASED, false, false, false},
      {"Bob", "Pat", "", "Y", ATTR_RELEASED, true, false, true},
      {"Pat", "Pat", "", "Y", ATTR_RELEASED, true, false, false},
      {"Pat", "Pat", "", "Y", 0, false, false, true},
      {"Zed", "Pat", "", "M", 0, false, false, true},
      {"Zed", "Pat", "", "M", 0, false, true, false},
      {"Sam", "Pat", "", "M", 0, false, true, true},
  };
  for (const Case& c : cases) {
    become(c.who);
    core::cfg().moderate = c.moderate;
    MessageRecord& m = state().curMsg;
    clearMessage(m);
    m.author = c.author;
    m.to = c.to;
    m.restriction = c.x;
    reader::State& r = reader::state();
    // Tells maySeeMessage() whether the message was reached through a duplicate. In that case the
    // release flag is taken from copyAttr, otherwise from the message's own attribute, so the case
    // value is stored in the matching one.
    r.copyReading = c.copy;
    (c.copy ? r.copyAttr : m.attribute) = c.attr;
    EXPECT_EQ(c.expect, maySeeMessage()) << c.who << " " << c.author << " to '" << c.to << "' X " << c.x;
    r.copyReading = false;
  }
  users::session::state().loggedIn = false;
  clearMessage(state().curMsg);
  state().curMsg.to = "Bob";
  EXPECT_FALSE(maySeeMessage()) << "no login, no mail";
}

// Membership is a matching generation number: Bob's entry for group 2 holds 5, as the group does,
// and Carol's does not. A read limited to another group hides the message even from a member.
TEST_F(ReaderTest, GroupOnlyMessagesForMembersAndTheReadGroup) {
  halls::state().groups[2].name = "Elves";
  halls::state().groups[2].flags = halls::groupFlag::kInUse;
  halls::state().groups[2].gen = 5;
  edit("Bob", [](users::LogRecord& r) { r.groupGen[2] = 5; });
  post(rooms::LOBBY, "Alice", "msg-elves", "", "", "Elves");
  become("Carol");
  Showmess(READ_ALL, false, false);
  EXPECT_TRUE(shownTexts().empty());
  become("Bob");
  Showmess(READ_ALL, false, false);
  EXPECT_EQ(std::vector<std::string>{"msg-elves"}, shownTexts());
  EXPECT_NE(line.sent.find(" (Elves only)"), std::string::npos);
  clearMessage(state().curMsg);
  state().curMsg.group = "Elves";
  reader::state().readGroup = "Dwarves";
  EXPECT_FALSE(maySeeMessage());
}

// saveToFile() writes the message last shown. Two saves join without a separator, giving "second
// linefirst line". A blank text is refused before any file is created, and a path that cannot be
// opened is reported to the user.
TEST_F(ReaderTest, SaveAppendsTheTextAndRefusesBlankOnes) {
  uint32_t n = post(rooms::LOBBY, "Alice", "first line\n second line");
  uint32_t blank = post(rooms::LOBBY, "Alice", "  \t ");
  become("Sam");
  showOneMessage(n, false);
  saveToFile(dir.path() + "/saved.txt");
  showOneMessage(n, false);
  saveToFile(dir.path() + "/saved.txt");
  EXPECT_EQ("first line\n second linefirst line\n second line", dir.readText("saved.txt"));
  showOneMessage(blank, false);
  line.sent.clear();
  saveToFile(dir.path() + "/blank.txt");
  EXPECT_NE(line.sent.find("Message is blank"), std::string::npos);
  EXPECT_FALSE(dir.exists("blank.txt"));
  showOneMessage(n, false);
  saveToFile(dir.path() + "/no/such/dir.txt");
  EXPECT_NE(line.sent.find("Can not save to file " + dir.path() + "/no/such/dir.txt"), std::string::npos);
}

TEST_F(ReaderTest, SaveKeyWorksOnlyForTheSysopAtTheConsole) {
  post(rooms::LOBBY, "Alice", "msg-save");
  const std::string path = dir.path() + "/c.txt";
  // The remote case has to come first: the console case creates the file, and the check for its
  // absence would fail after that. The path is queued only at the console, where it is asked for.
  for (bool console : {false, true}) {
    become("Sam");
    terminal::carrier::state().onConsole = console;
    keyAtLine(3, 'C');
    if (console) typed.push_back(path + "\r");
    Showmess(READ_ALL, false, false);
    EXPECT_EQ(console, dir.exists("c.txt")) << console;
  }
  terminal::carrier::state().onConsole = false;
}

// With visit index 0 the count of new messages stays as it was, and with index 1 it rises by one;
// `before + index` covers both. The note is signed with the node name, not with the caller's.
TEST_F(ReaderTest, NotesDoNotCountAsNewForTheirCause) {
  for (int index : {0, 1}) {
    become("Zed");
    users::state().curUser.roomVisit[rooms::AIDEROOM].visitIndex = uint8_t(index);
    countRoomMessages();
    uint16_t before = state().roomMsgCount[rooms::AIDEROOM].news;
    state().curMsg.text = "a note";
    aideNote();
    EXPECT_EQ(before + index, state().roomMsgCount[rooms::AIDEROOM].news) << index;
    EXPECT_EQ(core::cfg().nodeName, state().curMsg.author);
    EXPECT_EQ(rooms::AIDEROOM, entry(core::cfg().newestMsg).room);
  }
  // aideNote() always stored its note in Aide, whereas roomNote() uses the room the caller is in.
  goRoom(rooms::LOBBY);
  state().curMsg.text = " file uploaded";
  roomNote();
  EXPECT_EQ(rooms::LOBBY, entry(core::cfg().newestMsg).room);
}

TEST_F(ReaderTest, NewMailFlagIsSetInTheRecipientsRecord) {
  const int mail = rooms::MAILROOM;
  // A stale generation makes Bob a non-member of Mail, so the test can show that delivery both
  // sets hasMail and brings his generation up to the room's. The lookup also has to find "Bob"
  // under "bob".
  edit("Bob", [&](users::LogRecord& r) { r.roomVisit[size_t(mail)].gen = halls::staleGen(rooms::roomTab()[size_t(mail)].gen); });
  become("Alice");
  goRoom(mail);
  clearMessage(state().curMsg);
  state().curMsg.to = "Bob";
  notelogmessage("bob");
  users::LogRecord r;
  users::findUserRecord("Bob", r);
  EXPECT_TRUE(r.roomVisit[size_t(mail)].hasMail);
  EXPECT_EQ(rooms::roomTab()[size_t(mail)].gen, r.roomVisit[size_t(mail)].gen) << "Mail is public";

  // Mail for another node, and the two addresses of staff, flag nobody.
  edit("Carol", [&](users::LogRecord& c) { c.roomVisit[size_t(mail)].hasMail = false; });
  state().curMsg.destNode = "Far Away";
  notelogmessage("Carol");
  users::findUserRecord("Carol", r);
  EXPECT_FALSE(r.roomVisit[size_t(mail)].hasMail);
  state().curMsg.destNode.clear();
  // These calls have no result to check; they make sure that a staff address and an unknown name
  // are passed over without failing.
  notelogmessage("Sysop");
  notelogmessage("nobody at all");
}

// The restriction letter may be in either case, and the second argument adds "viewable" for a
// released message. Control characters count as blank, but 0xB0 does not: it is negative in a
// signed char, so a plain comparison with the space would take it for blank.
TEST_F(ReaderTest, CodecOfTagsAndBlankTest) {
  EXPECT_EQ(" [problem user]", restrictionTag("Y", false));
  EXPECT_EQ(" [viewable problem user]", restrictionTag("y", true));
  EXPECT_EQ(" [moderated]", restrictionTag("M", false));
  EXPECT_EQ(" [viewable moderated]", restrictionTag("M", true));
  EXPECT_TRUE(isBlankText(" \t\r\n\x01"));
  EXPECT_FALSE(isBlankText("  .  "));
  EXPECT_FALSE(isBlankText("\xB0"));
}

}  // namespace

namespace {

TEST_F(ReaderTest, LinkedFileIsShownForLocalMessagesOnly) {
  dir.write("linked.txt", "contents of the linked file\n");
  for (bool fromNetwork : {false, true}) {
    MessageRecord& m = state().curMsg;
    clearMessage(m);
    m.room = rooms::LOBBY;
    m.author = "Sam";
    m.text = "msg-text-of-link";
    m.linkedFile = dir.path() + "/linked.txt";
    // Origin and room name make the message look as if it came from another node. The header keeps
    // its "[file-linked]" tag, but the file named in it must not be opened, because the path would
    // then come from outside this system.
    if (fromNetwork) {
      m.origin = "Far Node";
      m.roomName = "Lobby";
    }
    appendMessage();
    registerMessage();
    become("Zed");
    showOneMessage(core::cfg().newestMsg, false);
    EXPECT_EQ(!fromNetwork, line.sent.find("contents of the linked file") != std::string::npos) << fromNetwork;
    EXPECT_NE(line.sent.find(" [file-linked]"), std::string::npos);
  }
}

TEST_F(ReaderTest, AuthorMayPullHisOwnMessageWhenKillIsSet) {
  uint32_t n = post(rooms::LOBBY, "Bob", longText("msg-mine", 50));
  // The pass without `kill` runs first, while the message is still in the Lobby; the second pass
  // moves it to the dump. Bob is no aide, so the setting alone decides whether K works on his own
  // message.
  for (bool kill : {false, true}) {
    core::cfg().kill = kill;
    become("Bob");
    keyAtLine(2, 'K');
    typed.push_back("Y");
    Showmess(READ_ALL, false, false);
    EXPECT_EQ(kill ? rooms::DUMP : rooms::LOBBY, entry(n).room) << kill;
  }
}

}  // namespace
