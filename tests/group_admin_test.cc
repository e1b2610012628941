// Group and hall administration as an aide or sysop on the modem meets it,
// over a scratch installation configured from the demo CONFIG.VEL: what
// each operation leaves in GRP.DAT, HALL.DAT and LOG.DAT, its log line and
// category, and the note or aide message it posts.
#include "admin/group_admin.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

using namespace halls;

// Drives the group and hall operations with scripted answers on a fresh copy of the demo board,
// made for each test. A test picks the actor with become(), queues keys and lines with answer(),
// calls one operation and then looks at what was sent to the caller, the tables decoded from disk,
// the log file and the stored or posted messages. Most tests share one group, Writers, in slot 2
// with generation 5, and five users, of whom Zed is an aide and Sam a sysop. Operations take their
// answers in order from one queue, so each test must queue just what its questions use up.
class GroupAdminTest : public qtest::TerminalTest {
 protected:
  ScratchDir dir;
  std::vector<core::AideNote> posted;   // aide messages of the series

  void SetUp() override {
    TerminalTest::SetUp();
    qtest::copyDemoInstallation(dir);
    qtest::resetBoardModules();
    qtest::configureDemoBoard(dir, true);
    core::cfg().timeout = core::cfg().unlogTimeout = 30;
    // Every log category is on at first; onlyTrap() narrows this to one, so that finding a line
    // afterwards also proves its category.
    core::cfg().trap.fill(1);
    users::installLoginSeams();
    // Series hand their summary to this poster, which only collects it. Messages that an operation
    // stores itself are read back with newestStored().
    core::setAidePoster([this](const core::AideNote& n) { posted.push_back(n); });
    for (const char* n : {"Alice", "Bob", "Carol", "Zed", "Sam"})
      ASSERT_EQ(0, users::createUser(n, std::string(n, 0, 2), "pw" + std::string(n)));
    edit("Zed", [](users::LogRecord& r) { r.aide = true; });
    edit("Sam", [](users::LogRecord& r) { r.aide = r.sysop = true; });
    // A group for the tests: slot 2, generation 5.
    Group& g = state().groups[2];
    g.name = "Writers";
    g.gen = 5;
    g.flags = groupFlag::kInUse;
    // Saving matters: a refused operation reloads the table from GRP.DAT, and a group set up only
    // in memory would be lost there.
    putGroup();
  }
  void TearDown() override {
    // The poster captures this fixture, so it has to be taken off before the fixture is destroyed.
    core::setAidePoster(nullptr);
    core::closeDataFiles();
    core::closeTrapFile();
    qtest::resetBoardModules();
    core::setConsoleSink(nullptr);
    // A test may install hooks that refer to its own local variables; none may outlive it.
    adminHooks() = {};
    TerminalTest::TearDown();
  }

  template <class F>
  void edit(const std::string& name, F change) {
    // This changes the stored record. A test that edits the user on line calls become() again
    // afterwards, so that the current user takes up the change. A failed assertion here leaves
    // only this helper, not the test.
    ASSERT_TRUE(qtest::editUserRecord(name, change)) << name;
  }
  users::LogRecord record(const std::string& name) {
    users::LogRecord r = qtest::userRecord(name);
    EXPECT_TRUE(r.inUse) << name;
    return r;
  }

  void become(const std::string& name) {
    ASSERT_TRUE(qtest::becomeUser(name)) << name;
    // Output from before the change of user is dropped, so that sent() cannot match an earlier
    // actor's text.
    line.sent.clear();
    line.carrier = true;
  }

  // Lines end with CR; a yes/no answer is one key.
  void answer(std::initializer_list<std::string> pieces) {
    // "Y" goes out as the bare key, "Writers" as "Writers\r", and an empty piece as a lone "\r",
    // the empty answer. A name of one letter therefore cannot be given as a line this way.
    for (const std::string& p : pieces) typed.push_back(p.size() == 1 ? p : p + "\r");
  }

  std::string trap() const {
    std::ifstream in(core::resolvePath(core::cfg().trapFile));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void onlyTrap(int category) {
    // Call this before the operation. Lines already in the log file stay there, so a later search
    // can still find them.
    core::cfg().trap.fill(0);
    core::cfg().trap[size_t(category)] = 1;
  }

  // The text and room of the newest message in MSG.DAT.
  std::pair<int, std::string> newestStored() {
    messages::State& m = messages::state();
    // The newest message number is turned into a table slot, whose location gives the place in the
    // file; the header must be read there before the text can be taken word by word.
    int64_t slot = messages::slotOf(core::cfg().newestMsg, core::cfg().msgTabBase);
    m.msgFile.seek(m.msgTab[size_t(slot)].location);
    EXPECT_TRUE(messages::readMsgHeader());
    std::string text, piece;
    while (messages::getMsgWord(piece, 150) != 0) text += piece;
    // The loop ends before adding the piece that came with the final 0, so it is added here.
    text += piece;
    return {m.curMsg.room, text};
  }

  GroupFile groupsOnDisk() {
    std::vector<uint8_t> b(groupDisk::kFileSize);
    // The file is read directly and not through state(), so a change made only in memory does not
    // show. The buffer starts as zeros, which is what a missing or short file leaves in it.
    std::ifstream(dir / "GRP.DAT", std::ios::binary).read(reinterpret_cast<char*>(b.data()), std::streamsize(b.size()));
    return decodeGroupFile(b.data());
  }
  HallFile hallsOnDisk() {
    std::vector<uint8_t> b(hallDisk::kFileSize);
    std::ifstream(dir / "HALL.DAT", std::ios::binary).read(reinterpret_cast<char*>(b.data()), std::streamsize(b.size()));
    return decodeHallFile(b.data());
  }

  // The live users in logTab order, as the series meet them.
  std::vector<std::string> tableOrder() {
    std::vector<std::string> names;
    for (int i = 0; i < users::logTabSize(); ++i) {
      const users::LogTabEntry& e = users::logTab()[size_t(i)];
      // An entry with either hash at zero holds no live user. Tests need the order of the rest
      // because a series takes its answers in that order.
      if (!e.passwordHash || !e.nameHash) continue;
      users::LogRecord r;
      users::getLog(r, e.slot);
      names.push_back(r.name);
    }
    return names;
  }
  // Membership is judged by record(), not by users::state().curUser; tests that care about the
  // user on line check that copy separately.
  bool member(const std::string& name, int g) { return inGroup(g, GroupGens(record(name).groupGen)); }
  bool sent(const std::string& text) const { return line.sent.find(text) != std::string::npos; }
};

TEST_F(GroupAdminTest, AskAddRemoveTakesOneKey) {
  become("Zed");
  struct Case { const char* key; AddRemove mode; const char* echo; };
  // The key "x" is neither A nor R and so gives the choice in brackets, both. Each echo starts
  // with a backspace, which moves back over the typed key before the word is written.
  for (const Case& c : {Case{"a", AR_ADD, "\bAdd"}, Case{"R", AR_REMOVE, "\bRemove"}, Case{"x", AR_BOTH, "\bBoth"}}) {
    line.sent.clear();
    typed.push_back(c.key);
    EXPECT_EQ(c.mode, askAddRemove()) << c.key;
    EXPECT_TRUE(sent("Add, remove, or both (A/R/[B]):")) << ::testing::PrintToString(line.sent);
    EXPECT_TRUE(sent(c.echo)) << c.key;
  }
}

TEST_F(GroupAdminTest, GroupMemberAddsAndRemovesByGeneration) {
  become("Sam");
  onlyTrap(core::TRAP_AIDE);
  answer({"wri", "bob", "Y"});   // the beginning of the name is enough for an aide
  groupMember();
  // Membership is held as a copy of the group's generation: Writers has 5, so Bob's entry for slot
  // 2 becomes 5.
  EXPECT_EQ(5, record("Bob").groupGen[2]);
  EXPECT_NE(std::string::npos, trap().find("Bob added to group Writers by Sam"));
  auto [room, text] = newestStored();
  EXPECT_EQ(rooms::AIDEROOM, room);
  EXPECT_EQ("Bob added to group Writers by Sam", text);

  // The same three answers now remove him, because the operation turns the present membership
  // round. His entry goes from 5 to 5 - 1 = 4, which no longer matches the group.
  answer({"Writers", "Bob", "Y"});
  groupMember();
  EXPECT_EQ(4, record("Bob").groupGen[2]) << "held one behind the group";
  EXPECT_EQ("Bob kicked out of group Writers by Sam", newestStored().second);
  EXPECT_NE(std::string::npos, trap().find("Bob kicked out of group Writers by Sam"));

  answer({"Writers", "Bob", "Y"});
  groupMember();
  EXPECT_TRUE(member("Bob", 2)) << "added again: the current generation";
}

TEST_F(GroupAdminTest, OwnRecordChangesTheUserOnLineAtOnce) {
  become("Sam");
  answer({"Writers", "Sam", "Y"});
  groupMember();
  // Sam is both the actor and the user changed, so the copy in memory must change along with the
  // stored record. Otherwise the save below would write the old generation back over the new one.
  EXPECT_TRUE(inGroup(2, GroupGens(users::state().curUser.groupGen)));
  answer({"Writers", "sam", "Y"});
  groupMember();
  EXPECT_FALSE(inGroup(2, GroupGens(users::state().curUser.groupGen)));
  users::saveCurUser();   // his next save does not bring the membership back
  EXPECT_FALSE(member("Sam", 2));
}

TEST_F(GroupAdminTest, GroupMemberRefusesWhatTheActorMayNotSee) {
  state().groups[3] = Group{"Council", 9, "", uint8_t(groupFlag::kInUse | groupFlag::kLocked), 0};
  state().groups[4] = Group{"Shadows", 9, "", uint8_t(groupFlag::kInUse | groupFlag::kHidden), 0};
  struct Case { const char* actor; const char* group; bool found; };
  for (const Case& c : {Case{"Zed", "Council", false}, Case{"Sam", "Council", true},
                        Case{"Zed", "Shadows", false}, Case{"Zed", "Nothing", false}}) {
    become(c.actor);
    // A group that is found leads on to the question for a user, where "Nobody" ends the operation
    // without a change. A refused group ends it at once, so a second answer would be left in the
    // queue.
    if (c.found)
      answer({c.group, "Nobody"});
    else
      answer({c.group});
    groupMember();
    EXPECT_EQ(!c.found, sent("No such group.")) << c.actor << " " << c.group;
    if (c.found) {
      EXPECT_TRUE(sent("No 'Nobody' known.")) << c.actor;
    }
  }
  // A member sees the hidden group.
  edit("Zed", [](users::LogRecord& r) { r.groupGen[4] = 9; });
  // Zed is loaded again so that the current user carries generation 9, which matches Shadows;
  // being an aide was not enough to see it.
  become("Zed");
  answer({"Shadows", "Bob", "Y"});
  groupMember();
  EXPECT_TRUE(member("Bob", 4));
}

TEST_F(GroupAdminTest, GroupAllUsersAsksEachUserAndAbortEnds) {
  become("Sam");
  std::vector<std::string> order = tableOrder();
  ASSERT_EQ(5u, order.size());
  // Everyone but Sam is asked to join; the first says yes, the second no,
  // the third aborts.
  std::vector<std::string> asked;
  for (const std::string& n : order) if (n != "Sam") asked.push_back(n);
  // Sam is made a member first so that the adding series passes him over; otherwise he would take
  // one of the answers meant for the others.
  edit("Sam", [](users::LogRecord& r) { r.groupGen[2] = 5; });
  become("Sam");
  onlyTrap(core::TRAP_AIDE);
  // Four names are in asked, but the abort at the third ends the series, so the fourth gets no
  // question and needs no key.
  answer({"Y", "N", "A"});
  groupAllUsers("Writers", AR_ADD);
  EXPECT_TRUE(member(asked[0], 2));
  EXPECT_FALSE(member(asked[1], 2));
  EXPECT_FALSE(member(asked[2], 2));
  EXPECT_FALSE(member(asked[3], 2));
  std::string addedLine = asked[0] + " added to group Writers by Sam";
  EXPECT_NE(std::string::npos, trap().find(addedLine));
  // The whole series posts a single message, with a line for the change made; the refusal and the
  // abort add no further message.
  ASSERT_EQ(1u, posted.size());
  EXPECT_EQ(rooms::AIDEROOM, posted[0].room);
  EXPECT_NE(std::string::npos, posted[0].text.find(" " + addedLine + "\n"));

  // Removal in a series logs under SYSOP.
  onlyTrap(core::TRAP_SYSOP);
  answer({"Y", "Y"});   // Sam himself and asked[0], in table order
  groupAllUsers("Writers", AR_REMOVE);
  EXPECT_FALSE(member(asked[0], 2));
  EXPECT_FALSE(inGroup(2, GroupGens(users::state().curUser.groupGen)));
  EXPECT_NE(std::string::npos, trap().find(asked[0] + " kicked out of group Writers by Sam"));

  state().groups[2].flags |= groupFlag::kLocked;
  become("Zed");
  // No answer is queued: a locked group turns an aide away before the first question.
  groupAllUsers("Writers", AR_BOTH);
  EXPECT_TRUE(sent("Group is locked."));
}

TEST_F(GroupAdminTest, UserAllGroupsOffersTheGroupsTheActorMaySee) {
  state().groups[3] = Group{"Shadows", 9, "", uint8_t(groupFlag::kInUse | groupFlag::kHidden), 0};
  become("Sam");
  onlyTrap(core::TRAP_SYSOP);
  // Bob is in Null (every new user is); Reserved_2 and Writers are offered,
  // the hidden group of which Sam is no member is not.
  ASSERT_TRUE(member("Bob", NULLGROUP));
  // A chooses adding only. Null is passed over since Bob is in it already, so N falls to
  // Reserved_2 and Y to Writers.
  answer({"A", "N", "Y"});
  userAllGroups("bob");
  EXPECT_FALSE(member("Bob", RESERVED2GROUP));
  EXPECT_TRUE(member("Bob", 2));
  EXPECT_FALSE(sent("Shadows"));
  EXPECT_NE(std::string::npos, trap().find("Bob added to group Writers by Sam"));
  ASSERT_EQ(1u, posted.size());

  userAllGroups("Nobody");
  EXPECT_TRUE(sent("No 'Nobody' known."));
}

TEST_F(GroupAdminTest, VerifyUsersVerifiesKillsAndStops) {
  for (const char* n : {"Bob", "Carol"}) edit(n, [](users::LogRecord& r) { r.unverified = true; });
  std::vector<std::string> pending;
  // Which of the two comes first depends on the user table, so the names are taken from it and not
  // assumed.
  for (const std::string& n : tableOrder()) if (n == "Bob" || n == "Carol") pending.push_back(n);
  std::vector<std::string> edited;
  // The hook stands in for the user editor and notes the name, which shows that only the verified
  // user was passed to it.
  adminHooks().editUser = [&](const std::string& name) { edited.push_back(name); };
  become("Sam");
  // The first is verified (edit: yes; groups: no); the second is refused
  // and killed.
  answer({"Y", "Y", "N", "N", "Y"});
  verifyUsers();
  const std::string& ok = pending[0];
  const std::string& gone = pending[1];
  EXPECT_FALSE(record(ok).unverified);
  EXPECT_EQ(std::vector<std::string>{ok}, edited);
  EXPECT_NE(std::string::npos, trap().find(ok + " verified by Sam"));
  EXPECT_NE(std::string::npos, trap().find("Un-verified user " + gone + " terminated"));
  EXPECT_TRUE(sent("'" + gone + "' terminated."));
  EXPECT_EQ(-1, users::findUser(gone));
  ASSERT_EQ(1u, posted.size());
  EXPECT_NE(std::string::npos, posted[0].text.find(ok + " verified by Sam"));

  // The user's own record is never offered for killing.
  edit("Sam", [](users::LogRecord& r) { r.unverified = true; });
  become("Sam");
  // One key is enough: after N on his own record no question about killing follows.
  answer({"N"});
  verifyUsers();
  EXPECT_FALSE(sent("Kill account"));
  EXPECT_TRUE(record("Sam").unverified);

  // Abort ends the series at once.
  edit("Sam", [](users::LogRecord& r) { r.unverified = false; });
  for (const char* n : {"Alice", "Zed"}) edit(n, [](users::LogRecord& r) { r.unverified = true; });
  line.sent.clear();
  answer({"A"});
  verifyUsers();
  EXPECT_TRUE(record("Alice").unverified);
  EXPECT_TRUE(record("Zed").unverified);
  // The count is still that of the first series; neither the refusal of Sam's own record nor the
  // abort posted anything.
  EXPECT_EQ(1u, posted.size());
}

TEST_F(GroupAdminTest, NewGroupTakesTheFirstFreeSlotWithTheNextGeneration) {
  become("Sam");
  // Null, Reserved_2 and Writers hold the slots before this one, so slot 3 is the first free one.
  state().groups[3].gen = 127;   // a slot used before, at the top of the range
  putGroup();
  GroupFile before = groupsOnDisk();
  answer({"Poets", "verse", "N", "N", "N"});   // refused at Confirm
  newGroup();
  EXPECT_FALSE(state().groups[3].flags & groupFlag::kInUse) << "table reloaded";
  // Comparing the encoded tables covers every stored field of every group in one check.
  EXPECT_EQ(encodeGroupFile(before), encodeGroupFile(groupsOnDisk()));

  onlyTrap(core::TRAP_SYSOP);
  // After the name and description, Y locks the group, N leaves it visible, Y confirms, and the
  // last N declines the question that follows the creation.
  answer({"Poets", "verse and rhyme", "Y", "N", "Y", "N"});
  newGroup();
  Group g = groupsOnDisk()[3];
  EXPECT_EQ("Poets", g.name);
  EXPECT_EQ("verse and rhyme", g.description);
  EXPECT_EQ(0, g.gen) << "127 + 1 wraps";
  EXPECT_EQ(groupFlag::kInUse | groupFlag::kLocked, g.flags);
  EXPECT_TRUE(member("Sam", 3)) << "the creator is a member";
  EXPECT_NE(std::string::npos, trap().find("Group Poets created"));

  // Names are compared without regard to case, so "poets" clashes with Poets.
  answer({"poets"});
  newGroup();
  EXPECT_TRUE(sent("We already have a 'poets' group."));
}

TEST_F(GroupAdminTest, ARecreatedGroupHasNoOldMembers) {
  become("Sam");
  // Bob's 5 matches Writers until it is deleted. The group made next in the slot gets 5 + 1 = 6,
  // so his 5 stays behind without a pass over all user records.
  edit("Bob", [](users::LogRecord& r) { r.groupGen[2] = 5; });
  onlyTrap(core::TRAP_SYSOP);
  answer({"Writers", "Y"});
  killGroup();
  EXPECT_FALSE(groupsOnDisk()[2].flags & groupFlag::kInUse);
  EXPECT_EQ(5, groupsOnDisk()[2].gen) << "deleting keeps the generation";
  EXPECT_NE(std::string::npos, trap().find("Group Writers deleted"));
  // The slot keeps generation 5 after the deletion, so an equal number alone must not make anyone
  // a member of a group no longer in use.
  EXPECT_FALSE(member("Bob", 2));

  answer({"Writers", "", "N", "N", "Y", "N"});
  newGroup();
  EXPECT_EQ(6, groupsOnDisk()[2].gen);
  EXPECT_FALSE(member("Bob", 2)) << "Bob's copy is of the old group";
}

TEST_F(GroupAdminTest, KillGroupRefusesWhileTheGroupOwnsSomething) {
  become("Sam");
  auto& tab = rooms::roomTab();
  // In the room entries below, 2 is the owning group's slot and 5 its generation. Ownership lapses
  // just as membership does: the entry with 4 at the end no longer belongs to the present Writers.
  const uint16_t owned = rooms::roomFlag::kInUse | rooms::roomFlag::kGroupOnly;
  struct Case { const char* name; std::function<void()> setUp; const char* message; };
  const Case cases[] = {
      {"Null", [] {}, "Cannot delete Null or Reserved_2 groups."},
      {"Reserved_2", [] {}, "Cannot delete Null or Reserved_2 groups."},
      {"Nothing", [] {}, "No such group."},
      {"Writers", [&] { tab[10] = {1, 2, 5, owned, "Den"}; }, "Group still has rooms."},
      {"Writers", [&] { state().halls[5] = Hall{"Wing", 2, uint8_t(hallFlag::kInUse | hallFlag::kGroupOnly), 0, {}, 0, ""}; },
       "Group still has hallways."},
  };
  for (const Case& c : cases) {
    // Both places are emptied before each case, so that only the obstacle the case sets up can
    // cause the refusal.
    tab[10] = {};
    state().halls[5] = {};
    c.setUp();
    line.sent.clear();
    // Only the name is queued, since each of these refusals comes before the confirmation.
    answer({c.name});
    killGroup();
    EXPECT_TRUE(sent(c.message)) << c.name << ": " << c.message;
    EXPECT_TRUE(groupsOnDisk()[2].flags & groupFlag::kInUse);
  }
  // A room owned by an earlier group of the slot does not hold it.
  tab[10] = {1, 2, 4, owned, "Den"};
  // Wing from the last case still names group 2 and would itself prevent the deletion.
  state().halls[5] = {};
  answer({"Writers", "Y"});
  killGroup();
  EXPECT_FALSE(groupsOnDisk()[2].flags & groupFlag::kInUse);
}

TEST_F(GroupAdminTest, RenameGroupChangesNameFlagsOrNothing) {
  become("Sam");
  state().groups[2].description = "old words";
  putGroup();
  // The answers are the group, its new name and description, Y for locked, N for hidden, and N at
  // the confirmation. The checks on state() show that the values already entered are thrown away.
  answer({"Writers", "Authors", "new words", "Y", "N", "N"});   // refused
  renameGroup();
  EXPECT_EQ("Writers", state().groups[2].name);
  EXPECT_EQ("old words", state().groups[2].description);

  onlyTrap(core::TRAP_SYSOP);
  answer({"Writers", "Authors", "", "Y", "Y", "Y"});
  renameGroup();
  Group g = groupsOnDisk()[2];
  EXPECT_EQ("Authors", g.name);
  EXPECT_EQ("old words", g.description) << "an empty answer keeps it";
  EXPECT_EQ(groupFlag::kInUse | groupFlag::kLocked | groupFlag::kHidden, g.flags);
  EXPECT_NE(std::string::npos, trap().find("Group Writers renamed Authors"));

  // Hidden now, and Sam is no member: only the console finds it.
  answer({"Authors"});
  renameGroup();
  EXPECT_TRUE(sent("No such group."));
  // The check for a taken name covers hidden groups too: Sam cannot find Authors, yet may not give
  // its name to another group.
  answer({"Reserved_2", "authors"});
  renameGroup();
  EXPECT_TRUE(sent("A 'authors' group already exists."));
}

TEST_F(GroupAdminTest, ListGroupsShowsWhatTheViewerMaySee) {
  state().groups[3] = Group{"Council", 9, "the board", uint8_t(groupFlag::kInUse | groupFlag::kLocked), 0};
  state().groups[4] = Group{"Shadows", 9, "", uint8_t(groupFlag::kInUse | groupFlag::kHidden), 0};
  for (bool sysop : {false, true}) {
    become(sysop ? "Sam" : "Zed");
    // An empty answer asks for the list of groups; a name, as further down, asks for that group's
    // users, rooms and halls.
    answer({""});
    listGroups();
    EXPECT_TRUE(sent("Writers")) << sysop;
    EXPECT_EQ(sysop, sent("(Locked)  the board")) << sysop;
    EXPECT_FALSE(sent("Shadows")) << sysop;
  }
  edit("Bob", [](users::LogRecord& r) { r.groupGen[2] = 5; });
  rooms::roomTab()[12] = {1, 2, 5, uint16_t(rooms::roomFlag::kInUse | rooms::roomFlag::kGroupOnly), "Den"};
  state().halls[6] = Hall{"Wing", 2, uint8_t(hallFlag::kInUse | hallFlag::kGroupOnly), 0, {}, 0, ""};
  become("Zed");
  answer({"Writers"});
  listGroups();
  size_t users = line.sent.find("Users:"), roomsAt = line.sent.find("Rooms:"), hallsAt = line.sent.find("Hallways:");
  ASSERT_NE(std::string::npos, hallsAt);
  // Bob is looked for from the Users heading on and must come before Rooms, and Den must fall
  // between Rooms and Hallways, so a name under the wrong heading fails.
  size_t bob = line.sent.find(" Bob", users), den = line.sent.find(" Den", roomsAt), wing = line.sent.find(" Wing", hallsAt);
  EXPECT_TRUE(users < bob && bob < roomsAt && roomsAt < den && den < hallsAt && hallsAt < wing) << line.sent;
  EXPECT_FALSE(sent(" Alice"));
}

TEST_F(GroupAdminTest, NewHallOwnedByAGroupIsReachableFromItsRoomForMembersOnly) {
  become("Sam");
  // The new hall takes its first room from here: the current room is put into the hall and given a
  // window to it.
  rooms::getRoom(rooms::LOBBY);
  // The slot held a deleted hall with a window in room 3.
  state().halls[2] = Hall{"Old", 0, 0, 0, {}, 0, ""};
  state().halls[2].rooms[3] = hallRoom::kWindow;
  // The old window is written to disk as well, so the new hall has to clear it there and not just
  // in memory.
  putHall();
  answer({"Arts", "writers", "Y"});
  onlyTrap(core::TRAP_SYSOP);
  newHall();
  HallFile disk = hallsOnDisk();
  const Hall& h = disk[2];
  EXPECT_EQ("Arts", h.name);
  EXPECT_EQ(hallFlag::kInUse | hallFlag::kGroupOnly, h.flags);
  EXPECT_EQ(2, h.group);
  EXPECT_EQ(hallRoom::kInHall | hallRoom::kWindow, h.rooms[rooms::LOBBY]);
  EXPECT_EQ(0, h.rooms[3]) << "no window left from the slot's old hall";
  EXPECT_TRUE(disk[ROOT].rooms[rooms::LOBBY] & hallRoom::kWindow);
  EXPECT_NE(std::string::npos, trap().find("Hall Arts created"));

  // This is a copy of the record. Setting the generation in it tries out membership without saving
  // anything for Bob.
  users::LogRecord bob = record("Bob");
  EXPECT_FALSE(hallAccessible(2, GroupGens(bob.groupGen))) << "not a member";
  bob.groupGen[2] = 5;
  EXPECT_TRUE(hallAccessible(2, GroupGens(bob.groupGen)));

  // Refusals reload the table.
  answer({"Music", "", "N"});
  newHall();
  answer({"Dance", "nobody here"});
  newHall();
  EXPECT_TRUE(sent("No such group."));
  // Neither the refusal at the end nor the unknown group may leave a half-made hall in the live
  // table.
  EXPECT_EQ(encodeHallFile(hallsOnDisk()), encodeHallFile(state().halls));
  EXPECT_EQ(-1, findHall("Music"));
  EXPECT_EQ(-1, findHall("Dance"));
}

TEST_F(GroupAdminTest, RenameHallDescriptionAndGroup) {
  become("Sam");
  state().halls[2] = Hall{"Arts", 0, hallFlag::kInUse, 0, {}, 0, ""};
  putHall();
  onlyTrap(core::TRAP_SYSOP);
  // In turn: the hall, its new name, Y for a description and its file, Y for a group owner and its
  // name, and Y to confirm. The two inner Y answers set kDescribed and kGroupOnly.
  answer({"arts", "Crafts", "Y", "crafts.txt", "Y", "Writers", "Y"});
  renameHall();
  Hall h = hallsOnDisk()[2];
  EXPECT_EQ("Crafts", h.name);
  EXPECT_EQ("crafts.txt", h.hallDesc);
  EXPECT_EQ(hallFlag::kInUse | hallFlag::kDescribed | hallFlag::kGroupOnly, h.flags);
  EXPECT_EQ(2, h.group);
  EXPECT_NE(std::string::npos, trap().find("Hall Arts renamed Crafts"));

  // N is given for the description too, but the refusal at the end must leave kDescribed as it
  // was; the comparison of the encoded tables shows it.
  answer({"Crafts", "", "N", "Y", "", "N"});   // refused: nothing changes
  renameHall();
  EXPECT_TRUE(sent("Owned by group Writers"));
  EXPECT_EQ(encodeHallFile(hallsOnDisk()), encodeHallFile(state().halls));
  EXPECT_TRUE(state().halls[2].flags & hallFlag::kGroupOnly);

  answer({"Nowhere"});
  renameHall();
  EXPECT_TRUE(sent("No hall Nowhere"));
  answer({"Crafts", "root"});
  renameHall();
  EXPECT_TRUE(sent("A root hall already exists"));
}

TEST_F(GroupAdminTest, KillHallOnlyOnceItsRoomsAreExcluded) {
  become("Sam");
  Hall arts{"Arts", 0, hallFlag::kInUse, 0, {}, 0, ""};
  arts.rooms[rooms::LOBBY] = hallRoom::kInHall;
  arts.rooms[rooms::MAILROOM] = hallRoom::kInHall;
  state().halls[2] = arts;
  putHall();
  // killHall() asks for no name; it works on the current hall.
  state().curHallNo = 2;
  // Lobby is excluded, then the series is aborted: the exclusion is kept.
  answer({"Y", "A"});
  killHall();
  EXPECT_TRUE(sent("Hall 'Arts' still has rooms."));
  EXPECT_EQ(0, hallsOnDisk()[2].rooms[rooms::LOBBY]);
  ASSERT_EQ(1u, posted.size());
  EXPECT_NE(std::string::npos, posted[0].text.find(" Excluded Lobby\n"));

  onlyTrap(core::TRAP_SYSOP);
  // Lobby went in the first run, so the first Y excludes Mail, the only room left, and the second
  // confirms the deletion.
  answer({"Y", "Y"});
  killHall();
  EXPECT_FALSE(hallsOnDisk()[2].flags & hallFlag::kInUse);
  EXPECT_TRUE(sent("Hallway 'Arts' deleted."));
  EXPECT_NE(std::string::npos, trap().find("Hallway 'Arts' deleted."));
  // One message is from the aborted run and two more are from this one.
  EXPECT_EQ(3u, posted.size());
  // The deleted hall was the current one, so the caller is moved to Root and not left in an unused
  // slot.
  EXPECT_EQ(ROOT, state().curHallNo);

  // Nothing is queued: the current hall is now Root, which is refused before any question.
  answer({});
  killHall();
  EXPECT_TRUE(sent("Root and Maintenance hallways are required."));
}

TEST_F(GroupAdminTest, ForceAndListHalls) {
  become("Sam");
  // Sam is not made a member of the owning group, so only forcing gets him into this hall.
  state().halls[7] = Hall{"Secret", 3, uint8_t(hallFlag::kInUse | hallFlag::kGroupOnly), 0, {}, 0, ""};
  onlyTrap(core::TRAP_SYSOP);
  answer({"secret"});
  forceHall();
  EXPECT_EQ(7, state().curHallNo);
  EXPECT_NE(std::string::npos, trap().find("Access forced to hallway Secret"));
  answer({"nowhere"});
  forceHall();
  EXPECT_TRUE(sent("No such hall."));
  EXPECT_EQ(7, state().curHallNo);

  line.sent.clear();
  listAllHalls();
  // Halls come in slot order with the unused slots passed over: 0, 1 and then 7.
  EXPECT_TRUE(sent(" Root: Maintenance: Secret:")) << ::testing::PrintToString(line.sent);
}

TEST_F(GroupAdminTest, RoomInHallSingleAndSeriesForms) {
  become("Zed");
  onlyTrap(core::TRAP_AIDE);
  // Dump is not yet in Root, so Y adds it. The message goes into the message file by itself, while
  // the series below posts one summary.
  answer({"dump", "Y"});
  roomInHallAsk();
  EXPECT_TRUE(hallsOnDisk()[ROOT].rooms[rooms::DUMP] & hallRoom::kInHall);
  EXPECT_EQ("Room Dump added to hall Root by Zed", newestStored().second);
  EXPECT_NE(std::string::npos, trap().find("Room Dump added to hall Root by Zed"));

  answer({"Mars"});
  roomInHallAsk();
  EXPECT_TRUE(sent("No Mars room"));

  // Lobby, Mail, Aide, Dump in turn: exclude Mail, keep the rest.
  answer({"N", "Y", "N", "N"});
  allRoomsInHall();
  EXPECT_FALSE(hallsOnDisk()[ROOT].rooms[rooms::MAILROOM] & hallRoom::kInHall);
  ASSERT_EQ(1u, posted.size());
  EXPECT_EQ(" Excluded Mail\n\n By Zed, in hall Root\n", posted[0].text);
  // Nothing changed: nothing posted.
  answer({"N", "A"});
  allRoomsInHall();
  EXPECT_EQ(1u, posted.size());
}

TEST_F(GroupAdminTest, ToggleWindowOfTheCurrentRoom) {
  become("Zed");
  rooms::getRoom(rooms::LOBBY);
  onlyTrap(core::TRAP_AIDE);
  answer({"Y"});
  // The operation turns the window flag round, so the same Y first opens the window and then
  // closes it.
  toggleWindow();
  EXPECT_TRUE(hallsOnDisk()[ROOT].rooms[rooms::LOBBY] & hallRoom::kWindow);
  EXPECT_EQ("Hall Root made visible from room Lobby> by Zed", newestStored().second);
  answer({"Y"});
  toggleWindow();
  EXPECT_FALSE(hallsOnDisk()[ROOT].rooms[rooms::LOBBY] & hallRoom::kWindow);
  EXPECT_NE(std::string::npos, trap().find("Hall Root made invisible from room Lobby> by Zed"));
}

TEST_F(GroupAdminTest, DefaultHallStoresTheNameHashAndZeroForRoot) {
  become("Bob");
  rooms::getRoom(rooms::AIDEROOM);   // a window of both fixed halls
  answer({"maint"});
  setDefaultHall();
  EXPECT_TRUE(sent("Default hallway: Maintenance"));
  // The record holds the hash as a signed 16-bit number, so the computed hash is cast the same way
  // before comparing; one above 32767 would otherwise differ.
  EXPECT_EQ(int16_t(messages::nameHash("Maintenance")), record("Bob").defaultHall);
  answer({"root"});
  setDefaultHall();
  EXPECT_EQ(0, record("Bob").defaultHall);

  // A hall that is no window of the room, or owned by a group he is not in.
  state().halls[2] = Hall{"Arts", 2, uint8_t(hallFlag::kInUse | hallFlag::kGroupOnly), 0, {}, 0, ""};
  // Arts has a window here, so it is the group ownership alone that bars Bob.
  state().halls[2].rooms[rooms::AIDEROOM] = hallRoom::kWindow;
  answer({"Arts"});
  setDefaultHall();
  EXPECT_TRUE(sent("No such hall."));
  rooms::getRoom(rooms::LOBBY);
  // The refusal of Arts printed the same text; without this the next check would pass on the old
  // output.
  line.sent.clear();
  answer({"maint"});
  setDefaultHall();
  EXPECT_TRUE(sent("No such hall."));
  EXPECT_EQ(0, record("Bob").defaultHall);
}

}  // namespace
