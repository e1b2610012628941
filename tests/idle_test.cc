// The screen saver's states and its drawing.
#include "terminal/idle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/system.h"
#include "board/tables.h"

namespace {

// The saver reaches the clock, the login state and the screen through hooks. Here these read or
// record into the fields below, so a test moves time by hand and then inspects the calls.
class IdleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::resetState();
    core::idle::resetState();
    core::cfg().screenSave = 60;
    core::cfg().attr = 0x1F;
    core::cfg().vDateStamp = "%H:%M";
    auto& h = core::idleHooks();
    h = core::IdleHooks{};
    // Two separate clocks: this one measures idleness, while timeOfDay paces the drawing once the
    // screen is blank.
    h.seconds = [this] { return now; };
    h.timeOfDay = [this] { return calendar; };
    h.loggedIn = [this] { return loggedIn; };
    h.statusLine = [this] { ++statusLines; };
    h.saveScreen = [this] { calls.push_back("save"); };
    h.restoreScreen = [this] { calls.push_back("restore"); };
    h.writeText = [this](std::string_view t, uint8_t a) {
      written.push_back(std::string(t));
      attrs.push_back(a);
    };
    h.gotoXY = [this](int r, int c) { where.push_back({r, c}); };
  }
  void TearDown() override {
    // The hooks capture this fixture, so they must be dropped before it is destroyed.
    core::idleHooks() = core::IdleHooks{};
    core::idle::resetState();
    core::resetState();
  }
  uint32_t now = 1000;
  time_t calendar = 1700000000;
  bool loggedIn = false;
  int statusLines = 0;
  std::vector<std::string> calls, written;
  std::vector<uint8_t> attrs;
  std::vector<std::pair<int, int>> where;
};

// The first tick, at 1000, starts the wait. With a limit of 60 seconds the saver is still armed at
// 1059 and blanks at 1060, keeping the old colour until a key restores it.
TEST_F(IdleTest, ArmsOnFirstTickBlanksWhenIdleAndRestoresOnActivity) {
  auto& s = core::idle::state();
  core::idleEvent(core::IDLE_TICK);
  EXPECT_EQ(core::SAVER_ARMED, s.saverState);
  now += 59;
  core::idleEvent(core::IDLE_TICK);
  EXPECT_EQ(core::SAVER_ARMED, s.saverState);
  now += 1;
  core::idleEvent(core::IDLE_TICK);
  EXPECT_EQ(core::SAVER_BLANK, s.saverState);
  EXPECT_EQ(7, core::cfg().attr);
  EXPECT_EQ(0x1F, s.savedAttr);

  core::idleEvent(core::IDLE_ACTIVITY);
  EXPECT_EQ(core::SAVER_ARMED, s.saverState);
  EXPECT_EQ(0x1F, core::cfg().attr);
  EXPECT_EQ((std::vector<std::string>{"save", "restore"}), calls);
}

TEST_F(IdleTest, NeverBlanksWhileSomeoneIsLoggedInNorWhenOff) {
  loggedIn = true;
  core::idleEvent(core::IDLE_TICK);
  now += 1000;
  core::idleEvent(core::IDLE_TICK);
  EXPECT_EQ(core::SAVER_ARMED, core::idle::state().saverState);
  core::cfg().screenSave = 0;
  loggedIn = false;
  int before = statusLines;
  core::idleEvent(core::IDLE_TICK);
  // Even with the saver switched off, a tick still updates the status line.
  EXPECT_EQ(before + 1, statusLines);
  EXPECT_EQ(core::SAVER_ARMED, core::idle::state().saverState);
}

// Each drawing makes two writes, the second one row below the first, so 200 seconds give 400
// writes however many ticks fall into each second.
TEST_F(IdleTest, SaverDrawsAtMostOncePerSecondInsideTheScreen) {
  core::idle::state().lastCaller = "Joe Caller";
  core::idleEvent(core::IDLE_TICK);
  now += 60;
  core::idleEvent(core::IDLE_TICK);
  for (int i = 0; i < 200; ++i) {
    core::idleEvent(core::IDLE_TICK);
    core::idleEvent(core::IDLE_TICK);  // same second: nothing more
    ++calendar;
  }
  ASSERT_EQ(400u, written.size());
  ASSERT_EQ(400u, where.size());
  EXPECT_EQ("Last caller: Joe Caller", written[1]);
  // The caller line has 23 characters, so the last column where it may start is 80 - 23 - 1 = 56.
  const int maxCol = 80 - int(written[1].size()) - 1;
  for (size_t i = 0; i < where.size(); i += 2) {
    EXPECT_GE(where[i].first, 0);
    EXPECT_LE(where[i].first, 23);
    EXPECT_GE(where[i].second, 0);
    EXPECT_LE(where[i].second, maxCol);
    EXPECT_EQ(where[i].first + 1, where[i + 1].first);
    if (i >= 2) {
      EXPECT_NE(where[i], where[i - 2]);  // it always moves
    }
    EXPECT_GE(attrs[i], 4);
    EXPECT_LE(attrs[i], 10);
  }
  // A reset while the screen is blank must also give back the saved colour.
  core::idleEvent(core::IDLE_RESET);
  EXPECT_EQ(core::SAVER_OFF, core::idle::state().saverState);
  EXPECT_EQ(0x1F, core::cfg().attr);
}

}  // namespace

namespace {

// A damaged heap is simulated by the hook; the check may print its message but must not stop the
// program.
TEST(MemoryCheck, FreeTablesReportsADamagedHeapAndGoesOn) {
  core::idle::resetState();
  core::idleHooks() = core::IdleHooks{};
  std::string said;
  core::setConsoleSink([&](std::string_view t) { said += t; });
  core::idleHooks().heapOk = [] { return false; };
  core::freeTables();
  EXPECT_EQ("", said);  // the check runs only in memory-check mode
  core::idle::state().memoryCheck = true;
  core::freeTables();
  EXPECT_EQ("memory corrupted 1\n", said);
  // The sink writes into a local string, so it is removed before that string goes out of scope.
  core::setConsoleSink(nullptr);
  core::idleHooks() = core::IdleHooks{};
  core::idle::resetState();
}

}  // namespace
