// Modem control against a scripted modem: a line whose carrier, ring
// indicator and received bytes follow a timetable on a fake millisecond
// clock, that answers AT commands, and that hangs up when DTR drops.
#include "terminal/modem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "terminal/idle.h"
#include "base/switches.h"
#include "base/syslog.h"
#include "base/system.h"
#include "scratch_dir.h"
#include "terminal/carrier.h"
#include "terminal/clock_seam.h"
#include "terminal/console_input.h"
#include "terminal/input.h"
#include "terminal/line.h"
#include "terminal/line_timing.h"
#include "terminal/modem_out.h"
#include "terminal/output.h"
#include "terminal/port_seam.h"
#include "terminal/screen.h"
#include "users/state.h"

namespace {

using namespace terminal;

class ScriptedModem : public Line {
 public:
  explicit ScriptedModem(int64_t& now) : now_(now) {}

  std::string sent;
  std::deque<uint8_t> rx;
  bool dcd = false;
  bool dtr = true;
  bool ri = false;
  bool stuck = false;          // the transmitter takes nothing more
  bool answerAt = true;        // "0\r" to every AT command, as with ATV0
  std::vector<int64_t> dtrLowAt, dtrHighAt;
  // When the board's sleeps ran the pump.
  std::vector<int64_t> servicedAt;
  // Called on every port speed change, with the rate.
  std::function<void(int32_t)> onBaud;

  void reset() {
    sent.clear();
    rx.clear();
    dcd = ri = stuck = false;
    dtr = answerAt = true;
    dtrLowAt.clear();
    dtrHighAt.clear();
    servicedAt.clear();
    onBaud = nullptr;
    cmd_.clear();
    events_.clear();
  }
  void at(int64_t ms, std::function<void()> act) { events_.emplace(ms, std::move(act)); }
  void sayAt(int64_t ms, std::string text) {
    at(ms, [this, text] {
      for (char c : text) rx.push_back(uint8_t(c));
    });
  }
  void carrierAt(int64_t ms, bool up) {
    at(ms, [this, up] { dcd = up; });
  }
  // Runs what is due by now.
  void run() {
    while (!events_.empty() && events_.begin()->first <= now_) {
      auto act = events_.begin()->second;
      events_.erase(events_.begin());
      act();
    }
  }
  int64_t nextEvent() const { return events_.empty() ? INT64_MAX : events_.begin()->first; }

  void putByte(uint8_t c) override {
    sent += char(c);
    if (c != '\r') {
      cmd_ += char(c);
      return;
    }
    if (answerAt && cmd_.rfind("AT", 0) == 0) {
      rx.push_back('0');
      rx.push_back('\r');
    }
    cmd_.clear();
  }
  void service() override {
    servicedAt.push_back(now_);
    run();
  }
  bool txHasRoom() override { return !stuck; }
  bool txEmpty() override { return !stuck; }
  bool rxEmpty() override {
    run();
    return rx.empty();
  }
  int getByte() override {
    run();
    if (rx.empty()) return -1;
    int c = rx.front();
    rx.pop_front();
    return c;
  }
  bool carrierDetect() override {
    run();
    return dcd;
  }
  void dtrLow() override {
    dtr = false;
    dcd = false;   // a modem hangs up when DTR drops
    dtrLowAt.push_back(now_);
  }
  void dtrHigh() override {
    dtr = true;
    dtrHighAt.push_back(now_);
  }

 private:
  int64_t& now_;
  std::string cmd_;
  std::multimap<int64_t, std::function<void()>> events_;
};

class NoKeys : public ConsoleInput {
 public:
  std::deque<int> keys;
  bool keyWaiting() override { return !keys.empty(); }
  int getKey() override {
    int c = keys.front();
    keys.pop_front();
    return c;
  }
};

class ModemTest : public ::testing::Test {
 protected:
  int64_t now = 0;
  ScriptedModem modem{now};
  NoKeys console;
  ScratchDir dir;
  std::vector<int32_t> rates;
  std::vector<int> opened;

  void SetUp() override {
    now = 0;
    modem.reset();
    rates.clear();
    opened.clear();
    console.keys.clear();
    core::resetState();
    core::startupOptions() = {};
    core::syslog::resetState();
    core::idle::resetState();
    core::idleHooks() = {};
    output::resetState();
    output::hooks() = {};
    input::resetState();
    input::hooks() = {};
    carrier::resetState();
    modem::resetState();
    modemout::resetState();
    screen::resetState();
    users::resetState();
    resetModemControl();
    installModemControl();
    // As login's seams do on the board.
    modemEvents().callerConnected = [] { users::state().curUser.balance = core::cfg().unloggedBalance; };

    core::ConfigRecord& cfg = core::cfg();
    cfg.modSetup = "ATZ S0=1 V0";
    cfg.initBaud = 2;
    cfg.mdata = 1;
    cfg.unloggedBalance = 7.5f;
    cfg.timeout = 10;
    cfg.unlogTimeout = 5;
    cfg.trapFile = dir / "trap.log";
    cfg.trap[core::TRAP_CARRIER] = 1;
    ASSERT_TRUE(core::openTrapFile());

    installLine(&modem);
    installConsoleInput(&console);
    resetPortOps();
    portOps().setPortBaud = [this](int32_t r) {
      rates.push_back(r);
      if (modem.onBaud) modem.onBaud(r);
    };
    portOps().openPort = [this](int p) {
      opened.push_back(p);
      return 3;
    };
    portOps().ringIndicator = [this] { return modem.ri; };
    setSecondsSource([this] { return int32_t(now / 1000); });
    // A pause, like a wait, wakes when the modem has news (poll() on the
    // line); the board's sleep then goes on to its end.
    setLineTiming({[this] { return now; },
                   [this](int ms) { advance(ms, true); },
                   [this](int ms) { advance(ms, true); }});
    input::hooks().wait = [this](int ms) { advance(ms, true); };
  }

  void TearDown() override {
    core::startupOptions() = {};   // door mode left on would reach other suites
    installLine(nullptr);
    installConsoleInput(nullptr);
    setLineTiming({});
    setSecondsSource(nullptr);
    resetPortOps();
    resetModemControl();
    modemEvents() = {};
    core::closeTrapFile();
    core::syslog::resetState();
    output::resetState();
  }

  // Moves the clock; a wait for input ends early when the modem speaks.
  void advance(int ms, bool untilEvent) {
    int64_t end = now + ms;
    if (untilEvent && modem.nextEvent() < end) end = modem.nextEvent();
    now = end < now ? now : end;
    modem.run();
    if (now > 3600000) {
      ADD_FAILURE() << "the scripted call never ended";
      core::state().exitRequest = 1;
    }
  }

  std::string trap() {
    core::closeTrapFile();
    std::string t = dir.readText("trap.log");
    core::openTrapFile();
    return t;
  }

  // The modem is idle and answering, the caller's carrier not yet seen.
  void waiting() {
    initModem();
    modem.sent.clear();
    modem.rx.clear();
    modem.dtrLowAt.clear();
    rates.clear();
  }

  // A caller is connected and served.
  void connected() {
    waiting();
    modem.dcd = true;
    carrier::State& c = carrier::state();
    c.haveCarrier = c.modStat = true;
  }
};

TEST(ModemTables, NumericResultCodes) {
  struct Case {
    const char* line;
    ResultKind kind;
    int index;
  } cases[] = {
      {"1", RESULT_CONNECT, 0},  {"2", RESULT_RING, 0},     {"5", RESULT_CONNECT, 1},
      {"15", RESULT_CONNECT, 1}, {"10", RESULT_CONNECT, 2}, {"16", RESULT_CONNECT, 2},
      {"13", RESULT_CONNECT, 4}, {"17", RESULT_CONNECT, 4}, {" 10", RESULT_CONNECT, 2},
      {"10abc", RESULT_CONNECT, 2}, {"0", RESULT_IGNORED, 0}, {"3", RESULT_IGNORED, 0},
      {"CONNECT 2400", RESULT_IGNORED, 0}, {"", RESULT_IGNORED, 0},
      {"99999999999999999999", RESULT_IGNORED, 0}, {"-5", RESULT_IGNORED, 0},
  };
  for (const Case& c : cases) {
    ResultAction a = numericResult(c.line);
    EXPECT_EQ(a.kind, c.kind) << c.line;
    if (c.kind == RESULT_CONNECT) {
      EXPECT_EQ(a.baudIndex, c.index) << c.line;
    }
  }
}

TEST(ModemTables, VerbalConnectSpeeds) {
  struct Case {
    const char* text;
    int index;   // -1: nothing matched
  } cases[] = {
      {"CONNECT\r", 0},
      {"\r\nCONNECT\r\n", 0},
      {"CONNECT 1200\r", 1},
      {"CONNECT 2400\r\n", 2},
      {"CONNECT 4800\r", 3},
      {"CONNECT 9600/ARQ\r", 4},
      {"CONNECT 300\r", 0},
      {"RING\r\n\r\nCONNECT 2400\r", 2},
      // The whole number is read, so the fast rates are not mistaken for
      // the slow ones their first digits name.
      {"CONNECT 19200\r", 5},
      {"CONNECT 38400\r", 6},
      // Speeds outside the table keep the first-digit reading.
      {"CONNECT 14400\r", 1},
      {"CONNECT 7200\r", 2},
      {"2400\r", -1},
      {"RING\r\n", -1},
  };
  for (const Case& c : cases) {
    VerbalScanner scan;
    int found = -1;
    for (const char* p = c.text; *p && found < 0; ++p) found = scan.feed(uint8_t(*p));
    if (found < 0) found = scan.finish();
    EXPECT_EQ(found, c.index) << c.text;
  }
  VerbalScanner cut;   // the line stops after the digits
  for (char ch : std::string("CONNECT 9600")) EXPECT_EQ(cut.feed(uint8_t(ch)), -1);
  EXPECT_EQ(cut.finish(), 4);
}

TEST(ModemTables, RatesAndIntervals) {
  EXPECT_EQ(rateOf(0), 300);
  EXPECT_EQ(rateOf(6), 38400);
  EXPECT_EQ(rateOf(7), 2400);
  EXPECT_EQ(rateOf(-1), 2400);
  for (int i = 1; i < kRateCount; ++i) EXPECT_GT(kDrainIntervals[i], kDrainIntervals[i - 1]);
}

TEST_F(ModemTest, InitModemHangsUpSetsTheSpeedAndSendsTheSetUp) {
  modemout::state().drainCheckInterval = 1;
  std::vector<std::pair<int, int>> formats;
  portOps().setPortFormat = [&](int f, int s) { formats.emplace_back(f, s); };
  modem::state().lineDown = true;
  initModem();
  EXPECT_EQ(modem.sent, "ATZ S0=1 V0\r");
  ASSERT_EQ(modem.dtrLowAt.size(), 1u);
  ASSERT_EQ(modem.dtrHighAt.size(), 1u);
  EXPECT_EQ(modem.dtrHighAt[0] - modem.dtrLowAt[0], 500);
  EXPECT_TRUE(modem.dtr);
  EXPECT_EQ(rates, std::vector<int32_t>{2400});
  EXPECT_EQ(formats, (std::vector<std::pair<int, int>>{{0, 1}}));
  EXPECT_EQ(opened, std::vector<int>{1});
  EXPECT_EQ(modem::state().baudIndex, 2);
  EXPECT_EQ(modemout::state().drainCheckInterval, 10);
  EXPECT_FALSE(modem::state().lineDown);
  EXPECT_EQ(now, 500 + 500 + 1000);   // DTR low, DTR high, the set-up digested

  // The set-up goes out even when the output layer has the modem switched off.
  output::state().modemOutOn = false;
  modem.sent.clear();
  initModem();
  EXPECT_EQ(modem.sent, "ATZ S0=1 V0\r");

  // An #INIT_BAUD beyond the table takes 2400 instead of reading past it.
  core::cfg().initBaud = 9;
  initModem();
  EXPECT_EQ(rates.back(), 2400);
}

TEST_F(ModemTest, TakeOffHookAndDropLine) {
  takeOffHook();
  EXPECT_EQ(modem.sent, "ATZ S0=1 V0\rATM0H1\r");
  EXPECT_FALSE(modem::state().lineDown);

  dropLine();
  EXPECT_TRUE(modem::state().lineDown);
  EXPECT_FALSE(modem.dtr);   // stays low until the next initModem
  initModem();
  EXPECT_TRUE(modem.dtr);
  EXPECT_FALSE(modem::state().lineDown);
}

TEST_F(ModemTest, BusyLineOffHookOrDtrDown) {
  core::cfg().offHook = true;
  makeLineBusy();
  EXPECT_EQ(modem.sent, "ATZ S0=1 V0\rATM0H1\r");
  EXPECT_TRUE(modem.dtr);

  SetUp();
  core::cfg().offHook = false;
  makeLineBusy();
  EXPECT_EQ(modem.sent, "");
  EXPECT_FALSE(modem.dtr);
  EXPECT_TRUE(modem::state().lineDown);
}

TEST_F(ModemTest, DoorModeNeverDropsDtrNorSendsTheSetUp) {
  core::startupOptions().doorMode = true;
  connected();
  hangUp();
  dropLine();
  initModem();
  EXPECT_TRUE(modem.dtrLowAt.empty());
  EXPECT_EQ(modem.sent, "");
  EXPECT_TRUE(modem::state().lineDown == false);

  // The door host's caller hangs up: the board is asked to exit.
  modem.carrierAt(now + 10, false);
  now += 10;
  EXPECT_EQ(checkCarrier(), 0);
  EXPECT_EQ(core::state().exitRequest, 1);
  EXPECT_TRUE(modem.dtrLowAt.empty());
  EXPECT_TRUE(carrier::state().justLostCarrier);
}

// #DUMB_MODEM 0: the caller is connected by the numeric result line that
// getChar's wait hands to modem control.
TEST_F(ModemTest, NumericResultConnectsAtItsSpeed) {
  struct Case {
    const char* result;
    int32_t rate;
  } cases[] = {{"5\r", 1200}, {"10\r", 2400}, {"1\r", 300}, {"17\r", 9600}};
  for (const Case& k : cases) {
    SetUp();
    core::cfg().dumbModem = 0;
    waiting();
    carrier::state().haveCarrier = carrier::state().modStat = false;
    modem.sayAt(3000, "2\r");
    modem.sayAt(6000, "2\r");
    modem.carrierAt(8000, true);
    modem.sayAt(8100, k.result);
    EXPECT_EQ(getChar(), 0) << k.result;
    const carrier::State& c = carrier::state();
    EXPECT_TRUE(c.haveCarrier && c.newCarrier && c.modStat) << k.result;
    EXPECT_EQ(rateOf(modem::state().baudIndex), k.rate);
    EXPECT_EQ(rates.back(), k.rate);
    EXPECT_EQ(modem::state().connectTime, 8u);
    EXPECT_FLOAT_EQ(users::state().curUser.balance, 7.5f);
    EXPECT_NE(trap().find("Carrier-Detect (" + std::to_string(k.rate) + ")"), std::string::npos)
        << trap();
    TearDown();
  }
}

TEST_F(ModemTest, RingOnlyRestartsTheIdleTimers) {
  core::cfg().dumbModem = 0;
  waiting();
  carrier::state().haveCarrier = carrier::state().modStat = false;
  output::state().whichIO = IO_CONSOLE;
  modem.sayAt(1000, "2\r");
  modem.at(1500, [this] { console.keys.push_back('x'); });
  EXPECT_EQ(getChar(), 'x');
  EXPECT_FALSE(carrier::state().haveCarrier);
  EXPECT_EQ(trap(), "");
}

TEST_F(ModemTest, MissingResultLineReinitialisesTheModem) {
  core::cfg().dumbModem = 0;
  waiting();
  carrier::state().haveCarrier = carrier::state().modStat = false;
  modem.answerAt = false;
  modem.rx.push_back('1');   // and then nothing: no end of line within 4 seconds
  int64_t start = now;
  EXPECT_FALSE(numericResultLine());
  EXPECT_EQ(now - start, 4000 + 2000);   // the wait, then the modem set up again
  EXPECT_EQ(modem.sent, "ATZ S0=1 V0\r");
  EXPECT_FALSE(carrier::state().haveCarrier);
}

TEST_F(ModemTest, ResultLineEndsAtLineEndLimitOrKey) {
  std::string buf;
  modem.rx.assign({'1', '0', '\r', '\n'});
  EXPECT_TRUE(readResultLine(buf));
  EXPECT_EQ(buf, "10");
  EXPECT_TRUE(readResultLine(buf));   // the LF behind it is an empty line
  EXPECT_EQ(buf, "");
  EXPECT_EQ(carrier::state().charsReceived, 4u);

  for (int i = 0; i < 45; ++i) modem.rx.push_back('A');
  EXPECT_FALSE(readResultLine(buf));
  EXPECT_EQ(buf, "");
  EXPECT_EQ(modem.rx.size(), 5u);   // 40 taken, the rest left for the next reader

  modem.rx.assign({'1'});
  console.keys.push_back('k');
  EXPECT_FALSE(readResultLine(buf));
  EXPECT_EQ(modem.rx.size(), 1u);

  console.keys.clear();
  int64_t start = now;
  EXPECT_FALSE(readResultLine(buf));
  EXPECT_EQ(now - start, 4000);

  // In debug mode the sysop sees each line as the modem sent it.
  core::state().debugMode = true;
  screen::resetState();
  modem.rx.assign({'1', '3', '\r'});
  EXPECT_TRUE(readResultLine(buf));
  EXPECT_FALSE(readResultLine(buf));
  EXPECT_EQ(rowText(0).substr(0, 4), "[13]");
  EXPECT_EQ(rowText(1).substr(0, 4), "[:F]");
}

// #DUMB_MODEM 1: the caller's carriage return at the right speed.
TEST_F(ModemTest, AutoBaudFindsTheCallersSpeed) {
  core::cfg().dumbModem = 1;
  waiting();
  carrier::state().haveCarrier = carrier::state().modStat = false;
  // A caller at 1200: at any other speed his key arrives as noise.
  modem.onBaud = [this](int32_t r) {
    modem.sayAt(now + 200, r == 1200 ? "\r" : "\x8f");
  };
  modem.rx.assign({'x', 'y'});   // noise before the caller typed
  modem.dcd = true;
  EXPECT_EQ(checkCarrier(), 0);
  EXPECT_EQ(rates, (std::vector<int32_t>{300, 1200}));
  EXPECT_TRUE(carrier::state().haveCarrier);
  EXPECT_NE(trap().find("Carrier-Detect (1200)"), std::string::npos);
}

TEST_F(ModemTest, AutoBaudWithoutACarriageReturnReinitialises) {
  core::cfg().dumbModem = 1;
  waiting();
  carrier::state().haveCarrier = carrier::state().modStat = false;
  modem.dcd = true;
  modem.answerAt = false;
  EXPECT_EQ(checkCarrier(), 1);
  EXPECT_EQ(rates.size(), 120u + 1);   // 120 tries, then the initial speed again
  EXPECT_EQ(rates[0], 300);
  EXPECT_EQ(rates[1], 1200);
  EXPECT_EQ(rates[2], 2400);
  EXPECT_EQ(rates[3], 300);
  EXPECT_EQ(modem.sent, "ATZ S0=1 V0\r");
  EXPECT_EQ(trap(), "");
  // The re-initialisation hung up on him. He was never connected, so there
  // is no call to end and nothing to log: the line waits for the next one.
  EXPECT_FALSE(modem.dcd);
  EXPECT_EQ(checkCarrier(), 1);
  EXPECT_FALSE(carrier::state().haveCarrier);
  EXPECT_FALSE(carrier::state().justLostCarrier);
  EXPECT_EQ(trap(), "");
}

TEST_F(ModemTest, SpeedByMethod) {
  struct Case {
    int dumbModem;
    bool ri;
    const char* said;
    int32_t rate;
  } cases[] = {
      {2, true, "", 1200},
      {2, false, "", 300},
      {3, false, "CONNECT 2400\r", 2400},
      {3, false, "CONNECT\r", 300},
      {3, false, "CONNECT 9600\r", 9600},
      {4, false, "", 9600},    // a fixed speed: #INIT_BAUD
      {9, false, "", 9600},
  };
  for (const Case& k : cases) {
    SetUp();
    core::cfg().dumbModem = uint8_t(k.dumbModem);
    core::cfg().initBaud = 4;
    waiting();
    carrier::state().haveCarrier = carrier::state().modStat = false;
    modem.ri = k.ri;
    modem.carrierAt(now + 1, true);
    modem.sayAt(now + 300, k.said);
    now += 1;
    EXPECT_EQ(checkCarrier(), 0) << k.dumbModem << " " << k.said;
    EXPECT_EQ(rates.back(), k.rate) << k.dumbModem << " " << k.said;
    EXPECT_TRUE(carrier::state().newCarrier);
    EXPECT_NE(trap().find("Carrier-Detect (" + std::to_string(k.rate) + ")"), std::string::npos);
    TearDown();
  }
}

TEST_F(ModemTest, VerbalConnectWithoutTheMessageKeepsTheSpeed) {
  core::cfg().dumbModem = 3;
  waiting();
  carrier::state().haveCarrier = carrier::state().modStat = false;
  modem.dcd = true;
  int64_t start = now;
  EXPECT_EQ(checkCarrier(), 0);   // still connected, at the speed it had
  EXPECT_EQ(now - start, 6000);
  EXPECT_TRUE(rates.empty());
  EXPECT_NE(trap().find("Carrier-Detect (2400)"), std::string::npos);
}

TEST_F(ModemTest, CarrierLossEndsTheCall) {
  connected();
  output::state().outputState = OUT_NORMAL;
  modem.carrierAt(now + 5, false);
  now += 5;
  int64_t start = now;
  EXPECT_EQ(checkCarrier(), 0);
  const carrier::State& c = carrier::state();
  EXPECT_FALSE(c.haveCarrier);
  EXPECT_FALSE(c.modStat);
  EXPECT_TRUE(c.justLostCarrier);
  EXPECT_EQ(output::state().outputState, OUT_STOP);
  EXPECT_EQ(modem.dtrLowAt.size(), 1u);
  EXPECT_GE(modem.dtrLowAt[0] - start, 2000);   // only after the 2 seconds
  EXPECT_EQ(modem.sent, "ATZ S0=1 V0\r");
  EXPECT_NE(trap().find("Carrier-Loss"), std::string::npos);
  EXPECT_EQ(core::state().exitRequest, 0);
  EXPECT_EQ(checkCarrier(), 1);   // and waits for the next caller
}

// The board ends a call itself (a time-out, a refusal): the caller redials
// and the built-in modem answers him before the watch has looked. His
// carrier must not carry on the old call, whose user may be logged in.
TEST_F(ModemTest, CallTheBoardHangsUpEndsAtOnceAndARedialIsANewCall) {
  // A time-out, a refusal, a Terminate: the re-initialisation ends the call
  // there and then, once, and leaves the line as a fresh start does.
  for (int way = 0; way < 3; ++way) {
    SetUp();
    core::cfg().dumbModem = 0;
    connected();
    modem::state().lineDown = true;   // a hang-up before it dropped DTR
    const size_t before = trap().size();
    if (way == 0) initModem();
    if (way == 1) callHungUp();
    if (way == 2) {
      // The idle caller: #UNLOGTIMEOUT, and getChar returns at once.
      modem::state().lineDown = false;
      EXPECT_EQ(getChar(), 0);
      EXPECT_GE(now, 5 * 60 * 1000);
      EXPECT_LT(now, 5 * 60 * 1000 + 5000);   // the tick, the hang-up, the set-up
    }
    const carrier::State& c = carrier::state();
    EXPECT_FALSE(c.haveCarrier || c.modStat);
    EXPECT_TRUE(c.justLostCarrier);
    EXPECT_FALSE(modem::state().lineDown);
    EXPECT_TRUE(modem.dtr);
    EXPECT_EQ(modem.sent, "ATZ S0=1 V0\r");
    EXPECT_EQ(modem.dtrLowAt.size(), 1u);
    std::string t = trap().substr(before);
    EXPECT_EQ(t.find("Carrier-Loss"), t.rfind("Carrier-Loss")) << t;
    EXPECT_NE(t.find("Carrier-Loss"), std::string::npos) << t;

    // The redial, answered at once, is connected by his own CONNECT and
    // is never hung up.
    carrier::state().justLostCarrier = false;   // the main loop has ended the call
    modem.rx.clear();
    modem.carrierAt(now + 10, true);
    modem.sayAt(now + 20, "10\r");
    EXPECT_EQ(getChar(), 0);
    EXPECT_TRUE(c.haveCarrier && c.newCarrier);
    EXPECT_EQ(modem.dtrLowAt.size(), 1u) << "the redial was hung up";
  }
}

TEST_F(ModemTest, ShortCarrierDropLeavesTheCallRunning) {
  connected();
  modem.carrierAt(now + 5, false);
  modem.carrierAt(now + 1005, true);
  now += 5;
  EXPECT_EQ(checkCarrier(), 1);
  EXPECT_TRUE(carrier::state().haveCarrier);
  EXPECT_FALSE(carrier::state().justLostCarrier);
  EXPECT_TRUE(modem.dtrLowAt.empty());
  EXPECT_EQ(trap(), "");
}

// While the board rides out a carrier drop, a caller who dials is the
// modem's news: the pump runs the moment it comes (the modem tells him BUSY
// then), and the two seconds still pass before the call is ended.
TEST_F(ModemTest, TheCarrierWaitLooksAfterTheModemWhenItHasNews) {
  connected();
  modem.carrierAt(now + 5, false);
  now += 5;
  const int64_t start = now;
  modem.at(start + 700, [] {});   // a second caller dials
  EXPECT_EQ(checkCarrier(), 0);
  EXPECT_NE(std::find(modem.servicedAt.begin(), modem.servicedAt.end(), start + 700),
            modem.servicedAt.end());
  ASSERT_FALSE(modem.dtrLowAt.empty());
  EXPECT_GE(modem.dtrLowAt[0] - start, 2000);
  EXPECT_TRUE(carrier::state().justLostCarrier);
}

// The built-in modem says RING and CONNECT in one breath: the wait reads the
// CONNECT behind the RING at once instead of sleeping its tick first.
TEST_F(ModemTest, GetCharConnectsTheCallerBehindARingWithoutSleeping) {
  waiting();
  carrier::state().haveCarrier = carrier::state().modStat = false;
  int waits = 0;
  input::hooks().wait = [&, this](int ms) {
    ++waits;
    advance(ms, true);
  };
  modem.dcd = true;
  modem.rx.assign({'2', '\r', '1', '0', '\r'});
  const int64_t start = now;
  EXPECT_EQ(getChar(), 0);
  EXPECT_TRUE(carrier::state().haveCarrier);
  EXPECT_TRUE(carrier::state().newCarrier);
  EXPECT_EQ(rates.back(), 2400);
  EXPECT_EQ(waits, 0);
  EXPECT_EQ(now, start);
}

TEST_F(ModemTest, NewCallerRightAfterOurHangUpIsNotTakenForTheOldOne) {
  connected();
  hangUp();                        // the board ends the call itself
  const int64_t start = now;
  modem.carrierAt(now + 100, true);   // a modem that answers the next ring at once
  EXPECT_EQ(checkCarrier(), 0);
  EXPECT_TRUE(carrier::state().justLostCarrier);
  EXPECT_NE(trap().find("Carrier-Loss"), std::string::npos);
  ASSERT_EQ(modem.dtrLowAt.size(), 2u);
  EXPECT_EQ(modem.dtrLowAt[1], start);   // re-initialised with no line-noise wait
}

TEST_F(ModemTest, LostCarrierEndsGetChar) {
  connected();
  modem.carrierAt(now + 3000, false);
  EXPECT_EQ(getChar(), 0);
  EXPECT_TRUE(carrier::state().justLostCarrier);
  EXPECT_EQ(getChar(), 0);   // at once while the main loop has not seen it
}

TEST_F(ModemTest, CallerAtTheConsoleWaitsUntilTheConsoleIsLeft) {
  core::cfg().dumbModem = 4;
  core::cfg().initBaud = 4;
  waiting();
  carrier::State& c = carrier::state();
  c.haveCarrier = c.modStat = false;
  c.onConsole = true;
  output::state().whichIO = IO_CONSOLE;
  modem.dcd = true;
  EXPECT_EQ(checkCarrier(), 1);
  EXPECT_TRUE(c.detectflag);
  EXPECT_FALSE(c.haveCarrier);
  EXPECT_EQ(checkCarrier(), 1);   // no second look at the speed
  EXPECT_TRUE(c.detectflag);

  // The sysop works on: keys are read, the caller still waits.
  console.keys.push_back('a');
  EXPECT_EQ(getChar(), 'a');
  EXPECT_TRUE(c.detectflag);
  EXPECT_FALSE(c.newCarrier);
  EXPECT_EQ(trap(), "");

  // He leaves the console: the next wait connects the caller.
  c.onConsole = false;
  EXPECT_EQ(getChar(), 0);
  EXPECT_FALSE(c.detectflag);
  EXPECT_TRUE(c.haveCarrier && c.newCarrier);
  EXPECT_NE(trap().find("Carrier-Detect (9600)"), std::string::npos);
}

TEST_F(ModemTest, NumericConnectAtTheConsoleIsDeferred) {
  core::cfg().dumbModem = 0;
  waiting();
  carrier::State& c = carrier::state();
  c.haveCarrier = c.modStat = false;
  c.onConsole = true;
  modem.dcd = true;
  modem.rx.assign({'1', '0', '\r'});
  EXPECT_FALSE(numericResultLine());
  EXPECT_TRUE(c.detectflag);
  EXPECT_FALSE(c.haveCarrier);
  EXPECT_EQ(rates.back(), 2400);
}

TEST_F(ModemTest, StuckTransmitterIsReportedAndOutputGoesOn) {
  modem.stuck = true;
  output::state().modemOutOn = true;
  int64_t start = now;
  waitTxDrain();
  EXPECT_EQ(now - start, 30000);
  EXPECT_NE(rowText(0).find("Modem write failed!"), std::string::npos) << rowText(0);

  // modemPutChar looks at the full ring only every drainCheckInterval
  // characters, and still sends the character after the report.
  screen::resetState();
  setBaud(1);   // every 5 characters
  modemout::state().charsSent = 1;
  start = now;
  modemPutChar('a');
  EXPECT_EQ(now, start);
  modemout::state().charsSent = 5;
  modemPutChar('b');
  EXPECT_EQ(now - start, 30000);
  EXPECT_EQ(modem.sent, "ab");
}

TEST_F(ModemTest, HangUpWaitsForTheOutputToDrain) {
  modem.stuck = true;
  modem.at(700, [this] { modem.stuck = false; });
  hangUp();
  ASSERT_EQ(modem.dtrLowAt.size(), 1u);
  EXPECT_GE(modem.dtrLowAt[0], 700);
  EXPECT_EQ(rowText(0).find("Modem write failed!"), std::string::npos);
}

TEST_F(ModemTest, FlushModemInputDiscardsWhatWasReceived) {
  modem.rx.assign({'O', 'K', '\r'});
  flushModemInput();
  EXPECT_TRUE(modem.rx.empty());
  EXPECT_EQ(rowText(0).find("OK"), std::string::npos);

  core::state().debugMode = true;
  modem.rx.assign({'O', 'K'});
  flushModemInput();
  EXPECT_NE(rowText(0).find("OK"), std::string::npos);
}

// A line that never stops sending must not hold the board for ever.
class BabblingLine : public Line {
 public:
  int64_t& now;
  explicit BabblingLine(int64_t& n) : now(n) {}
  void putByte(uint8_t) override {}
  bool rxEmpty() override { return false; }
  int getByte() override {
    now += 1;
    return 'z';
  }
};

TEST_F(ModemTest, FlushModemInputGivesUpAfterThirtySeconds) {
  BabblingLine babble(now);
  installLine(&babble);
  flushModemInput();
  EXPECT_GE(now, 30000);
  EXPECT_LE(now, 30001);
}

TEST_F(ModemTest, ScriptedCallFromRingToHangUp) {
  // The whole road with the numeric modem: the set-up answered with OK
  // ("0"), a ring, CONNECT 2400, a key, the caller hanging up.
  core::cfg().dumbModem = 0;
  initModem();
  ASSERT_EQ(modem.rx.size(), 2u);
  modem.sayAt(now + 2000, "2\r");
  modem.carrierAt(now + 4000, true);
  modem.sayAt(now + 4100, "10\r");
  EXPECT_EQ(getChar(), 0);
  carrier::State& c = carrier::state();
  ASSERT_TRUE(c.newCarrier);
  c.newCarrier = false;
  modem.sayAt(now + 500, "h");
  EXPECT_EQ(getChar(), 'h');
  modem.carrierAt(now + 1000, false);
  EXPECT_EQ(getChar(), 0);
  EXPECT_TRUE(c.justLostCarrier);
  std::string t = trap();
  size_t detect = t.find("Carrier-Detect (2400)"), loss = t.find("Carrier-Loss");
  ASSERT_NE(detect, std::string::npos) << t;
  ASSERT_NE(loss, std::string::npos) << t;
  EXPECT_LT(detect, loss);
}

TEST_F(ModemTest, FloodLeftInTheRingAtAHangUpNeverReachesTheNextCaller) {
  // The board hangs up a flooding caller itself (a prompt overflowed): the
  // port's ring still holds his bytes, a run of 40 without a line end
  // among them. The next caller rings at once.
  core::cfg().dumbModem = 0;
  connected();
  for (int i = 0; i < 200; ++i) modem.rx.push_back('x');
  callHungUp();
  EXPECT_EQ(modem.sent, "ATZ S0=1 V0\r");   // set up again, once
  carrier::State& c = carrier::state();
  c.justLostCarrier = false;   // the main loop has ended the call
  modem.sent.clear();
  modem.sayAt(now + 10, "2\r");
  modem.carrierAt(now + 20, true);
  modem.sayAt(now + 30, "10\r");
  EXPECT_EQ(getChar(), 0);
  EXPECT_TRUE(c.haveCarrier && c.newCarrier);
  EXPECT_EQ(modem.dtrLowAt.size(), 1u) << "the next caller was hung up";
  EXPECT_EQ(modem.sent, "");
  EXPECT_TRUE(modem.rx.empty());

  // His keys are his own.
  c.newCarrier = false;
  modem.sayAt(now + 10, "h");
  EXPECT_EQ(getChar(), 'h');
}

TEST_F(ModemTest, InitModemTakesNoCarrierItNeverConnectedForACall) {
  struct Case {
    bool inCall, door, expectCarrier, ended;
  } cases[] = {
      {true, false, false, true},     // the hang-up ends his call
      {false, false, false, false},   // someone the modem answered just now
      {false, true, true, false},     // a door's caller, connected by its host
  };
  for (const Case& k : cases) {
    SetUp();
    core::startupOptions().doorMode = k.door;
    waiting();
    carrier::State& c = carrier::state();
    c.haveCarrier = c.modStat = k.inCall;
    modem.dcd = true;
    initModem();
    EXPECT_EQ(c.haveCarrier, k.expectCarrier) << k.inCall << k.door;
    EXPECT_EQ(c.modStat, k.expectCarrier) << k.inCall << k.door;
    EXPECT_EQ(c.justLostCarrier, k.ended) << k.inCall << k.door;
  }
}

}  // namespace
