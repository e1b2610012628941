// Mail delivery as a caller meets it, through message entry over a scratch
// installation made from the demo board: mail to a user, forwarding, unknown
// names and the board-wide names, node accounts, aliases, routes and the
// default route, a missing ROUTE.VEL, and group mail.
#include "board/command_hooks.h"
#include "messaging/mail.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/syslog.h"
#include "base/system.h"
#include "messaging/entry.h"
#include "messages/msg_file.h"
#include "base/name_hash.h"
#include "messages/nodes.h"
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

using namespace messages;

// Handed to the messages module through its clock seam in SetUp, so message times don't depend on
// when the tests run.
constexpr int32_t kNow = 700000000;
// Indexes both the group table and each user's groupGen array, so one number ties the group to its
// members.
constexpr int kClub = 5;

const char* const kNodes =
    "#NODE \"Sample Node\" Region\n"
    "#PHONE 5551234\n"
    "#NODE Hub\n";
// "Far Away" is deliberately absent from kNodes, so it can be reached only through the #ROUTE line
// here.
const char* const kRoutes =
    "#ALIAS sample \"Sample Node\"\n"
    "#ROUTE \"Far Away\" \"Sample Node\"\n";

// Gives each test its own copy of the demo board with Alice logged in and Bob, Carol, Dan and the
// node account Far Node registered. A test queues keystrokes in typed and runs the real entry
// code. It then checks what the caller saw in line.sent and which messages were stored.
class MailTest : public qtest::TerminalTest {
 protected:
  // Registering a user runs a real login, so the configuration, login seams, hooks, guest defaults
  // and user rooms are all in place before the first registerUser.
  void SetUp() override {
    TerminalTest::SetUp();
    qtest::copyDemoInstallation(dir);
    qtest::resetBoardModules();
    network::resetState();
    qtest::configureDemoBoard(dir);
    core::cfg().unlogTimeout = 30;
    core::cfg().timeout = 30;
    users::installLoginSeams();
    core::installEntryHooks();
    installMailHooks();
    core::setAidePoster(messages::postAideNote);
    users::setGuestDefaults();
    users::initUserRooms();
    messages::state().seams.now = [] { return kNow; };
    entry::hooks().helpFile = [](const char*) {};

    // The order matters: the group mail test expects its copies in reverse order of login. Alice
    // is registered last and not logged out, so she is the sender in every test.
    for (auto [initials, name] : {std::pair{"bo", "Bob"}, {"ca", "Carol"}, {"da", "Dan"},
                                  {"fn", "Far Node"}}) {
      registerUser(initials, name);
      logOut();
    }
    // Registration makes an ordinary account. Setting node in the stored record is what turns Far
    // Node into a node account, and the slot found by the lookup puts the record back in its own
    // place.
    users::LogRecord rec;
    int slot = users::findUserRecord("Far Node", rec);
    rec.node = true;
    users::putLog(rec, slot);
    registerUser("al", "Alice");
    // A route file that holds just a comment keeps the missing-file note to the aides out of the
    // tests that aren't about it.
    dir.write("ROUTE.VEL", "; no routes\n");
  }
  // The data files lie in dir, which is destroyed only after TearDown returns, so they are closed
  // here first.
  void TearDown() override {
    core::closeDataFiles();
    qtest::resetBoardModules();
    network::resetState();
    core::setAidePoster(nullptr);
    core::setConsoleSink(nullptr);
    TerminalTest::TearDown();
  }

  // The answers are queued before login is called, because login reads them as it asks. A failed
  // ASSERT leaves this helper but not its caller.
  void registerUser(const char* initials, const char* name) {
    for (const char* p : {"Y", "Y", name, "\r", "Y"}) typed.push_back(p);
    users::login(initials, "secret1");
    ASSERT_TRUE(users::loggedIn()) << line.sent;
  }
  // After the call is ended, the carrier is restored in both the fake line and the carrier module,
  // so that the next registerUser starts with a connected caller.
  void logOut() {
    users::terminate(false, 0);
    line.carrier = true;
    terminal::carrier::state().haveCarrier = true;
    terminal::carrier::state().justLostCarrier = false;
  }
  // Edits the stored log record, not the copy held for the user who is logged in. Alice's own
  // membership is therefore set through curUser in the group tests.
  void changeUser(const char* name, const std::function<void(users::LogRecord&)>& edit) {
    users::LogRecord rec;
    int slot = users::findUserRecord(name, rec);
    ASSERT_GE(slot, 0) << name;
    edit(rec);
    users::putLog(rec, slot);
  }
  // Reads the flag from the stored record, for the room the caller is in at the moment of the
  // check.
  bool hasMail(const char* name) {
    users::LogRecord rec;
    users::findUserRecord(name, rec);
    return rec.roomVisit[size_t(rooms::state().curRoomNo)].hasMail;
  }

  // Private mail through the Enter dialogue: the recipient line, then the
  // answers that follow; the messages it stored.
  std::vector<MessageRecord> mail(const char* recipient, std::initializer_list<const char*> rest = {
                                                             "a text\r", "\r", "S"}) {
    // Set on every call, because entered() clears the entry modes after each run. The default
    // answers are one line of text, an empty line to end it, and S to save.
    entry::state().mailMode = true;
    typed.push_back(std::string(recipient) + "\r");
    for (const char* p : rest) typed.push_back(p);
    return entered([] { enterMessage(); });
  }
  // Returns the messages stored by run, oldest first, found by comparing the newest message number
  // before and after. If it goes from 10 to 12, messages 11 and 12 are read back; if it doesn't
  // change, the result is empty.
  std::vector<MessageRecord> entered(const std::function<void()>& run) {
    line.sent.clear();
    const uint32_t before = core::cfg().newestMsg;
    run();
    clearEntryModes();
    typed.clear();   // what a refused entry never asked for
    std::vector<MessageRecord> out;
    for (uint32_t n = before + 1; n <= core::cfg().newestMsg; ++n) {
      int slot = msgIndex(n);
      messages::state().msgFile.seek(messages::state().msgTab[size_t(slot)].location);
      EXPECT_TRUE(readMsgHeader());
      // The header is read into the shared curMsg, which the next pass overwrites, so it is
      // copied. The text follows the header in the file and is read up to a zero byte or a
      // negative result.
      MessageRecord m = messages::state().curMsg;
      std::string text;
      for (int c; (c = readRingByte()) > 0;) text.push_back(char(c));
      m.text = text;
      out.push_back(m);
    }
    // Leaves no header fields from the read-back messages behind for the next entry to start with.
    clearMessage(messages::state().curMsg);
    return out;
  }
  // A user belongs to the group when his groupGen entry equals gen, here 3; an entry of 2 doesn't
  // count.
  void defineClub(uint8_t flags = 0) {
    halls::Group& g = halls::state().groups[kClub];
    g.name = "Club";
    g.gen = 3;
    g.flags = halls::groupFlag::kInUse | flags;
  }

  ScratchDir dir;
};

TEST_F(MailTest, MailToAUserIsStoredOnceAddressedToHim) {
  auto got = mail("bob");
  ASSERT_EQ(1u, got.size()) << line.sent;
  EXPECT_EQ("bob", got[0].to) << "as typed";
  EXPECT_EQ("Alice", got[0].author);
  EXPECT_TRUE(got[0].forward.empty());
  EXPECT_TRUE(got[0].destNode.empty());
  EXPECT_EQ("a text\n", got[0].text);
  // The name was typed in lower case, yet the flag is set in Bob's record: the lookup ignores case
  // while the header keeps the typing.
  EXPECT_TRUE(hasMail("Bob"));
  EXPECT_FALSE(hasMail("Carol"));
}

TEST_F(MailTest, ForwardedMailIsStoredOnceAndReachesBoth) {
  changeUser("Bob", [](users::LogRecord& r) { r.forwardTo = "carol"; });
  auto got = mail("Bob");
  ASSERT_EQ(1u, got.size()) << line.sent;
  EXPECT_NE(line.sent.find(" Message forwarded to Carol"), std::string::npos) << line.sent;
  EXPECT_NE(line.sent.find(" To Bob Forwarded to Carol"), std::string::npos) << "the entry header";
  EXPECT_EQ("Bob", got[0].to);
  EXPECT_EQ("Carol", got[0].forward) << "the forwarding user's stored name";
  // One stored message serves both users, since its index entry carries a hash for each name.
  const MsgTabEntry& e = messages::state().msgTab[size_t(msgIndex(core::cfg().newestMsg))];
  EXPECT_EQ(nameHash("Bob"), e.addressHash);
  EXPECT_EQ(nameHash("Carol"), e.forwardHash);
  EXPECT_TRUE(hasMail("Bob"));
  EXPECT_TRUE(hasMail("Carol"));

  changeUser("Bob", [](users::LogRecord& r) { r.forwardTo = "Gone"; });
  got = mail("Bob");
  ASSERT_EQ(1u, got.size()) << "a forwarding address to nobody still delivers";
  EXPECT_TRUE(got[0].forward.empty());
  EXPECT_EQ("Bob", got[0].to);
}

TEST_F(MailTest, UnknownNamesAreRefusedAndTheBoardWideNamesAccepted) {
  EXPECT_TRUE(mail("Nobody").empty());
  EXPECT_NE(line.sent.find("No 'Nobody' known"), std::string::npos) << line.sent;
  // The refusal comes before the text prompt, so the queued text is never read and entered()
  // discards it.
  EXPECT_EQ(std::string::npos, line.sent.find("Please enter message"));
  for (const char* name : {"Sysop", "aide", "SYSOP"}) {
    auto got = mail(name);
    ASSERT_EQ(1u, got.size()) << name << line.sent;
    EXPECT_EQ(name, got[0].to);
  }
}

TEST_F(MailTest, NodeAccountsTakeMailForTheirSysop) {
  auto got = mail("far node");
  ASSERT_EQ(1u, got.size()) << line.sent;
  EXPECT_NE(line.sent.find(" Message forwarded to Sysop on far node"), std::string::npos) << line.sent;
  EXPECT_EQ("Sysop", got[0].to);
  EXPECT_EQ("far node", got[0].destNode);

  got = mail("Zed @ Far Node");
  ASSERT_EQ(1u, got.size()) << "any name at a node with an account" << line.sent;
  EXPECT_EQ("Zed", got[0].to);
  EXPECT_EQ("Far Node", got[0].destNode);

  got = mail("Zed @ Bob");
  EXPECT_TRUE(got.empty()) << "Bob is a user, not a node";
  EXPECT_NE(line.sent.find("Don't know how to reach 'Bob'."), std::string::npos) << line.sent;
}

TEST_F(MailTest, AliasesAreResolvedAtEntryAndRoutesLeftForTheSave) {
  // Files written after SetUp still count: the next entry picks them up without any reload call.
  dir.write("NODES.VEL", kNodes);
  dir.write("ROUTE.VEL", kRoutes);
  auto got = mail("Zed @ SAMPLE");
  ASSERT_EQ(1u, got.size()) << line.sent;
  EXPECT_EQ("Sample Node", got[0].destNode);
  EXPECT_NE(line.sent.find(" To Zed @ Sample Node"), std::string::npos);

  got = mail("Zed @ Far Away");
  ASSERT_EQ(1u, got.size()) << "reached through its route" << line.sent;
  EXPECT_EQ("Far Away", got[0].destNode) << "the node meant, not the one it goes through";

  got = mail("Zed @ Hub");
  ASSERT_EQ(1u, got.size()) << "a node of NODES.VEL";

  got = mail("Zed @ Nowhere");
  EXPECT_TRUE(got.empty());
  EXPECT_NE(line.sent.find(" Don't know how to reach 'Nowhere'."), std::string::npos);

  got = mail("Sysop @ Nowhere");
  EXPECT_EQ(1u, got.size()) << "Sysop is accepted wherever he is";
}

TEST_F(MailTest, TheDefaultRouteIsOfferedForConfirmation) {
  dir.write("NODES.VEL", kNodes);
  dir.write("ROUTE.VEL", std::string(kRoutes) + "#DEFAULT_ROUTE Hub\n");
  // One answer is enough, since N at the confirmation ends the entry.
  auto got = mail("Zed @ Nowhere", {"N"});
  EXPECT_TRUE(got.empty());
  EXPECT_NE(line.sent.find("Don't know how to reach 'Nowhere', routing via 'Hub'."), std::string::npos)
      << line.sent;
  EXPECT_NE(line.sent.find("Confirm"), std::string::npos);

  got = mail("Zed @ Nowhere", {"Y", "a text\r", "\r", "S"});
  ASSERT_EQ(1u, got.size()) << line.sent;
  EXPECT_EQ("Nowhere", got[0].destNode);

  // The default answers contain no Y, because this refusal comes without a confirmation.
  dir.write("ROUTE.VEL", std::string(kRoutes) + "#DEFAULT_ROUTE Unlisted\n");
  got = mail("Zed @ Nowhere");
  EXPECT_TRUE(got.empty()) << "a default route to a node not in NODES.VEL is no route";
  EXPECT_NE(line.sent.find(" Don't know how to reach 'Nowhere'."), std::string::npos) << line.sent;
}

TEST_F(MailTest, MissingRouteFileStillDeliversAndTellsTheAides) {
  dir.write("NODES.VEL", kNodes);
  std::filesystem::remove(dir / "ROUTE.VEL");
  auto got = mail("Zed @ Sample Node", {"over there\r", "\r", "S"});
  // The note is stored while the recipient is still being checked, so it comes before the mail
  // itself.
  ASSERT_EQ(2u, got.size()) << line.sent;
  EXPECT_EQ(rooms::AIDEROOM, got[0].room);
  EXPECT_NE(got[0].text.find("ROUTE.VEL!"), std::string::npos) << got[0].text;
  EXPECT_EQ("Zed", got[1].to) << "the mail being entered is kept across the note";
  EXPECT_EQ("Sample Node", got[1].destNode);
  EXPECT_EQ("over there\n", got[1].text);
  EXPECT_EQ("Alice", got[1].author);

  got = mail("Zed @ Sample Node");
  EXPECT_EQ(1u, got.size()) << "no second note";
}

TEST_F(MailTest, GroupMailGivesEachMemberHisOwnCopy) {
  defineClub();
  users::callVars().userSysop = users::callVars().userAide = true;
  // Alice is a member too, but as the sender she gets no copy. That leaves three: Bob, Carol and
  // Far Node.
  users::state().curUser.groupGen[kClub] = 3;
  for (const char* name : {"Bob", "Carol", "Far Node"})
    changeUser(name, [](users::LogRecord& r) { r.groupGen[kClub] = 3; });
  // Dan's 2 doesn't match the group's 3, so he gets no copy of his own and is reached only through
  // Bob's forwarding.
  changeUser("Dan", [](users::LogRecord& r) { r.groupGen[kClub] = 2; });
  changeUser("Bob", [](users::LogRecord& r) { r.forwardTo = "Dan"; });

  auto run = [this] {
    entry::state().mailMode = entry::state().groupMode = true;
    for (const char* p : {"Club\r", "Y", "to all\r", "\r", "S"}) typed.push_back(p);
    return entered([] { EXPECT_TRUE(enterMessage()); });
  };
  auto got = run();
  ASSERT_EQ(3u, got.size()) << line.sent;
  std::vector<std::string> to;
  for (const MessageRecord& m : got) {
    // Packs name, node and forwarding into one string, so order and addressing are checked
    // together: "Bob@>Dan" has no node and is forwarded to Dan.
    to.push_back(m.to + "@" + m.destNode + ">" + m.forward);
    EXPECT_EQ("Club", m.group);
    EXPECT_EQ("to all\n", m.text);
  }
  // The log table lists the most recent caller first.
  EXPECT_EQ((std::vector<std::string>{"Sysop@Far Node>", "Carol@>", "Bob@>Dan"}), to);
  EXPECT_NE(line.sent.find(" Mail sent to Bob Forwarded to Dan"), std::string::npos) << line.sent;
  EXPECT_NE(line.sent.find(" Mail sent to Sysop @ Far Node"), std::string::npos);
  EXPECT_TRUE(hasMail("Carol"));
  EXPECT_TRUE(hasMail("Dan")) << "through Bob's forwarding";

  // Hiding the group changes what the sender is shown, not who gets a copy.
  halls::state().groups[kClub].flags |= halls::groupFlag::kHidden;
  got = run();
  EXPECT_EQ(3u, got.size());
  EXPECT_NE(line.sent.find(" Mail sent to group Club"), std::string::npos);
  EXPECT_EQ(std::string::npos, line.sent.find("Mail sent to Carol")) << "members of a hidden group are not named";
}

TEST_F(MailTest, GroupMailNeedsTheSysopAndAMemberButHim) {
  defineClub();
  users::state().curUser.groupGen[kClub] = 3;
  // massMail is called directly with no answers queued, as both refusals come before anything is
  // asked.
  EXPECT_TRUE(entered([] { EXPECT_FALSE(massMail(kClub)); }).empty());
  EXPECT_NE(line.sent.find(" You must be a sysop to send group mail!"), std::string::npos);

  // With the sysop check passed, the sole member is Alice herself, and the sender doesn't count as
  // a recipient.
  users::callVars().userSysop = true;
  EXPECT_TRUE(entered([] { EXPECT_FALSE(massMail(kClub)); }).empty());
  EXPECT_NE(line.sent.find(" No users found in group Club"), std::string::npos) << line.sent;
}

}  // namespace
