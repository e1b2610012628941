// The Read command's group restriction and the halls of a room, as the
// caller sees them.
#include "navigation/hall_prompts.h"

#include <gtest/gtest.h>

#include "rooms/halls.h"
#include "rooms/room_record.h"
#include "tests/terminal_fakes.h"
#include "users/state.h"

namespace {

// Checks two prompts against small tables built in memory, with no files behind them. The fixture
// sets up groups whose generations the current user partly matches, and the tests add the halls
// and the caller's rights. One runs the question for a reading group through a table of answers,
// the other compares the line that lists the halls of a room.
class HallPromptsTest : public qtest::TerminalTest {
 protected:
  void SetUp() override {
    TerminalTest::SetUp();
    users::resetState();
    halls::resetState();
    rooms::resetState();
    users::callVars().termWidth = 79;
    auto& groups = halls::state().groups;
    groups[0] = {"Null", 1, "", halls::groupFlag::kInUse, 0};
    groups[2] = {"Gardeners", 5, "", halls::groupFlag::kInUse, 0};
    groups[3] = {"Vault", 2, "", halls::groupFlag::kInUse | halls::groupFlag::kLocked, 0};
    groups[4] = {"Garage", 9, "", halls::groupFlag::kInUse, 0};
    // The user matches Null, Gardeners (5) and Vault (2). His entry for Garage is left unset and
    // does not match its 9, so he is not in that group.
    auto& gens = users::state().curUser.groupGen;
    gens[0] = 1;
    gens[2] = 5;
    gens[3] = 2;
  }
  void TearDown() override {
    users::resetState();
    halls::resetState();
    rooms::resetState();
    TerminalTest::TearDown();
  }
};

TEST_F(HallPromptsTest, ReadGroupRestrictionCases) {
  struct Case { const char* typed; bool aide, sysop; bool stands; const char* group; const char* said; };
  const Case cases[] = {
      {"gardeners\r", false, false, true, "Gardeners", " Reading group Gardeners only."},
      {"Gard\r", false, false, true, "Gardeners", "Reading group Gardeners only."},  // a member's partial name
      {"Garage\r", false, false, false, "", ""},           // exact name of a group he is not in
      {"Gara\r", false, false, false, "", "No such group!"},  // partial names hide other groups
      {"Gara\r", true, false, true, "Garage", "Reading group Garage only."},  // aides see them
      {"Vault\r", false, false, false, "", ""},             // locked: members are refused silently
      {"Vault\r", false, true, true, "Vault", "Reading group Vault only."},
      {"Nowhere\r", true, true, false, "", " No such group!"},
      {"\r", false, false, false, "", ""},
  };
  for (const Case& c : cases) {
    line.sent.clear();
    typed.clear();
    typed.push_back(c.typed);
    users::callVars().userAide = c.aide;
    users::callVars().userSysop = c.sysop;
    // The old value shows that a refused or empty answer clears the string, so no earlier
    // restriction stays in force.
    std::string readGroup = "stale";
    EXPECT_EQ(c.stands, halls::askReadGroup(readGroup)) << c.typed;
    EXPECT_EQ(c.group, readGroup) << c.typed;
    // An empty text means that the case does not pin down a message; the check on "Reading group"
    // below still applies to it.
    if (*c.said) {
      EXPECT_NE(line.sent.find(c.said), std::string::npos) << c.typed << "|" << line.sent;
    }
    EXPECT_EQ(line.sent.find("Reading group") != std::string::npos, c.stands) << c.typed;
  }
}

TEST_F(HallPromptsTest, RoomHallsListsTheHallsThatAdmitTheUser) {
  auto& hs = halls::state().halls;
  using namespace halls;
  hs[0].name = "Root";
  hs[1].name = "Maintenance";
  hs[2].name = "Garden Shed";
  hs[3].name = "Garage Hall";
  hs[4].name = "Old Hall";
  // Old Hall gets no in-use flag but is given the room below, so its absence from the list rests
  // on the flag alone.
  for (int h : {0, 1, 2, 3}) hs[size_t(h)].flags = hallFlag::kInUse;
  hs[2].flags |= hallFlag::kGroupOnly;
  hs[2].group = 2;   // the user is a gardener
  hs[3].flags |= hallFlag::kGroupOnly;
  hs[3].group = 4;   // but not in the garage
  for (int h : {0, 2, 3, 4}) hs[size_t(h)].rooms[5] = hallRoom::kInHall;
  hs[1].rooms[5] = hallRoom::kWindow;   // a window is not containment
  rooms::state().roomBuf.name = "Potting";
  rooms::state().curRoomNo = 5;
  halls::showRoomHalls();
  // The expected text is 48 characters long, so only the start of the output is compared; the two
  // checks below cover the rest for halls that must not appear.
  EXPECT_EQ("Room Potting is contained in Root: Garden Shed: ", line.sent.substr(0, 48)) << line.sent;
  EXPECT_EQ(line.sent.find("Garage"), std::string::npos);
  EXPECT_EQ(line.sent.find("Old Hall"), std::string::npos);
}

}  // namespace
