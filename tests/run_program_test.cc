// The program runner with real children: shell scripts written into a
// scratch board talk through the pty to a fake line. Output arrives, input
// reaches the child, a lost carrier hangs it up, the option characters and
// the blanked redirections take effect, typed text never reaches a shell,
// a missing program is reported, and the port, the data files and the
// trap file are back afterwards as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/system.h"
#include "base/text.h"
#include "demo_board.h"
#include "platform/child_process.h"
#include "platform/serial_port.h"
#include "terminal/carrier.h"
#include "terminal/modem.h"
#include "terminal/port_seam.h"
#include "terminal/run_program.h"
#include "terminal/screen.h"

namespace {

namespace fs = std::filesystem;

// The far end of the line: what the child sent, what the caller types
// (handed over once the child's output shows a cue), the carrier.
struct FarEnd {
  std::string sent;
  std::deque<uint8_t> typed;
  std::string cue, reply;            // reply is typed once cue was sent
  std::string dropOn;                // the carrier goes once this was sent
  std::string endOn;                 // the board is told to end once this was sent
  // SIZE_MAX means a transmit call takes whatever it is offered.
  size_t perCall = SIZE_MAX;         // bytes the device takes per transmit
  bool dcd = true;
  uint32_t rate = 0;
};

class FakeModem : public platform::PortBackend {
 public:
  explicit FakeModem(FarEnd& f) : f_(f) {}
  bool start() override { return true; }
  size_t receive(uint8_t* buf, size_t n) override {
    if (!f_.cue.empty() && f_.sent.find(f_.cue) != std::string::npos) {
      for (char c : f_.reply) f_.typed.push_back(uint8_t(c));
      f_.cue.clear();
    }
    size_t k = 0;
    while (k < n && !f_.typed.empty()) {
      buf[k++] = f_.typed.front();
      f_.typed.pop_front();
    }
    return k;
  }
  size_t transmit(const uint8_t* buf, size_t n) override {
    size_t k = std::min(n, f_.perCall);
    f_.sent.append(reinterpret_cast<const char*>(buf), k);
    if (!f_.dropOn.empty() && f_.sent.find(f_.dropOn) != std::string::npos) f_.dcd = false;
    if (!f_.endOn.empty() && f_.sent.find(f_.endOn) != std::string::npos) core::state().exitRequest = 1;
    return k;
  }
  void waitWritable(int) override {}
  void setRate(uint32_t r) override { f_.rate = r; }
  void setDtr(bool) override {}
  bool dcd() override { return f_.dcd; }
  bool ri() override { return false; }
  int pollFd() override { return -1; }

 private:
  // A reference, so the FarEnd must outlive the port. The fixture owns it as a member and resets
  // the serial state in TearDown, before its members go.
  FarEnd& f_;
};

// Builds a scratch board with its modem port open on the fake line and a caller connected at 9600.
// Tests that play the local console turn the carrier off themselves.
class RunProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("COMSPEC");
    qtest::copyDemoInstallation(dir);
    qtest::resetBoardModules();
    qtest::configureDemoBoard(dir, true);
    terminal::output::resetState();
    terminal::runner::resetState();
    terminal::runner::state().timing = {200, 500};
    terminal::carrier::resetState();
    terminal::screen::resetState();
    terminal::setDoorFileHooks(nullptr, nullptr);

    platform::resetSerialState();
    // Set before openModemPort() below, so that the port opened there gets the fake line and not a
    // device. The lambda captures the fixture, which is why TearDown takes the factory out again.
    platform::setBackendFactory([this](int) { return std::make_unique<FakeModem>(far); });
    terminal::PortOps& p = terminal::portOps();
    p.openPort = platform::openPort;
    p.closePort = platform::closePort;
    p.setPortBaud = [](int32_t rate) { platform::setPortBaud(uint32_t(rate)); };
    p.setPortFormat = platform::setPortFormat;
    terminal::openModemPort();
    terminal::setBaud(4);   // 9600
    terminal::carrier::state().haveCarrier = true;

    apps = dir / "apps";
    // Scripts run with relative paths, so the files they make land in the directory that exists()
    // looks into, and bare program names are found here.
    fs::current_path(apps);
  }
  void TearDown() override {
    platform::resetSerialState();
    platform::setBackendFactory(nullptr);
    terminal::resetPortOps();
    terminal::setDoorFileHooks(nullptr, nullptr);
    ::unsetenv("COMSPEC");
  }

  // An executable script in the applications directory.
  void script(const std::string& name, const std::string& body) {
    dir.write("apps/" + name, "#!/bin/sh\n" + body);
    ::chmod((dir / ("apps/" + name)).c_str(), 0755);
  }
  // Rows are joined with newlines, so a text that wraps from one row to the next is not found in
  // one piece.
  std::string screenText() {
    std::string s;
    for (int r = 0; r < terminal::screen::state().grid.rows(); ++r) s += terminal::rowText(r) + "\n";
    return s;
  }
  bool exists(const std::string& name) { return fs::exists(apps + "/" + name); }

  ScratchDir dir;
  std::string apps;
  FarEnd far;
};

TEST(RunProgramLine, OptionsComeOffTheFrontAndRedirectionsBecomeBlanks) {
  // Option characters are taken in any order and may repeat, up to the first other character. In
  // ">!door" the scan stops at '>', so the '!' stays in the line. Each '<', '>' or '|' turns into
  // one blank and nothing is closed up: "ls >out" becomes "ls  out" with two blanks.
  struct Case {
    const char* command;
    bool swap, keepScreen, shell, keepDoor;
    const char* line;
  } cases[] = {
      {"door a b", false, false, false, false, "door a b"},
      {"!door", true, false, false, false, "door"},
      {"@$?!door", true, true, true, true, "door"},
      {"??@@door", false, true, false, true, "door"},
      {"$ls >out <in | more", false, false, true, false, "ls  out  in   more"},
      {"door !@$?", false, false, false, false, "door !@$?"},
      {">!door", false, false, false, false, " !door"},
      {"", false, false, false, false, ""},
  };
  for (const Case& c : cases) {
    terminal::CommandLine got = terminal::parseCommandLine(c.command);
    SCOPED_TRACE(c.command);
    EXPECT_EQ(c.swap, got.opts.swap);
    EXPECT_EQ(c.keepScreen, got.opts.keepScreen);
    EXPECT_EQ(c.shell, got.opts.shell);
    EXPECT_EQ(c.keepDoor, got.opts.keepDoorFiles);
    EXPECT_EQ(c.line, got.line);
  }
}

// argQuote and childArgv have to undo each other. The count of 2 matters most for the empty value,
// which must stay an argument of its own and not vanish between blanks.
TEST(RunProgramLine, QuotedValuesComeBackWhole) {
  for (std::string v : {"plain", "two words", "it's", "a\"b\\c^d", "$(x) `y`; z", ""}) {
    terminal::CommandLine c = terminal::parseCommandLine("prog " + core::argQuote(v));
    std::vector<std::string> argv = terminal::childArgv(c);
    ASSERT_EQ(2u, argv.size()) << v;
    EXPECT_EQ(v, argv[1]);
  }
  // A single quote cannot stand inside single quotes, so the quoting closes, adds an escaped quote
  // and opens again: 'it' then \' then 's'.
  EXPECT_EQ("'it'\\''s'", core::shellQuote("it's"));
}

// The reply is queued after "ready" has gone out, so both directions have to work while the child
// is running. The "got:" prefix comes from the script alone; a bare "hello" could also be the
// terminal echoing the input.
TEST_F(RunProgram, OutputReachesTheCallerAndTheCallerReachesTheChild) {
  script("door", "echo ready\nread line\necho \"got:$line\"\n");
  far.cue = "ready";
  far.reply = "hello\n";
  far.perCall = 3;   // a slow line takes a few bytes at a time
  terminal::runProgram("door");
  EXPECT_TRUE(terminal::runner::state().last.started);
  EXPECT_EQ(0, terminal::runner::state().last.exitCode);
  EXPECT_NE(std::string::npos, far.sent.find("got:hello")) << far.sent;
}

TEST_F(RunProgram, TheLastOutputOfAFastChildIsNotLost) {
  script("door", "i=0\nwhile [ $i -lt 2000 ]; do echo 0123456789; i=$((i+1)); done\necho END\n");
  terminal::runProgram("door");
  // Ten digits and a newline make 11 bytes, so 2000 lines and "END\n" give 22004. The exact count
  // also shows that no carriage returns were added to the newlines.
  EXPECT_EQ(2000u * 11 + 4, far.sent.size());
  EXPECT_EQ("END\n", far.sent.substr(far.sent.size() - 4));
}

// A transfer program flushes its terminal as it ends, as lrzsz does right
// after the closing "OO" of ZMODEM: on the pty the last bytes were often
// gone before the board read them. Its data goes over a socket instead.
TEST_F(RunProgram, ATransferProgramsLastBytesSurviveItsTerminalFlush) {
  // The script echoes its input line between the filler and "OO", so one string checks both
  // directions. tcflush raises an error on a descriptor that is not a terminal; the script ignores
  // it and goes on to the next one.
  dir.write("apps/proto",
            "#!/usr/bin/python3\n"
            "import os, sys, termios\n"
            "line = sys.stdin.readline()\n"
            "os.write(1, b'x' * 3000 + line.strip().encode() + b'OO')\n"
            "for fd in (0, 1, 2):\n"
            "    try:\n"
            "        termios.tcflush(fd, termios.TCIOFLUSH)\n"
            "    except Exception:\n"
            "        pass\n");
  ::chmod((dir / "apps/proto").c_str(), 0755);
  // Whether a flush catches unread bytes depends on timing, so one good run proves little. Each
  // round starts with empty output and a fresh input line.
  for (int i = 0; i < 10; ++i) {
    far.sent.clear();
    far.typed.assign({'Z', 'F', '\n'});
    terminal::runTransferProgram("proto");
    ASSERT_EQ(0, terminal::runner::state().last.exitCode) << far.sent;
    ASSERT_EQ(std::string(3000, 'x') + "ZFOO", far.sent) << "run " << i;
  }
}

TEST_F(RunProgram, ALostCarrierSendsTheChildSighup) {
  // "ready" is printed after the trap is set, so the carrier cannot drop before the script is able
  // to catch the signal. The short sleep matters because the shell runs a trap once the command in
  // the foreground has ended.
  script("door", "trap 'echo hup > hup.mark; exit 0' HUP\necho ready\nwhile :; do sleep 0.1; done\n");
  far.dropOn = "ready";
  terminal::runProgram("door");
  EXPECT_TRUE(terminal::runner::state().last.carrierLost);
  EXPECT_TRUE(exists("hup.mark"));
}

TEST_F(RunProgram, AChildThatIgnoresTheHangupIsKilled) {
  // Both HUP and TERM are ignored, which leaves SIGKILL, a signal no process can ignore.
  script("door", "trap '' HUP TERM\necho ready\nwhile :; do sleep 0.1; done\n");
  far.dropOn = "ready";
  terminal::runProgram("door");
  EXPECT_EQ(SIGKILL, terminal::runner::state().last.signal);
}

TEST_F(RunProgram, TheBoardsEndHangsUpAChildThatWaitsForTheCaller) {
  // The caller stays on; the child waits for him. The hang-up ladder ends
  // it: SIGHUP for one that listens, SIGKILL for one that will not.
  struct Case {
    const char* body;
    bool hupMark;
    int signal;
  } cases[] = {
      {"trap 'echo hup > hup.mark; exit 0' HUP\necho ready\nread line\n", true, 0},
      {"trap '' HUP TERM\necho ready\nwhile :; do sleep 0.1; done\n", false, SIGKILL},
  };
  for (const Case& c : cases) {
    fs::remove(apps + "/hup.mark");
    core::state().exitRequest = 0;
    terminal::runner::state().timing.stopGraceMs = 200;
    far.sent.clear();
    far.endOn = "ready";
    script("door", c.body);
    terminal::runProgram("door");
    const platform::ChildResult& r = terminal::runner::state().last;
    EXPECT_TRUE(r.stopped) << c.body;
    EXPECT_FALSE(r.carrierLost) << c.body;
    EXPECT_EQ(c.signal, r.signal) << c.body;
    EXPECT_EQ(c.hupMark, exists("hup.mark")) << c.body;
  }
  core::state().exitRequest = 0;
}

TEST_F(RunProgram, TheBoardsEndHangsUpAShellOnTheTerminal) {
  script("shell", "trap '' HUP TERM\ntouch ready.mark\nwhile :; do sleep 0.1; done\n");
  struct EndingLink : platform::RelayLink {
    std::function<bool()> ending;
    size_t fromCaller(uint8_t*, size_t) override { return 0; }
    size_t toCaller(const uint8_t*, size_t n) override { return n; }
    bool carrier() override { return true; }
    bool stopRequested() override { return ending(); }
    int pollFd() override { return -1; }
  } link;
  link.ending = [this] { return exists("ready.mark"); };
  platform::ChildTiming timing;
  timing.stopGraceMs = 100;
  platform::ChildResult r = platform::runOnTerminal({apps + "/shell"}, &link, timing);
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(SIGKILL, r.signal);
}

TEST_F(RunProgram, AGrandchildHoldingThePtyDoesNotHoldTheBoard) {
  // The background sleep inherits the script's output and keeps it open for 30 seconds. Waiting
  // for end of file there would hold the board that long after the script itself had ended.
  script("door", "sleep 30 &\necho parent-done\n");
  terminal::runProgram("door");
  EXPECT_EQ(0, terminal::runner::state().last.exitCode);
  EXPECT_NE(std::string::npos, far.sent.find("parent-done"));
}

TEST_F(RunProgram, WithoutDollarNoShellRunsAndTypedTextStaysArguments) {
  script("show", "for a in \"$@\"; do echo \"arg:$a\"; done\n");
  // What a caller might type as a name or topic, substituted into a line.
  terminal::runProgram("show $(touch pwned1) ;touch pwned2 `touch pwned3` a>pwned4");
  EXPECT_FALSE(exists("pwned1"));
  EXPECT_FALSE(exists("pwned2"));
  EXPECT_FALSE(exists("pwned3"));
  EXPECT_FALSE(exists("pwned4"));
  // The line is split at blanks, so "$(touch" and "pwned1)" arrive as two plain arguments. The
  // newline in the expected text pins down where the argument ends. In "a>pwned4" the '>' has
  // become a blank, which makes pwned4 an argument too.
  EXPECT_NE(std::string::npos, far.sent.find("arg:$(touch\n")) << far.sent;
  EXPECT_NE(std::string::npos, far.sent.find("arg:;touch\n"));
  EXPECT_NE(std::string::npos, far.sent.find("arg:pwned4\n"));
}

TEST_F(RunProgram, DollarGoesToTheShellWithoutRedirection) {
  terminal::runProgram("$echo one; echo two > made.txt");
  EXPECT_FALSE(exists("made.txt"));
  // The ';' still separates two commands, but '>' was blanked before the shell saw the line.
  // made.txt is therefore one more word for echo, which joins its words with single blanks.
  EXPECT_NE(std::string::npos, far.sent.find("one\ntwo made.txt\n")) << far.sent;
  // The same line without '$': "echo" is looked for here, not along PATH.
  far.sent.clear();
  terminal::runProgram("echo one");
  EXPECT_EQ("", far.sent);
  EXPECT_FALSE(terminal::runner::state().last.started);
}

TEST_F(RunProgram, AMissingProgramIsReported) {
  terminal::runProgram("nosuchdoor x");
  std::string screen = screenText();
  EXPECT_NE(std::string::npos, screen.find("Error - Can not execute application 'nosuchdoor x'")) << screen;
  EXPECT_NE(std::string::npos, screen.find("Program file not found.")) << screen;
  // The log is read back by name, so lines still in the stream's buffer must be written out first.
  std::fflush(core::syslog::state().trapFile);
  EXPECT_NE(std::string::npos, dir.readText("trap.log").find("Can not execute 'nosuchdoor x'"));
}

// The steps show the order of preference: game.com wins over game.EXE, the bare name wins over
// both, and game.EXE is used once the other two are gone. The last call also shows that '!' comes
// off before the lookup.
TEST_F(RunProgram, ProgramsAreFoundWithComOrExe) {
  script("game.EXE", "echo upper-exe\n");
  script("game.com", "echo lower-com\n");
  terminal::runProgram("game");
  EXPECT_NE(std::string::npos, far.sent.find("lower-com"));
  far.sent.clear();
  script("game", "echo bare\n");
  terminal::runProgram("game");
  EXPECT_NE(std::string::npos, far.sent.find("bare"));
  far.sent.clear();
  fs::remove(apps + "/game");
  fs::remove(apps + "/game.com");
  terminal::runProgram("!game");
  EXPECT_NE(std::string::npos, far.sent.find("upper-exe"));
}

TEST_F(RunProgram, TheBoardIsBackAsItWasAfterwards) {
  script("door", "echo hi\n");
  uint16_t divisor = platform::serialState().divisor;
  // Zeroed so that the 9600 checked below must come from a setRate call made during the run, not
  // from SetUp.
  far.rate = 0;
  terminal::runProgram("door");
  EXPECT_TRUE(platform::serialState().portOpen);
  EXPECT_EQ(divisor, platform::serialState().divisor);
  EXPECT_EQ(9600u, far.rate);
  EXPECT_EQ(4, terminal::modem::state().baudIndex);
  EXPECT_NE(nullptr, core::syslog::state().trapFile);
  EXPECT_EQ(apps, fs::current_path().string());
  // The data files answer again: a room can be read and written.
  rooms::state().roomBuf.name.clear();
  rooms::getRoom(rooms::LOBBY);
  EXPECT_EQ("Lobby", rooms::state().roomBuf.name);
  // Needs no check of its own, because a failed write ends the process with the crash report.
  rooms::putRoom(rooms::LOBBY);
}

TEST_F(RunProgram, TheDoorFilesAreWrittenAndReadUnlessAsked) {
  int writes = 0;
  std::vector<bool> reads;
  // The hooks hold references to this test's locals; TearDown removes them. The read hook runs
  // after both programs, with true for the plain call and false for '?', while the write hook has
  // run once in all.
  terminal::setDoorFileHooks([&] { ++writes; }, [&](bool remove) { reads.push_back(remove); });
  script("door", "true\n");
  terminal::runProgram("door");
  terminal::runProgram("?door");
  EXPECT_EQ(1, writes);
  EXPECT_EQ((std::vector<bool>{true, false}), reads);
}

TEST_F(RunProgram, AtKeepsTheScreenOtherwiseItIsRestored) {
  terminal::carrier::state().haveCarrier = false;   // nobody on: output to the console
  script("door", "echo door-out\n");
  terminal::consoleWriteAt(2, "before", 0x07);
  terminal::runProgram("door");
  EXPECT_EQ(std::string::npos, screenText().find("door-out"));
  EXPECT_NE(std::string::npos, screenText().find("before"));
  terminal::runProgram("@door");
  EXPECT_NE(std::string::npos, screenText().find("door-out"));
  EXPECT_EQ("", far.sent);   // nothing went to a modem that has no caller
}

TEST_F(RunProgram, TheShellRunsOnTheConsoleWithoutDoorFiles) {
  std::string shell = apps + "/mysh";
  script("mysh", "exit 0\n");
  ::setenv("COMSPEC", shell.c_str(), 1);
  std::vector<std::string> ran;
  std::string shown;
  // Replaces the real terminal run, so no shell is started. The screen is copied inside the call
  // because that is when the notice about EXIT has to be visible.
  terminal::runner::state().terminalRunner = [&](const std::vector<std::string>& argv) {
    ran = argv;
    shown = screenText();
    platform::ChildResult r;
    r.started = true;
    r.exitCode = 0;
    return r;
  };
  int writes = 0;
  terminal::setDoorFileHooks([&] { ++writes; }, [](bool) {});
  terminal::runProgram("!" + shell);
  EXPECT_EQ(std::vector<std::string>{shell}, ran);
  EXPECT_EQ(0, writes);
  // SetUp left the carrier up, so this shows that the shell stays off the line even with a caller
  // connected.
  EXPECT_EQ("", far.sent);
  EXPECT_NE(std::string::npos, shown.find("Use the EXIT command to return to Quorvel")) << shown;
  EXPECT_EQ(shell, terminal::commandInterpreter());
}

// While a program has the sysop's terminal, the caller's line is still
// looked after: its modem answers or turns a caller away meanwhile.
TEST(RunOnTerminal, TheLineIsServicedWhileTheProgramRuns) {
  struct CountingLink : platform::RelayLink {
    int services = 0;
    size_t fromCaller(uint8_t*, size_t) override { return 0; }
    size_t toCaller(const uint8_t*, size_t n) override { return n; }
    void service() override { ++services; }
    bool carrier() override { return true; }
    int pollFd() override { return -1; }
  } link;
  platform::ChildResult r = platform::runOnTerminal({"/bin/sh", "-c", "sleep 0.2; exit 3"}, &link);
  EXPECT_TRUE(r.started);
  EXPECT_EQ(3, r.exitCode);
  EXPECT_GT(link.services, 0);
}

TEST_F(RunProgram, AtTheConsoleTheChildGetsTheTerminal) {
  terminal::carrier::state().haveCarrier = false;
  // This flag makes the difference from the '@' test above, where the carrier is also off but the
  // runner itself copies the child's output to the screen.
  terminal::carrier::state().onConsole = true;
  std::vector<std::string> ran;
  terminal::runner::state().terminalRunner = [&](const std::vector<std::string>& argv) {
    ran = argv;
    return platform::ChildResult{};
  };
  script("editor", "true\n");
  terminal::runProgram("editor message.apl");
  // The program name is resolved to a path in the current directory, and the rest of the line is
  // passed on as separate arguments.
  EXPECT_EQ((std::vector<std::string>{"./editor", "message.apl"}), ran);
  EXPECT_TRUE(terminal::runner::state().lastOnTerminal);
}

}  // namespace

// The environment a child starts with: set from ours where we have it, from
// defaults where we do not, and nothing else of ours.
TEST(ChildEnvironment, OnlyTheDefinedVariablesCome) {
  struct Saved {
    std::string name;
    std::optional<std::string> value;
  };
  std::vector<Saved> saved;
  auto set = [&saved](const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  };
  set("QVEL_TEST_SECRET", "hunter2");
  set("PATH", nullptr);
  set("LANG", "de_DE.UTF-8");
  set("LC_COLLATE", "C");
  set("TZ", nullptr);
  set("TERM", "xterm-256color");

  platform::Environment env = platform::childEnvironment("ansi", {"PROMPT=$p$g", "LANG=C"});
  auto value = [&env](const std::string& name) -> std::optional<std::string> {
    for (const std::string& e : env)
      if (e.compare(0, name.size() + 1, name + "=") == 0) return e.substr(name.size() + 1);
    return std::nullopt;
  };
  struct Case {
    const char* name;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"QVEL_TEST_SECRET", std::nullopt},
      {"PATH", "/usr/local/bin:/usr/bin:/bin"},   // a bare start's default
      {"TERM", "ansi"},                           // as given, not ours
      {"LANG", "C"},                              // the extra replaces ours
      {"LC_COLLATE", "C"},
      {"TZ", std::nullopt},
      {"PROMPT", "$p$g"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, value(c.name)) << c.name;
  EXPECT_TRUE(value("HOME").has_value() && !value("HOME")->empty());
  size_t langs = 0;
  for (const std::string& e : env) langs += e.compare(0, 5, "LANG=") == 0;
  EXPECT_EQ(1u, langs);
  EXPECT_EQ("xterm-256color", platform::boardTerminal());

  for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
    if (it->value) ::setenv(it->name.c_str(), it->value->c_str(), 1);
    else ::unsetenv(it->name.c_str());
  }
}
