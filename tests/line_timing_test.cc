// The sleeps of the board keep the line's device looked after: every wake
// runs the line's pump, and a pause still lasts its whole time.
#include "terminal/line_timing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "terminal_fakes.h"

namespace {

using namespace terminal;

// A line that notes when its pump ran.
class TimedLine : public qtest::FakeLine {
 public:
  explicit TimedLine(const int64_t& now) : now_(now) {}
  std::vector<int64_t> servicedAt;
  void service() override { servicedAt.push_back(now_); }

 private:
  const int64_t& now_;
};

class LineTimingTest : public qtest::TerminalTest {
 protected:
  int64_t ms = 0;
  TimedLine timed{ms};
  // Moments at which the device behind the line has news; a step of a
  // pause wakes at the first of them, as poll() on its descriptor does.
  std::vector<int64_t> news;

  void SetUp() override {
    qtest::TerminalTest::SetUp();
    ms = 0;
    timed.servicedAt.clear();
    news.clear();
    installLine(&timed);
    auto step = [this](int n) {
      int64_t end = ms + n;
      for (int64_t at : news)
        if (at > ms && at < end) end = at;
      ms = end;
    };
    setLineTiming({[this] { return ms; }, step, step});
  }
  void TearDown() override {
    setLineTiming({});
    qtest::TerminalTest::TearDown();
  }
};

TEST_F(LineTimingTest, APauseRunsThePumpAtEveryWakeAndLastsItsWholeTime) {
  news = {300, 1200};
  lineSleep(2000);
  EXPECT_EQ(ms, 2000);
  EXPECT_EQ(timed.servicedAt, (std::vector<int64_t>{300, 1200, 2000}));
}

TEST_F(LineTimingTest, AFakeStepThatTakesNoTimeEndsThePause) {
  setLineTiming({[this] { return ms; }, [](int) {}, [](int) {}});
  lineSleep(2000);   // returns instead of looping for ever
  EXPECT_EQ(timed.servicedAt.size(), 1u);
}

// Each of the board's ways to wait: the pump runs when it ends.
TEST_F(LineTimingTest, EveryWaitRunsThePumpWhenItWakes) {
  input::hooks().wait = [this](int n) { ms += n; };
  struct Case {
    const char* name;
    void (*wait)(int);
  } cases[] = {{"lineSleep", lineSleep}, {"lineWait", lineWait}, {"inputWait", inputWait}};
  for (const Case& c : cases) {
    timed.servicedAt.clear();
    c.wait(50);
    EXPECT_EQ(timed.servicedAt.size(), 1u) << c.name;
  }
}

// The real sleep: poll() on the line and the given descriptors.
TEST_F(LineTimingTest, SleepOnLineTellsWhetherAnotherDescriptorWokeIt) {
  int ready[2], quiet[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(quiet), 0);
  ASSERT_EQ(::write(ready[1], "k", 1), 1);
  EXPECT_TRUE(sleepOnLine(0, {quiet[0], ready[0]}));
  EXPECT_FALSE(sleepOnLine(0, {quiet[0], -1}));
  EXPECT_EQ(timed.servicedAt.size(), 2u);   // after a wake and after a time-out
  for (int fd : {ready[0], ready[1], quiet[0], quiet[1]}) ::close(fd);
}

}  // namespace
