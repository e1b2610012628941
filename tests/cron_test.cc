// The event scheduler: the due test, the round through the slots, marking a
// node's events done, and the -v round ending.
#include "board/cron.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/system.h"
#include "login/login.h"

namespace {

using core::CronEvent;

// An event open at every hour and on every day, so only redo, retry and the two times decide
// whether it is due. Both waits are in minutes; lastRun and lastTry keep their initial values.
CronEvent anyTime(uint8_t type, const std::string& text, int16_t redo, int16_t retry) {
  CronEvent e;
  e.type = type;
  e.text = text;
  e.hours.fill(1);
  e.days.fill(1);
  e.redo = redo;
  e.retry = retry;
  return e;
}

TEST(CronDue, Cases) {
  // The hour 5 and weekday 2 go to eventDue as separate arguments, so they need not agree with
  // this time.
  const time_t t = 1000000;
  CronEvent base = anyTime(core::CRON_NETWORK, "Hub", 60, 10);
  struct Case { const char* what; std::function<void(CronEvent&)> change; bool due; };
  // The redo limit is inclusive: with redo 60, 3540 seconds since the run is too soon and 3600 is
  // due. A negative redo switches the event off, while a negative retry only loses its sign. With
  // both at 0, no time at all has to pass.
  const Case cases[] = {
      {"never run", [](CronEvent&) {}, true},
      {"unused", [](CronEvent& e) { e.type = core::CRON_UNUSED; }, false},
      {"zapped", [](CronEvent& e) { e.redo = -60; }, false},
      {"hour off", [](CronEvent& e) { e.hours[5] = 0; }, false},
      {"day off", [](CronEvent& e) { e.days[2] = 0; }, false},
      {"ran 59 minutes ago", [&](CronEvent& e) { e.lastRun = uint32_t(t - 59 * 60); }, false},
      {"ran 60 minutes ago", [&](CronEvent& e) { e.lastRun = uint32_t(t - 60 * 60); }, true},
      {"tried 9 minutes ago", [&](CronEvent& e) { e.lastTry = uint32_t(t - 9 * 60); }, false},
      {"negative retry counts by its size",
       [&](CronEvent& e) { e.retry = -10; e.lastTry = uint32_t(t - 9 * 60); }, false},
      {"redo 0 is due right after a run",
       [&](CronEvent& e) { e.redo = 0; e.retry = 0; e.lastRun = e.lastTry = uint32_t(t); }, true},
  };
  for (const Case& c : cases) {
    // Each case alters its own copy, so no change carries over to the next.
    CronEvent e = base;
    c.change(e);
    EXPECT_EQ(c.due, core::eventDue(e, t, 5, 2)) << c.what;
  }
}

// Cron state, hooks and exitRequest are global. TearDown clears them so that neither a hook
// holding references to a test's locals nor an exit request outlives its test.
class CronTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::resetCronState();
    core::cron::hooks() = {};
  }
  void TearDown() override {
    core::resetCronState();
    core::cron::hooks() = {};
    core::state().exitRequest = 0;
  }
  // Fills the slots from 0 up and relies on the reset in SetUp to leave the others unused.
  // lastSlot is the last index, so three events give 2.
  void define(std::vector<CronEvent> events) {
    core::CronState& s = core::cronState();
    for (size_t i = 0; i < events.size(); ++i) s.events[i] = events[i];
    s.lastSlot = int(events.size()) - 1;
  }
};

TEST_F(CronTest, SuccessfulCallMarksEveryEventOfTheNodeDone) {
  define({anyTime(core::CRON_NETWORK, "Hub", 60, 10), anyTime(core::CRON_LOCAL, "hub", 60, 10),
          anyTime(core::CRON_NETWORK, "Other", 60, 10)});
  std::vector<std::pair<std::string, bool>> calls;
  // Takes the place of the real call; returning true reports success, which is what sets lastRun.
  core::cron::hooks().netCallout = [&](const std::string& n, bool local) {
    calls.push_back({n, local});
    return true;
  };
  EXPECT_TRUE(core::runNextEvent());
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ("Hub", calls[0].first);
  EXPECT_FALSE(calls[0].second);
  const core::CronState& s = core::cronState();
  EXPECT_NE(0u, s.events[0].lastRun);
  EXPECT_NE(0u, s.events[1].lastRun);   // the same node, case ignored, LOCAL
  EXPECT_EQ(0u, s.events[2].lastRun);
  // The next round skips the two done events and calls Other.
  core::runNextEvent();
  ASSERT_EQ(2u, calls.size());
  EXPECT_EQ("Other", calls[1].first);
}

TEST_F(CronTest, FailedCallIsRetriedOnlyAfterTheRetryTime) {
  // With redo 0 the time of the last run holds nothing back, so only the 10 minute retry can stop
  // the second round.
  define({anyTime(core::CRON_NETWORK, "Hub", 0, 10)});
  int calls = 0;
  // The comma counts the call first and then returns false, a failed call.
  core::cron::hooks().netCallout = [&](const std::string&, bool) { return ++calls, false; };
  core::runNextEvent();
  core::runNextEvent();
  EXPECT_EQ(1, calls);
  EXPECT_EQ(0u, core::cronState().events[0].lastRun);
  EXPECT_NE(0u, core::cronState().events[0].lastTry);
}

TEST_F(CronTest, AllEventsRunOnceInTheMinusVRound) {
  define({anyTime(core::CRON_NETWORK, "A", 60, 10), anyTime(core::CRON_NETWORK, "B", 60, 10),
          anyTime(core::CRON_NETWORK, "C", 60, 10)});
  std::vector<std::string> calls;
  core::cron::hooks().netCallout = [&](const std::string& n, bool) { return calls.push_back(n), true; };
  core::runAllEvents();
  // Comparing the whole list checks the slot order and also that no node is called twice.
  EXPECT_EQ((std::vector<std::string>{"A", "B", "C"}), calls);
}

TEST_F(CronTest, ExitEventSetsTheExitCodeAndRecordsNoTime) {
  define({anyTime(core::CRON_EXIT, "10", 0, 0)});
  EXPECT_FALSE(core::runNextEvent());
  // exitRequest holds the code plus one: text "10" becomes 11, which leaves 0 free to mean that no
  // exit was asked for.
  EXPECT_EQ(11, core::state().exitRequest);
  EXPECT_EQ(0u, core::cronState().events[0].lastRun);
}

}  // namespace
