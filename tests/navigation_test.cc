// Moving between rooms and halls and the known-rooms listings, as a caller
// on the modem meets them: a scratch ROOM.DAT with the fixed rooms and a few
// more, the default halls, a logged-in user whose message counts are set by
// hand, and the text the line received.
#include "navigation/navigation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/system.h"
#include "messages/msg_file.h"
#include "rooms/halls.h"
#include "rooms/room_record.h"
#include "tests/scratch_dir.h"
#include "tests/terminal_fakes.h"
#include "users/call_vars.h"
#include "login/login.h"
#include "users/state.h"

namespace {

using namespace rooms;
using users::RoomVisit;

// Drives room entry, hall steps and listings against a scratch board, comparing the text sent to
// the caller and the state left behind. A fixture builds the files and the user, helpers add rooms
// and halls and set counts, and each test then calls the navigation functions. Those functions
// share module state, so a room must be in the room table before the user can learn it, and the
// current room must be loaded before a move or search that starts from it. The text gathers on the
// line until shown() takes it, so a test must drain it before checking the next step.
class NavTest : public qtest::TerminalTest {
 protected:
  // The order matters: the paths are set before the room file is opened, the file exists before
  // learn() reads the room table, and the call variables are filled in after the reset that clears
  // them.
  void SetUp() override {
    TerminalTest::SetUp();
    resetModules();
    core::setConsoleSink([](std::string_view) {});
    core::cfg().homePath = dir.path();
    core::cfg().roomPath = dir / "rooms";
    dir.mkdir("rooms");
    // The scratch directory is new, so any result but created would mean the test had picked up
    // some other room file.
    ASSERT_EQ(core::DataFileOpen::created, openOrCreateRoomFile());
    clearRoomFile();
    ASSERT_EQ("", core::commitNewDataFiles());
    halls::state().groups = halls::defaultGroupFile();
    halls::state().halls = halls::defaultHallFile();
    users::CallVars& v = users::callVars();
    v = users::CallVars{};   // the users reset cleared them
    v.termWidth = 80;
    v.termLinefeeds = true;
    users::LogRecord& u = user();
    u.inUse = true;
    u.name = "Alice";
    // Membership is a matching generation: the user belongs to group 0 and, with stale
    // generations, to none of the others. Tests admit him to group 1 later by copying its
    // generation.
    u.groupGen[0] = halls::state().groups[0].gen;
    for (int g = 1; g < halls::MAXGROUPS; ++g) u.groupGen[size_t(g)] = halls::staleGen(halls::state().groups[size_t(g)].gen);
    // This covers the fixed rooms and the empty slots; addRoom() calls learn() again once its slot
    // holds a real room.
    for (int r = 0; r < core::MAXROOMS; ++r) learn(r);
    users::session::state().loggedIn = true;
    // Tests start in Lobby with its record in roomBuf, the room addRoom() then returns to.
    getRoom(LOBBY);
  }
  void TearDown() override {
    resetModules();
    core::setConsoleSink(nullptr);
    TerminalTest::TearDown();
  }
  // Run on both sides of a test, since these modules keep their state in globals that would
  // otherwise carry over into the next one.
  static void resetModules() {
    users::resetState();
    users::session::resetState();
    rooms::resetState();
    rooms::nav::resetState();
    halls::resetState();
    messages::resetState();
  }

  static users::LogRecord& user() { return users::state().curUser; }
  static RoomVisit& visit(int r) { return user().roomVisit[size_t(r)]; }
  static messages::RoomMsgCount& count(int r) { return messages::state().roomMsgCount[size_t(r)]; }

  // The user knows a public room and not a hidden one (nor Aide), as a
  // login leaves him.
  static void learn(int r) {
    const RoomTabEntry& e = roomTab()[size_t(r)];
    // Aide is named apart from the flag, so it stays unknown here whatever its public flag says.
    bool hidden = !(e.flags & roomFlag::kPublic) || r == AIDEROOM;
    // A room is known when the user's generation equals the room's; a stale one makes it unknown
    // without touching the room.
    visit(r).gen = hidden ? halls::staleGen(e.gen) : e.gen;
    // A nonzero start lets a test see the index fall to 0 when the room is left as read.
    visit(r).visitIndex = 1;
  }

  // A room in use in slot r, in the given hall.
  static void addRoom(int r, const std::string& name, uint16_t flags = roomFlag::kPublic, int hall = 0,
                      const std::string& info = "") {
    RoomRecord rec;
    // Gives 1 to 7 and never 0: room 4 gets 5, room 7 gets 1, room 249 gets 5.
    rec.gen = uint8_t(r % 7 + 1);
    // kInUse is added here, so passing 0 as flags makes a room that exists but is hidden.
    rec.flags = uint16_t(roomFlag::kInUse | flags);
    rec.name = name;
    rec.infoLine = info;
    // Saving the new room goes through roomBuf and curRoomNo, so the number of the room the user
    // is in is kept and that room is loaded again at the end.
    const int back = state().curRoomNo;
    state().roomBuf = rec;
    state().curRoomNo = r;
    putRoom(r);
    // The table must take over the new record before learn() below, which copies the generation
    // from it.
    syncRoomTab();
    // The bit is added to what is there, so a window already set for this room in the hall
    // survives.
    halls::state().halls[size_t(hall)].rooms[size_t(r)] |= halls::hallRoom::kInHall;
    learn(r);
    getRoom(back);
  }
  static void setNew(int r, int news, int visible = 10) {
    count(r).news = uint16_t(news);
    count(r).visible = uint16_t(visible);
    // The total is two above the visible count, so a text that shows the wrong one is noticed: 5
    // visible gives 7 in total.
    count(r).total = uint16_t(visible + 2);
  }
  // A hall in use holding the rooms, with the windows given.
  static void addHall(int h, const std::string& name, std::initializer_list<int> roomsIn,
                      std::initializer_list<int> windows = {}) {
    halls::Hall& hall = halls::state().halls[size_t(h)];
    hall.name = name;
    // The flags are overwritten, so kGroupOnly or kDescribed must be added after this call, while
    // the room bits below are added to those the hall already has.
    hall.flags = halls::hallFlag::kInUse;
    for (int r : roomsIn) hall.rooms[size_t(r)] |= halls::hallRoom::kInHall;
    // A window does not put the room in the hall: a room named only in the second list is a way in
    // that the hall does not hold.
    for (int r : windows) hall.rooms[size_t(r)] |= halls::hallRoom::kWindow;
  }

  // What the caller saw, without the carriage returns.
  std::string shown() {
    std::string out;
    for (char c : line.sent)
      if (c != '\r' && c != '\0') out += c;
    // Emptying the line makes each call return only what was sent since the last one; a call whose
    // result is ignored discards text of no interest.
    line.sent.clear();
    return out;
  }

  ScratchDir dir;
};

// The text with each separator that was rubbed out (two backspaces and two
// blanks over it) taken away.
std::string rubbed(std::string s) {
  // In "Net>>, " followed by the rub-out the match is at 7, so six characters go from 5 on and
  // "Net>>" remains. The test for 2 keeps at - 2 from wrapping below zero.
  for (size_t at; (at = s.find("\b\b  ")) != std::string::npos && at >= 2;) s.replace(at - 2, 6, "");
  return s;
}

// An empty name asks for the next room with something new. Music has nothing new and is passed
// over, and each room left is marked read, which is what finally brings the loop back to Lobby.
TEST_F(NavTest, GotoLoopVisitsEveryRoomWithNewMessagesThenLobby) {
  addRoom(4, "Games");
  addRoom(5, "Music");
  addRoom(6, "Books");
  setNew(LOBBY, 1);
  setNew(4, 2);
  setNew(6, 3, 3);
  // Mail and a nonzero index are set so that leaving Games can be seen to clear both.
  visit(4).hasMail = true;
  visit(4).visitIndex = 6;

  EXPECT_EQ(4, enterRoomByName(""));
  EXPECT_EQ("Games \n 10 messages \n 2 new \n You have mail here. ", shown());
  EXPECT_EQ(0, visit(LOBBY).visitIndex) << "the room left is read";
  EXPECT_EQ(0, count(LOBBY).news);
  EXPECT_EQ(LOBBY, nav::state().prevRoomNo);

  EXPECT_EQ(6, enterRoomByName(""));
  EXPECT_EQ("Books \n 3 messages \n 3 new ", shown());
  EXPECT_FALSE(visit(4).hasMail);
  EXPECT_EQ(0, visit(4).visitIndex);
  EXPECT_EQ(0, count(4).news);

  // Lobby now shows no new line, because its count was cleared when it was left at the start.
  EXPECT_EQ(LOBBY, enterRoomByName(""));
  EXPECT_EQ("Lobby \n 10 messages ", shown());
  EXPECT_EQ(LOBBY, enterRoomByName("")) << "nothing new anywhere: Lobby again";
  EXPECT_EQ(LOBBY, state().curRoomNo);
  EXPECT_EQ("Lobby", state().roomBuf.name);
}

// Both rooms have new messages, so exclusion alone moves the choice to 5, and mail alone brings it
// back to 4.
TEST_F(NavTest, ExcludedRoomsAreSkippedUnlessTheyHoldMail) {
  addRoom(4, "Games");
  addRoom(5, "Music");
  setNew(4, 2);
  setNew(5, 2);
  visit(4).excluded = true;
  EXPECT_EQ(5, nextNewRoom());
  visit(4).hasMail = true;
  EXPECT_EQ(4, nextNewRoom());
}

TEST_F(NavTest, UnknownOrClosedRoomsAreNotChosenByTheLoop) {
  addRoom(4, "Secret", 0);                    // hidden, never told
  addRoom(5, "Elsewhere", roomFlag::kPublic, 1);   // only in Maintenance
  setNew(4, 2);
  setNew(5, 2);
  setNew(AIDEROOM, 2);
  // With the generation matching, Aide is known to the user, so what keeps it out is that he is
  // not an aide.
  visit(AIDEROOM).gen = roomTab()[AIDEROOM].gen;
  EXPECT_EQ(LOBBY, nextNewRoom());
}

TEST_F(NavTest, BypassLeavesTheRoomUnreadAndIsUsedOnce) {
  addRoom(4, "Games");
  addRoom(6, "Books");
  setNew(4, 2);
  setNew(6, 3);
  enterRoomByName("Games");
  // An index other than 0 or the starting 1 shows that the bypass kept the value rather than
  // setting it afresh.
  visit(4).visitIndex = 5;
  nav::state().bypassMark = true;
  EXPECT_EQ(6, enterRoomByName(""));
  EXPECT_EQ(5, visit(4).visitIndex);
  EXPECT_EQ(2, count(4).news);
  EXPECT_FALSE(nav::state().bypassMark);
  // The mark was used up by the move before, so Books is left as read this time while Games still
  // counts as new.
  EXPECT_EQ(4, enterRoomByName("")) << "the room bypassed is still unread";
  EXPECT_EQ(0, count(6).news);
}

TEST_F(NavTest, HiddenRoomReachedByItsExactNameIsAllNewAndListedAfterwards) {
  addRoom(7, "Secret Garden", 0);
  setNew(7, 0, 4);
  showRoomList(LIST_ALL, false, false);
  EXPECT_EQ(std::string::npos, shown().find("Secret"));

  // The user stays in Lobby, and the summary after the refusal is Lobby's own, with no messages.
  EXPECT_EQ(LOBBY, enterRoomByName("Secret")) << "a part of the name reveals nothing";
  EXPECT_EQ(" No 'Secret' room \n 0 messages ", shown());

  EXPECT_EQ(7, enterRoomByName("sECRET gARDEN"));
  // Entering by the full name, in any mix of case, makes the room known by copying its generation,
  // and sets the index to 15 in place of the 1 that learn() gave.
  EXPECT_EQ(roomTab()[7].gen, visit(7).gen);
  EXPECT_EQ(15, visit(7).visitIndex);
  EXPECT_EQ("4 messages ", shown());

  enterRoomByName("Lobby");
  shown();
  showRoomList(LIST_ALL, false, false);
  EXPECT_EQ(" \n Rooms with unread messages:\n \n No unseen msgs in:\nLobby>, Mail>, Secret Garden) \n ) => hidden room",
            rubbed(shown()));
}

TEST_F(NavTest, OnlyAnAideSeesAideInAListingEvenWhenTheUserOnceKnewIt) {
  // Knowing the generation is not enough: the listings and the entry by name below must still
  // refuse a user who is not an aide.
  visit(AIDEROOM).gen = roomTab()[AIDEROOM].gen;
  for (int mode : {LIST_ALL, LIST_NEW, LIST_OLD, LIST_WINDOWS}) {
    showRoomList(mode, false, false);
    EXPECT_EQ(std::string::npos, shown().find("Aide")) << mode;
  }
  EXPECT_EQ(LOBBY, enterRoomByName("Aide"));
  EXPECT_EQ(LOBBY, state().curRoomNo);
  // Drops the text of the refused entry, so the next check sees the listing alone.
  shown();
  users::callVars().userAide = true;
  showRoomList(LIST_OLD, false, false);
  EXPECT_NE(std::string::npos, shown().find("Aide)>"));
}

TEST_F(NavTest, PartialNamesPreferABeginningThenTheFirstRoomAfterTheCurrentOne) {
  addRoom(4, "Chess");
  addRoom(5, "Tech Chat");
  addRoom(8, "Chatter");
  addRoom(9, "Secret Chamber", 0);   // not known: never found by a part
  struct Case {
    int from;
    const char* text;
    int want;
  } cases[] = {
      {LOBBY, "chat", 8},   // begins with it, though Tech Chat comes first
      {LOBBY, "ch", 4},
      {4, "ch", 8},
      {8, "ch", 4},         // the search wraps round to the beginning
      {LOBBY, "ech", 5},    // only contained
      {LOBBY, "amber", -1},
      {LOBBY, "Chess Club", -1},
  };
  // The current room is loaded first because the search starts after it. From 4, "ch" passes Tech
  // Chat, which only contains it, and takes Chatter at 8; from 8 it passes the unknown room 9 and
  // wraps round to 4.
  for (const Case& c : cases) {
    getRoom(c.from);
    EXPECT_EQ(c.want, findRoomByName(c.text)) << c.from << " " << c.text;
  }
  getRoom(LOBBY);
  EXPECT_EQ(5, enterRoomByName("tech"));
}

// Hall 0 holds Lobby, Mail, Aide, 4, 5 and 6; room 5 is also a window into
// hall 2. With sub-hubs the loop heads for a window room when nothing is new.
TEST_F(NavTest, SubHubsSendTheLoopToAWindowRoom) {
  addRoom(4, "Games");
  addRoom(5, "Porch");
  addRoom(6, "Books");
  addHall(2, "Garden", {5, 6}, {5});
  addHall(3, "Cellar", {6, 7}, {});
  addRoom(7, "Wine", roomFlag::kPublic, 3);
  struct Case {
    const char* what;
    int subHubs, hall, from;
    bool excluded, mail;
    int want;
  } cases[] = {
      {"no sub-hubs: Lobby", 0, 0, 4, false, false, LOBBY},
      {"the window room", 1, 0, 4, false, false, 5},
      {"an excluded window with mail, outside Maintenance", 1, 0, 4, true, true, 5},
      {"an excluded window without mail: Lobby", 1, 0, 4, true, false, LOBBY},
      {"in the window room itself", 1, 0, 5, false, false, 5},
      {"in the excluded window room itself", 1, 0, 5, true, false, 5},
      {"Lobby is not in Cellar: the next room", 1, 3, 6, false, false, 7},
  };
  // Each case sets every value it depends on, since nothing is restored between them;
  // nextNewRoom() only picks a room and moves nobody.
  for (const Case& c : cases) {
    core::cfg().subHubs = uint8_t(c.subHubs);
    halls::state().curHallNo = c.hall;
    visit(5).excluded = c.excluded;
    visit(5).hasMail = c.mail;
    getRoom(c.from);
    EXPECT_EQ(c.want, nextNewRoom()) << c.what;
  }
  // Maintenance skips the search that lets mail past an exclusion.
  addHall(1, "Maintenance", {4, 5}, {5});
  // Room 5 is an excluded window with mail, as in the third case, yet here the answer is Lobby
  // because the hall is 1.
  core::cfg().subHubs = 1;
  halls::state().curHallNo = 1;
  visit(5).excluded = true;
  visit(5).hasMail = true;
  getRoom(4);
  EXPECT_EQ(LOBBY, nextNewRoom());
  // Neither a window nor Lobby in the hall, and nothing else open: stay.
  halls::state().curHallNo = 3;
  // Excluding room 7 takes away the next room that the last case in the table found.
  visit(7).excluded = true;
  getRoom(6);
  EXPECT_EQ(6, nextNewRoom());
}

TEST_F(NavTest, AutoNextHallStepsOnFromTheWindowRoom) {
  addRoom(4, "Games");
  addRoom(5, "Porch");
  addHall(2, "Garden", {5}, {5});
  core::cfg().subHubs = 1;
  user().autoNextHall = true;
  getRoom(4);
  // Nothing is new, so the loop picks the window room Porch, and autoNextHall then carries the
  // user through it from hall 0 to Garden. Without the setting, below, the same move leaves him in
  // hall 0.
  EXPECT_EQ(5, enterRoomByName(""));
  EXPECT_EQ(2, halls::state().curHallNo);
  EXPECT_EQ("Porch AutoSkip to Garden \n\n 0 messages ", shown());
  user().autoNextHall = false;
  halls::state().curHallNo = 0;
  getRoom(4);
  enterRoomByName("");
  EXPECT_EQ(0, halls::state().curHallNo);
}

TEST_F(NavTest, JumpBackRestoresTheUnreadStateOfTheRoomLeft) {
  addRoom(4, "Games");
  addRoom(6, "Books");
  setNew(4, 2);
  setNew(6, 3);
  EXPECT_EQ(4, enterRoomByName(""));
  // Set after entry, so it is the value saved when the room is left: leaving clears the index and
  // the count, and the jump brings back 3 and 2.
  visit(4).visitIndex = 3;
  EXPECT_EQ(6, enterRoomByName(""));
  EXPECT_EQ(0, count(4).news);
  shown();
  jumpBack();
  EXPECT_EQ(4, state().curRoomNo);
  EXPECT_EQ(3, visit(4).visitIndex);
  EXPECT_EQ(2, count(4).news);
  EXPECT_EQ("Games \n 10 messages \n 2 new ", shown());
  jumpBack();
  EXPECT_EQ(4, state().curRoomNo) << "the saved state is used once";
  EXPECT_EQ("", shown());
}

// The bypass leaves room 4 without marking it read, so the values 9 and 1 saved from Lobby must
// not be written into room 4, which has 4 and 2 of its own.
TEST_F(NavTest, JumpBackAfterABypassGivesTheRoomItsOwnStateNotAnEarlierRooms) {
  addRoom(4, "Games");
  addRoom(6, "Books");
  setNew(LOBBY, 1);
  setNew(4, 2);
  visit(LOBBY).visitIndex = 9;
  visit(4).visitIndex = 4;
  EXPECT_EQ(4, enterRoomByName(""));   // Lobby read: 9 and 1 saved
  nav::state().bypassMark = true;
  EXPECT_EQ(LOBBY, enterRoomByName(""));
  jumpBack();
  EXPECT_EQ(4, state().curRoomNo);
  EXPECT_EQ(4, visit(4).visitIndex);
  EXPECT_EQ(2, count(4).news);
}

TEST_F(NavTest, JumpBackIntoARoomNoLongerOpenDoesNothing) {
  addRoom(4, "Games");
  enterRoomByName("Games");
  enterRoomByName("Lobby");
  // Clears both the membership and the window bit, so room 4 is no longer in the user's hall
  // although he still knows it.
  halls::state().halls[0].rooms[4] = 0;
  shown();
  jumpBack();
  EXPECT_EQ(LOBBY, state().curRoomNo);
  EXPECT_EQ("", shown());
}

TEST_F(NavTest, TheNextCallerCannotJumpBackIntoTheRoomTheLastOneLeft) {
  addRoom(4, "Games");
  enterRoomByName("Games");
  enterRoomByName("Lobby");
  ASSERT_EQ(4, nav::state().prevRoomNo);
  users::session::state().loggedIn = false;   // a caller who never logged in
  users::terminate(false, 0);
  users::session::state().loggedIn = true;
  // Makes the room known again, so that a refused jump comes from the forgotten previous room and
  // not from an unknown one.
  visit(4).gen = roomTab()[4].gen;
  jumpBack();
  EXPECT_EQ(LOBBY, state().curRoomNo);
}

// Argument 1 walks up and 0 walks down. From Games the step up passes hidden 5 and room 6, which
// is in another hall, to reach 249, and the next wraps to Lobby.
TEST_F(NavTest, WalkRoomStepsOverClosedAndUnknownRoomsAndWraps) {
  addRoom(4, "Games");
  addRoom(5, "Secret", 0);
  addRoom(6, "Away", roomFlag::kPublic, 1);
  addRoom(249, "Last");
  setNew(LOBBY, 1);
  walkRoom(1);
  EXPECT_EQ(1, state().curRoomNo);
  // Walking out of a room marks it read and remembers it, as leaving by name does.
  EXPECT_EQ(0, count(LOBBY).news);
  EXPECT_EQ(LOBBY, nav::state().prevRoomNo);
  walkRoom(1);
  EXPECT_EQ(4, state().curRoomNo) << "Aide is for aides, Dump is in no hall";
  walkRoom(1);
  EXPECT_EQ(249, state().curRoomNo);
  walkRoom(1);
  EXPECT_EQ(LOBBY, state().curRoomNo);
  walkRoom(0);
  EXPECT_EQ(249, state().curRoomNo);
  shown();
  walkRoom(0);
  EXPECT_EQ(4, state().curRoomNo);
  EXPECT_EQ("Games \n 0 messages ", shown());

  users::callVars().userSysop = true;
  walkRoom(1);
  EXPECT_EQ(5, state().curRoomNo) << "a sysop steps into a hidden room";
  EXPECT_EQ(roomTab()[5].gen, visit(5).gen);
}

// A step needs a window for the current room in the target hall and, for a group-only hall,
// membership. From hall 0 the step up skips closed Club House and lands in Garden.
TEST_F(NavTest, HallStepsOnlyGoWhereTheWindowLeadsAndTheGroupAdmits) {
  addRoom(5, "Porch");
  addHall(2, "Club House", {5}, {5});
  addHall(3, "Garden", {5}, {5});
  addHall(4, "Attic", {5}, {});      // holds the room but has no window in it
  halls::state().halls[2].flags |= halls::hallFlag::kGroupOnly;
  halls::state().halls[2].group = 1;  // Reserved_2: not the user's

  nextHall(1);
  EXPECT_EQ("Lobby is not a window room. Try .kw ", shown());
  users::callVars().userExpert = true;
  nextHall(1);
  EXPECT_EQ("? ", shown());
  users::callVars().userExpert = false;

  getRoom(5);
  nextHall(1);
  EXPECT_EQ(3, halls::state().curHallNo);
  EXPECT_EQ("Garden ", shown());
  // Attic has no window for Porch, hall 0 has none and Club House is closed, so the search comes
  // full circle.
  nextHall(1);
  EXPECT_EQ(3, halls::state().curHallNo) << "no other hall to go to";
  nextHall(0);
  EXPECT_EQ(3, halls::state().curHallNo) << "Club House is closed to the user, hall 0 has no window here";
  EXPECT_EQ("", shown());

  user().groupGen[1] = halls::state().groups[1].gen;
  nextHall(0);
  EXPECT_EQ(2, halls::state().curHallNo);
  EXPECT_EQ("Club House ", shown());

  // Membership is withdrawn while the user stands in Club House, which is still listed because he
  // is there.
  user().groupGen[1] = halls::staleGen(halls::state().groups[1].gen);
  listHalls();
  EXPECT_EQ("\n Hallways accessible.\n Club House: Garden:", shown()) << "the current hall is always there";

  // Now that he is in Garden, Club House gets the same refusal as a hall that does not exist.
  // Answers are queued before the call, which reads them as typed input.
  typed.push_back("club\r");
  halls::state().curHallNo = 3;
  selectHall();
  EXPECT_EQ(3, halls::state().curHallNo);
  EXPECT_NE(std::string::npos, shown().find(" No such hall."));
  for (const char* answer : {"attic\r", "\r", "Nowhere\r"}) {
    typed.push_back(answer);
    selectHall();
    EXPECT_EQ(3, halls::state().curHallNo) << answer;
    EXPECT_NE(std::string::npos, shown().find(" No such hall.")) << answer;
  }
  // Part of a name is enough when the hall can be reached from the current room.
  typed.push_back("gar\r");
  halls::state().curHallNo = 0;
  selectHall();
  EXPECT_EQ(3, halls::state().curHallNo);
}

TEST_F(NavTest, HallDescriptionIsShownOnArrival) {
  addRoom(5, "Porch");
  addHall(3, "Garden", {5}, {5});
  halls::Hall& h = halls::state().halls[3];
  h.flags |= halls::hallFlag::kDescribed;
  h.hallDesc = "GARDEN.DES";
  users::callVars().userRoomDesc = true;
  getRoom(5);
  nextHall(1);
  EXPECT_EQ("Garden No hallway description GARDEN.DES", shown());
  // The hall names the file in capitals and it is written in small letters, so the lookup must not
  // depend on case.
  dir.write("rooms/garden.des", "Roses and weeds.\n");
  halls::state().curHallNo = 0;
  nextHall(1);
  std::string out = shown();
  EXPECT_NE(std::string::npos, out.find("<J>ump <P>ause <S>top")) << out;
  EXPECT_NE(std::string::npos, out.find("Roses and weeds.")) << out;
  // Showing the file must leave the working directory at the home path.
  EXPECT_EQ(dir.path(), std::filesystem::current_path().string());
}

TEST_F(NavTest, SummaryShowsAnAideTheTotalAndOnlyAUserTheNewCount) {
  addRoom(4, "Games");
  // One visible message checks the singular form and gives an aide a total of 3. Once the user is
  // logged out, the new count and the mail line both go.
  setNew(4, 1, 1);
  visit(4).hasMail = true;
  getRoom(4);
  roomSummary();
  EXPECT_EQ("1 message \n 1 new \n You have mail here. ", shown());
  users::callVars().userAide = true;
  roomSummary();
  EXPECT_EQ("3 total \n 1 message \n 1 new \n You have mail here. ", shown());
  users::callVars().userAide = false;
  users::session::state().loggedIn = false;
  roomSummary();
  EXPECT_EQ("1 message ", shown());
}

TEST_F(NavTest, RoomDescriptionIsShownOnTheFirstEntryOfTheCallOnly) {
  core::cfg().roomTell = true;
  users::callVars().userRoomDesc = true;
  addRoom(4, "Games", roomFlag::kPublic, 0, "Dice and cards");
  getRoom(4);
  // The description name is saved to the room file, and Lobby is loaded afterwards, so the entry
  // below has to read it back from there.
  state().roomBuf.descFile = "GAMES.TXT";
  putRoom(4);
  getRoom(LOBBY);
  dir.write("rooms/games.txt", "Welcome to the games room.\n");

  enterRoomByName("games");
  std::string out = shown();
  // Position 0 means the info line comes first, before the description.
  EXPECT_EQ(0u, out.find("Dice and cards\n "));
  EXPECT_NE(std::string::npos, out.find("<J>ump <N>ext <P>ause <S>top")) << out;
  EXPECT_NE(std::string::npos, out.find("Welcome to the games room.")) << out;
  EXPECT_EQ(dir.path(), std::filesystem::current_path().string());

  enterRoomByName("lobby");
  enterRoomByName("games");
  out = shown();
  EXPECT_NE(std::string::npos, out.find("Dice and cards")) << "the info line comes every time";
  EXPECT_EQ(std::string::npos, out.find("Welcome")) << out;

  users::callVars().userRoomDesc = false;
  // Leaving for Lobby had set the index to 0. It is made nonzero again, so that the silence is not
  // owed to the room being already read.
  visit(4).visitIndex = 2;
  roomDescription();
  EXPECT_EQ("", shown());
}

TEST_F(NavTest, RoomDescriptionThatIsMissingOrNamedOutsideTheRoomPath) {
  users::callVars().userRoomDesc = true;
  // This lies in the home directory, one level above the room path. The file named by the second
  // case therefore exists, yet nothing is shown, not even the message for a missing one.
  dir.write("secret.txt", "not for callers\n");
  struct Case {
    const char* file;
    const char* want;
  } cases[] = {
      {"NONE.TXT", "No room description NONE.TXT \n  \n "},
      {"../secret.txt", ""},
  };
  for (const Case& c : cases) {
    state().roomBuf.descFile = c.file;
    roomDescription();
    std::string out = shown();
    EXPECT_EQ(std::string::npos, out.find("not for callers")) << c.file;
    EXPECT_EQ(c.want, out) << c.file;
    EXPECT_EQ(dir.path(), std::filesystem::current_path().string()) << c.file;
  }
}

// Rooms of every kind for the listings.
class ListTest : public NavTest {
 protected:
  // Each special kind has one room, so a mode that lists a wrong room shows up by name. Quiet and
  // Dull are both excluded, but only Quiet has new messages, which separates the two cases in the
  // listings.
  void SetUp() override {
    NavTest::SetUp();
    addRoom(4, "Files", roomFlag::kPublic | roomFlag::kDirectory, 0, "the download area");
    addRoom(5, "Club", roomFlag::kPublic | roomFlag::kGroupOnly);
    addRoom(6, "Apps", roomFlag::kPublic | roomFlag::kApplication);
    addRoom(7, "Net", roomFlag::kPublic | roomFlag::kShared);
    addRoom(8, "Anon", roomFlag::kPublic | roomFlag::kAnonymous);
    addRoom(9, "Quiet");
    addRoom(10, "Dull");
    addHall(2, "Garden", {7}, {7});
    // Gives the rooms five visible messages and nothing new before three of them are changed
    // below; Lobby to Dump are included.
    for (int r = 0; r <= 10; ++r) setNew(r, 0, 5);
    setNew(4, 1, 5);
    setNew(7, 2, 5);
    setNew(9, 3, 5);
    visit(7).hasMail = true;
    visit(9).excluded = true;
    visit(10).excluded = true;
    shown();
  }
};

// Quiet is left out of the unread section despite its three new messages. Dull, excluded with
// nothing new, counts among the rooms without unseen messages and appears under excluded rooms
// only when that mode is asked for.
TEST_F(ListTest, EveryModeListsItsSectionsWithTheLegend) {
  // The sections end in a blank that is sent when something follows, so the cases where one comes
  // last cut it off with substr.
  const std::string unread = " \n Rooms with unread messages:\nFiles], Net>> ";
  const std::string mail = "\n You have private mail in:\nNet>> ";
  const std::string old = "\n No unseen msgs in:\nLobby>, Mail>, Club:, Apps>, Anon>, Dull> ";
  const std::string groupLegend = "\n : => group only room ";
  const std::string dirLegend = "\n ] => directory room";
  struct Case {
    int mode;
    std::string want;
  } cases[] = {
      {LIST_ALL, unread + mail + old + "\n Excluded rooms:\nQuiet> " + groupLegend + dirLegend},
      {LIST_NEW, unread + mail + dirLegend},
      {LIST_WINDOWS, " \n Rooms exiting to other halls: \n  Net>>"},
      {LIST_DIRECTORY, " \n Directory room:\nFiles]"},   // no legend for the obvious
      {LIST_MAIL, " " + mail.substr(0, mail.size() - 1)},
      {LIST_APPLICATION, " \n Application room:\nApps>"},
      {LIST_LIMITED, " \n Limited Access room:\nClub: " + groupLegend.substr(0, groupLegend.size() - 1)},
      {LIST_OLD, " " + old + groupLegend.substr(0, groupLegend.size() - 1)},
      {LIST_EXCLUDED, " \n Excluded rooms:\nQuiet>, Dull>"},
      {LIST_SHARED, " \n Shared room:\nNet>>"},
      {LIST_ANONYMOUS, " \n anonYmous room:\nAnon>"},
  };
  for (const Case& c : cases) {
    showRoomList(c.mode, false, false);
    EXPECT_EQ(c.want, rubbed(shown())) << c.mode;
  }
}

TEST_F(ListTest, LegendUsesTheGraphicsSetAndIsLeftOutForExperts) {
  // Carries two marks at once, so both the order of the marks after the name and the order of the
  // legend lines can be checked.
  addRoom(11, "Vault", roomFlag::kGroupOnly);   // hidden, group-only: shown once told
  visit(11).gen = roomTab()[11].gen;
  users::callVars().termIBM = true;
  showRoomList(LIST_OLD, false, false);
  std::string out = shown();
  EXPECT_NE(std::string::npos, out.find("Club\xB3,")) << out;
  EXPECT_NE(std::string::npos, out.find("Vault\xB3),")) << out;
  EXPECT_NE(std::string::npos, out.find("\n ) => hidden room \n \xB3 => group only room")) << out;
  showRoomList(LIST_DIRECTORY, false, false);
  EXPECT_EQ(std::string::npos, shown().find("=>")) << "the legend starts afresh with each listing";
  showRoomList(LIST_NEW, false, false);
  EXPECT_NE(std::string::npos, shown().find("\n \xB9 => directory room"));
  users::callVars().userExpert = true;
  showRoomList(LIST_ALL, false, false);
  EXPECT_EQ(std::string::npos, shown().find("=>"));
}

TEST_F(ListTest, LongEntriesCarryCountsAndInfoLines) {
  getRoom(7);
  // The second argument asks for the info line and the third for the counts. With both, the info
  // line moves below the counts, and a blank line follows even when the room has none.
  listRoomLine(4, true, false);
  EXPECT_EQ("Files]                         the download area\n", shown());
  // Listing another room must not leave its record in roomBuf, or the user would seem to have
  // moved.
  EXPECT_EQ(7, state().curRoomNo) << "the room the user is in stays current";
  EXPECT_EQ("Net", state().roomBuf.name);
  listRoomLine(7, false, true);
  EXPECT_EQ("Net>>                            5 messages,   2 new, (Mail)\n", shown());
  // An aide also gets the total, here 5 + 2 = 7.
  users::callVars().userAide = true;
  listRoomLine(4, true, true);
  EXPECT_EQ("Files]                           7 total,   5 messages,   1 new\n    the download area\n\n", shown());
  listRoomLine(9, true, true);
  EXPECT_EQ("Quiet>                           7 total,   5 messages,   3 new\n\n", shown());
}

TEST_F(ListTest, LongWindowListingNamesTheHallsEachWindowLeadsTo) {
  addHall(3, "Attic", {7}, {7});
  halls::state().halls[3].flags |= halls::hallFlag::kGroupOnly;
  halls::state().halls[3].group = 1;   // not the user's
  // Shed has a window for room 7 without holding it, and is still named; Attic has one too but is
  // left out because its group does not admit the user.
  addHall(4, "Shed", {}, {7});
  showRoomList(LIST_WINDOWS, true, false);
  EXPECT_EQ(" \n Rooms exiting to other halls: \n  Net>>, Garden: Shed: \n ", shown());
}

TEST_F(ListTest, ShortEntriesWrapBeforeTheWidth) {
  // "Club:, Apps>, " takes 14 columns and "Anon>," would bring the line to 20, the width itself,
  // so Anon starts a new line.
  users::callVars().termWidth = 20;
  showRoomList(LIST_OLD, false, false);
  // A name that would reach the width goes to the next line.
  EXPECT_EQ(" \n No unseen msgs \nin:\nLobby>, Mail>, \nClub:, Apps>, \nAnon>, Dull> \n : => group only \nroom",
            rubbed(shown()));
}

TEST_F(ListTest, AStoppedOutputEndsTheListing) {
  // Three lines bring on the pause while the unread section is being shown; the answer S must then
  // end the later sections and the legend too, not just the current one.
  qtest::setPageLines(3);
  typed.push_back("S");   // at the pause
  showRoomList(LIST_ALL, true, false);
  std::string out = shown();
  EXPECT_NE(std::string::npos, out.find("Rooms with unread")) << out;
  EXPECT_EQ(std::string::npos, out.find("Quiet")) << out;
  EXPECT_EQ(std::string::npos, out.find("=>")) << out;
}

}  // namespace
