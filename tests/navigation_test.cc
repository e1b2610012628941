// Moving between rooms and halls and the known-rooms listings, as a caller
// on the modem meets them: a scratch ROOM.DAT with the fixed rooms and a few
// more, the default halls, a logged-in user whose message counts are set by
// hand, and the text the line received.
#include "rooms/navigation.h"

#include <gtest/gtest.h>

#include <string>

#include "core/system.h"
#include "messages/msg_file.h"
#include "rooms/halls.h"
#include "rooms/room_record.h"
#include "tests/scratch_dir.h"
#include "tests/terminal_fakes.h"
#include "users/call_vars.h"
#include "users/login.h"
#include "users/state.h"

namespace {

using namespace rooms;
using users::RoomVisit;

class NavTest : public qtest::TerminalTest {
 protected:
  void SetUp() override {
    TerminalTest::SetUp();
    resetModules();
    core::setConsoleSink([](std::string_view) {});
    core::cfg().homePath = dir.path();
    core::cfg().roomPath = dir / "rooms";
    dir.mkdir("rooms");
    ASSERT_EQ(core::DataFileOpen::created, openOrCreateRoomFile());
    clearRoomFile();
    halls::state().groups = halls::defaultGroupFile();
    halls::state().halls = halls::defaultHallFile();
    users::CallVars& v = users::callVars();
    v = users::CallVars{};   // the users reset cleared them
    v.termWidth = 80;
    v.termLinefeeds = true;
    users::LogRecord& u = user();
    u.inUse = true;
    u.name = "Alice";
    u.groupGen[0] = halls::state().groups[0].gen;
    for (int g = 1; g < halls::MAXGROUPS; ++g) u.groupGen[size_t(g)] = halls::staleGen(halls::state().groups[size_t(g)].gen);
    for (int r = 0; r < core::MAXROOMS; ++r) learn(r);
    users::session::state().loggedIn = true;
    getRoom(LOBBY);
  }
  void TearDown() override {
    resetModules();
    core::setConsoleSink(nullptr);
    TerminalTest::TearDown();
  }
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
    bool hidden = !(e.flags & roomFlag::kPublic) || r == AIDEROOM;
    visit(r).gen = hidden ? halls::staleGen(e.gen) : e.gen;
    visit(r).visitIndex = 1;
  }

  // A room in use in slot r, in the given hall.
  static void addRoom(int r, const std::string& name, uint16_t flags = roomFlag::kPublic, int hall = 0,
                      const std::string& info = "") {
    RoomRecord rec;
    rec.gen = uint8_t(r % 7 + 1);
    rec.flags = uint16_t(roomFlag::kInUse | flags);
    rec.name = name;
    rec.infoLine = info;
    const int back = state().curRoomNo;
    state().roomBuf = rec;
    state().curRoomNo = r;
    putRoom(r);
    syncRoomTab();
    halls::state().halls[size_t(hall)].rooms[size_t(r)] |= halls::hallRoom::kInHall;
    learn(r);
    getRoom(back);
  }
  static void setNew(int r, int news, int visible = 10) {
    count(r).news = uint16_t(news);
    count(r).visible = uint16_t(visible);
    count(r).total = uint16_t(visible + 2);
  }
  // A hall in use holding the rooms, with the windows given.
  static void addHall(int h, const std::string& name, std::initializer_list<int> roomsIn,
                      std::initializer_list<int> windows = {}) {
    halls::Hall& hall = halls::state().halls[size_t(h)];
    hall.name = name;
    hall.flags = halls::hallFlag::kInUse;
    for (int r : roomsIn) hall.rooms[size_t(r)] |= halls::hallRoom::kInHall;
    for (int r : windows) hall.rooms[size_t(r)] |= halls::hallRoom::kWindow;
  }

  // What the caller saw, without the carriage returns.
  std::string shown() {
    std::string out;
    for (char c : line.sent)
      if (c != '\r' && c != '\0') out += c;
    line.sent.clear();
    return out;
  }

  ScratchDir dir;
};

// The text with each separator that was rubbed out (two backspaces and two
// blanks over it) taken away.
std::string rubbed(std::string s) {
  for (size_t at; (at = s.find("\b\b  ")) != std::string::npos && at >= 2;) s.replace(at - 2, 6, "");
  return s;
}

TEST_F(NavTest, GotoLoopVisitsEveryRoomWithNewMessagesThenLobby) {
  addRoom(4, "Games");
  addRoom(5, "Music");
  addRoom(6, "Books");
  setNew(LOBBY, 1);
  setNew(4, 2);
  setNew(6, 3, 3);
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

  EXPECT_EQ(LOBBY, enterRoomByName(""));
  EXPECT_EQ("Lobby \n 10 messages ", shown());
  EXPECT_EQ(LOBBY, enterRoomByName("")) << "nothing new anywhere: Lobby again";
  EXPECT_EQ(LOBBY, state().curRoomNo);
  EXPECT_EQ("Lobby", state().roomBuf.name);
}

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
  visit(AIDEROOM).gen = roomTab()[AIDEROOM].gen;
  EXPECT_EQ(LOBBY, nextNewRoom());
}

TEST_F(NavTest, BypassLeavesTheRoomUnreadAndIsUsedOnce) {
  addRoom(4, "Games");
  addRoom(6, "Books");
  setNew(4, 2);
  setNew(6, 3);
  enterRoomByName("Games");
  visit(4).visitIndex = 5;
  nav::state().bypassMark = true;
  EXPECT_EQ(6, enterRoomByName(""));
  EXPECT_EQ(5, visit(4).visitIndex);
  EXPECT_EQ(2, count(4).news);
  EXPECT_FALSE(nav::state().bypassMark);
  EXPECT_EQ(4, enterRoomByName("")) << "the room bypassed is still unread";
  EXPECT_EQ(0, count(6).news);
}

TEST_F(NavTest, HiddenRoomReachedByItsExactNameIsAllNewAndListedAfterwards) {
  addRoom(7, "Secret Garden", 0);
  setNew(7, 0, 4);
  showRoomList(LIST_ALL, false, false);
  EXPECT_EQ(std::string::npos, shown().find("Secret"));

  EXPECT_EQ(LOBBY, enterRoomByName("Secret")) << "a part of the name reveals nothing";
  EXPECT_EQ(" No 'Secret' room \n 0 messages ", shown());

  EXPECT_EQ(7, enterRoomByName("sECRET gARDEN"));
  EXPECT_EQ(roomTab()[7].gen, visit(7).gen);
  EXPECT_EQ(15, visit(7).visitIndex);
  EXPECT_EQ("4 messages ", shown());

  enterRoomByName("Lobby");
  shown();
  showRoomList(LIST_ALL, false, false);
  EXPECT_EQ(" \n Rooms with unread messages:\n \n No unseen msgs in:\nLobby>, Mail>, Secret Garden) \n ) => hidden room",
            rubbed(shown()));
}

}  // namespace
