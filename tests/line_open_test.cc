// A line that cannot be opened: told once for each reason, tried again every
// few seconds, and put to answering the moment it opens.
#include "terminal/line_open.h"

#include <gtest/gtest.h>

#include <string>

#include "base/switches.h"
#include "base/syslog.h"
#include "base/system.h"
#include "scratch_dir.h"
#include "terminal/line_timing.h"
#include "terminal/modem.h"
#include "terminal/port_seam.h"
#include "terminal_fakes.h"

namespace {

using namespace terminal;

class LineOpenTest : public qtest::TerminalTest {
 protected:
  ScratchDir dir;
  int64_t ms = 0;
  int opens = 0;
  std::string error;      // the reason the next open fails; empty: it opens
  std::string lastError;  // what the port says since the last open

  void SetUp() override {
    TerminalTest::SetUp();
    core::syslog::resetState();
    core::ConfigRecord& cfg = core::cfg();
    cfg.mdata = 1;
    cfg.modSetup = "ATS0=1";
    cfg.trapFile = dir / "trap.log";
    cfg.trap[core::TRAP_ERROR] = 1;
    ASSERT_TRUE(core::openTrapFile());
    carrier::state().haveCarrier = carrier::state().modStat = false;
    line.carrier = false;
    resetLineOpen();
    resetPortOps();
    portOps().openPort = [this](int) {
      ++opens;
      lastError = error;
      return error.empty() ? 0 : 2;
    };
    portOps().openError = [this] { return lastError; };
    setLineTiming({[this] { return ms; }, [this](int t) { ms += t; }, [this](int t) { ms += t; }});
  }
  void TearDown() override {
    core::startupOptions() = {};
    setLineTiming({});
    resetPortOps();
    resetLineOpen();
    core::closeTrapFile();
    core::syslog::resetState();
    TerminalTest::TearDown();
  }
  std::string trap() {
    core::closeTrapFile();
    std::string t = dir.readText("trap.log");
    core::openTrapFile();
    return t;
  }
  static int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  // The input wait's passes, one every 100 ms for `seconds`.
  void idle(int seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
      keepLineOpen();
      ms += 100;
    }
  }
};

TEST_F(LineOpenTest, ToldOncePerReasonTriedEveryFewSecondsAnsweringOnceOpen) {
  keepLineOpen();   // nothing was opened yet: nothing to tell
  EXPECT_EQ("", trap());

  error = "COM1 TCP 127.0.0.1 port 2323: Address already in use";
  openModemPort();
  idle(60);
  std::string t = trap();
  EXPECT_EQ(1, count(t, "Line not open: COM1 TCP 127.0.0.1 port 2323: Address already in use; "
                        "trying again every 5 seconds")) << t;
  // One try every five seconds of the minute, not one per pass.
  EXPECT_GE(opens, 11);
  EXPECT_LE(opens, 14);

  // Another reason is told in its turn, once.
  error = "COM1 TCP 127.0.0.1 port 2323: Permission denied";
  idle(30);
  t = trap();
  EXPECT_EQ(1, count(t, "Permission denied")) << t;
  EXPECT_EQ(2, count(t, "Line not open")) << t;

  // Freed: opened at the next try, told, and the modem is set up to answer.
  error.clear();
  line.sent.clear();
  idle(6);
  t = trap();
  EXPECT_EQ(1, count(t, "Line open: COM1")) << t;
  EXPECT_NE(std::string::npos, line.sent.find("ATS0=1\r")) << line.sent;
  int triesOpen = opens;
  idle(30);
  EXPECT_EQ(triesOpen, opens) << "no more tries once open";

  // Taken again later: a new failure, told again.
  error = "COM1 TCP 127.0.0.1 port 2323: Address already in use";
  openModemPort();
  idle(1);
  EXPECT_EQ(2, count(trap(), "Address already in use")) << trap();

  // Opened by another open (the sysop's re-initialisation) before our next
  // try: told all the same, so the next failure is told again too.
  error.clear();
  openModemPort();
  idle(1);
  EXPECT_EQ(2, count(trap(), "Line open: COM1")) << trap();
  error = "COM1 TCP 127.0.0.1 port 2323: Address already in use";
  openModemPort();
  idle(1);
  EXPECT_EQ(3, count(trap(), "Address already in use")) << trap();
}

TEST_F(LineOpenTest, EventsAloneRunPromiseNoRetry) {
  // -v runs the events and ends: it must not say it will try again.
  core::startupOptions().cronOnly = true;
  error = "COM1 TCP 127.0.0.1 port 2323: Address already in use";
  openModemPort();
  keepLineOpen();
  std::string t = trap();
  EXPECT_EQ(1, count(t, "Line not open: COM1 TCP 127.0.0.1 port 2323: Address already in use\n"))
      << t;
  EXPECT_EQ(0, count(t, "trying again")) << t;
}

}  // namespace
