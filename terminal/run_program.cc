// runProgram: the hand-over of the line, the files and the screen to a
// child program, the start itself, and the taking back.
#include "terminal/run_program.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "terminal/idle.h"
#include "base/signals.h"
#include "base/syslog.h"
#include "base/system.h"
#include "base/text.h"
#include "platform/serial_port.h"
#include "terminal/carrier.h"
#include "terminal/line.h"
#include "terminal/modem.h"
#include "terminal/output.h"
#include "terminal/screen.h"
#include "terminal/settings.h"

namespace terminal {

namespace runner {
namespace {
State gState;
}  // namespace
State& state() { return gState; }
void resetState() { gState = State{}; }
}  // namespace runner

namespace {

std::function<void()> gWriteDoorFiles;
std::function<void(bool)> gReadDoorFiles;
std::function<void()> gCloseDataFiles;
std::function<void()> gReopenDataFiles;
// The device the caller is on, taken while the port was still open.
platform::PortBackend* gLineBackend = nullptr;

bool isOption(char c) { return c == '!' || c == '@' || c == '$' || c == '?'; }

std::string envOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::string(v) : fallback;
}

// SIGTERM or the sysop's exit while a child runs: the child is ended and
// the board goes on to its orderly end.
bool boardEnding() { return core::shutdownRequested() || core::state().exitRequest != 0; }

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(uint8_t(a[i])) != std::tolower(uint8_t(b[i]))) return false;
  return true;
}

// The console's output for a child that has no caller to talk to: what it
// writes shows on the console (and, headless, in the journal).
class ConsoleLink : public platform::RelayLink {
 public:
  size_t fromCaller(uint8_t*, size_t) override { return 0; }
  size_t toCaller(const uint8_t* buf, size_t n) override {
    for (size_t i = 0; i < n; ++i) consolePutChar(buf[i]);
    consoleFlush();
    return n;
  }
  bool carrier() override { return true; }
  bool stopRequested() override { return boardEnding(); }
  int pollFd() override { return -1; }
  void toConsole(const uint8_t* buf, size_t n) override { toCaller(buf, n); }
};

// The caller's line; a protocol program's own messages go to the console.
class LineLink : public platform::BackendLink {
 public:
  using BackendLink::BackendLink;
  bool stopRequested() override { return boardEnding(); }
  void toConsole(const uint8_t* buf, size_t n) override {
    for (size_t i = 0; i < n; ++i) consolePutChar(buf[i]);
    consoleFlush();
  }
};

bool callerOnLine() {
  const carrier::State& c = carrier::state();
  return c.haveCarrier && !c.onConsole;
}

// A protocol program speaks to whatever is on the line, as it spoke to the
// port itself: also for the sysop at the console who has dialled out to
// another board.
bool protocolOnLine(platform::ChildData data) {
  return data == platform::ChildData::onSocket && gLineBackend != nullptr && gLineBackend->dcd();
}

// The console display gives the terminal to a child and takes it back.
bool suspendConsole() {
  screen::State& s = screen::state();
  if (s.display == nullptr || !s.open) return false;
  consoleFlush();
  s.display->close();
  return true;
}

void resumeConsole() {
  screen::State& s = screen::state();
  if (s.display == nullptr || !s.open) return;
  consoleResized(s.display->open());
  s.grid.markAllDirty();
  consoleFlush();
}

const char* startFailureText(uint8_t code) {
  switch (code) {
    case 1: return "Bad function.\n";
    case 2: return "Program file not found.\n";
    case 5: return "Access to program file denied.\n";
    case 8: return "Insufficient memory to run program.\n";
    case 10: return "Bad environment.\n";
    case 11: return "Bad format.\n";
    default: return nullptr;
  }
}

// A start that failed is told on the console and kept in the log, with or
// without '!': a missing door should not look like a door that ended.
void reportStartFailure(const std::string& line, int err) {
  consolePrintf("Error - Can not execute application '%s'\n", line.c_str());
  if (const char* why = startFailureText(dosErrorOf(err))) consolePrintf("%s", why);
  core::logLine("Can not execute '" + line + "': " + std::strerror(err), core::TRAP_ERROR);
}

// The board's own variables that its children are meant to see: COMSPEC,
// the command interpreter the sysop chose for '$' lines, and PROMPT, the
// way back to the board from a shell.
platform::Environment boardVariables() {
  platform::Environment vars;
  for (const char* name : {"COMSPEC", "PROMPT"})
    if (const char* v = std::getenv(name)) vars.push_back(std::string(name) + "=" + v);
  return vars;
}

// A caller's terminal is what his settings say he has; the board's own
// TERM describes the sysop's screen, not his.
std::string callerTerminal() { return settings().termAnsi ? "ansi" : "dumb"; }

platform::ChildResult startChild(const std::vector<std::string>& argv, bool onTerminal,
                                 const std::string& pending,
                                 platform::ChildData data = platform::ChildData::onPty,
                                 bool sysopShell = false) {
  runner::State& st = runner::state();
  st.lastArgv = argv;
  st.lastOnTerminal = onTerminal;
  if (st.childRunner) return st.childRunner(argv);
  if (onTerminal) {
    st.lastEnv = sysopShell ? platform::inheritedEnvironment()
                            : platform::childEnvironment(platform::boardTerminal(), boardVariables());
    if (st.terminalRunner) return st.terminalRunner(argv);
    bool suspended = suspendConsole();
    // Without a backend the link only carries the board's end.
    LineLink line(gLineBackend);
    platform::ChildResult r = platform::runOnTerminal(argv, &line, st.timing, st.lastEnv);
    if (suspended) resumeConsole();
    return r;
  }
  if (callerOnLine() || protocolOnLine(data)) {
    st.lastEnv = platform::childEnvironment(callerTerminal(), boardVariables());
    LineLink link(gLineBackend);
    return platform::runOnPty(argv, link, pending, st.timing, data, st.lastEnv);
  }
  // Nobody on the line: what the child writes goes to the console's log.
  st.lastEnv = platform::childEnvironment("dumb", boardVariables());
  ConsoleLink link;
  return platform::runOnPty(argv, link, pending, st.timing, data, st.lastEnv);
}

// Bytes the caller typed that the port's ring still holds: they were meant
// for what comes next, which is the child.
std::string takeTypedAhead() {
  std::string s;
  platform::SerialState& ss = platform::serialState();
  while (!ss.rx.empty()) s.push_back(char(ss.rx.take()));
  return s;
}

// Reopens the data files in #HOMEPATH (they are opened by name there) and
// leaves the directory the child ran in current again.
void reopenFiles() {
  char here[4096];
  bool know = ::getcwd(here, sizeof here) != nullptr;
  core::openTrapFile();
  core::changeDir(core::cfg().homePath);
  if (gReopenDataFiles) gReopenDataFiles();
  if (know && ::chdir(here) != 0) core::changeDir(core::cfg().homePath);
}

}  // namespace

CommandLine parseCommandLine(std::string_view command) {
  CommandLine c;
  std::string line(command);
  for (char& ch : line)
    if (ch == '>' || ch == '<' || ch == '|') ch = ' ';
  size_t i = 0;
  for (; i < line.size() && isOption(line[i]); ++i) {
    switch (line[i]) {
      case '!': c.opts.swap = true; break;
      case '@': c.opts.keepScreen = true; break;
      case '$': c.opts.shell = true; break;
      case '?': c.opts.keepDoorFiles = true; break;
    }
  }
  c.line = line.substr(i);
  return c;
}

std::string lineInterpreter() { return envOr("COMSPEC", "/bin/sh"); }

std::string commandInterpreter() { return envOr("COMSPEC", platform::consoleShell()); }

std::vector<std::string> childArgv(const CommandLine& cmd) {
  if (cmd.opts.shell) return {lineInterpreter(), "-c", cmd.line};
  std::string buf = cmd.line;
  buf.append(2, '\0');   // splitArgs writes one NUL past the text's own
  char* args[core::kMaxArgs];
  int n = core::splitArgs(args, buf.data());
  std::vector<std::string> argv;
  for (int i = 0; i < n; ++i) argv.emplace_back(args[i]);
  if (argv.empty()) return argv;
  std::string found = platform::findProgram(argv[0]);
  // A name that is not there is kept as written, so that the start fails
  // with "not found" instead of running something else.
  if (!found.empty()) argv[0] = found;
  else if (argv[0].find('/') == std::string::npos) argv[0] = "./" + argv[0];
  return argv;
}

uint8_t dosErrorOf(int err) {
  switch (err) {
    case ENOENT: case ENOTDIR: return 2;
    case EACCES: case EPERM: return 5;
    case ENOMEM: return 8;
    case E2BIG: return 10;
    case ENOEXEC: case ELIBBAD: return 11;
    default: return 1;
  }
}

int swapExec(const std::vector<std::string>& argv, uint8_t& errorByte) {
  if (platform::PortBackend* b = platform::openPortBackend()) gLineBackend = b;
  platform::ChildResult r = startChild(argv, false, {});
  runner::state().last = r;
  errorByte = r.started ? 0 : dosErrorOf(r.startErrno);
  return r.started ? 0 : 3;
}

void setDoorFileHooks(std::function<void()> write, std::function<void(bool remove)> read) {
  gWriteDoorFiles = std::move(write);
  gReadDoorFiles = std::move(read);
}

void setDataFileHooks(std::function<void()> close, std::function<void()> reopen) {
  gCloseDataFiles = std::move(close);
  gReopenDataFiles = std::move(reopen);
}

namespace {
void runChild(const std::string& command, platform::ChildData data) {
  CommandLine cmd = parseCommandLine(command);
  const RunOptions& o = cmd.opts;
  modem::State& m = modem::state();

  if (m.lineDown) dtrLow();
  gLineBackend = platform::openPortBackend();
  closeModemPort();
  // Taken after the port's drain, which may have pulled in more of what
  // the caller sent; reopening the port empties the ring.
  std::string typedAhead = takeTypedAhead();

  if (gCloseDataFiles) gCloseDataFiles();
  core::closeTrapFile();
  core::suspendAideFile();

  if (!o.keepScreen) {
    saveScreen();
    clearScreen();
    consoleFlush();
  }
  if (core::state().debugMode) consolePrintf("(%s)\n", cmd.line.c_str());

  bool dosShell = sameIgnoringCase(cmd.line, commandInterpreter());
  if (dosShell) consolePrintf("Use the EXIT command to return to %s\n", core::kProgramName);
  else if (!o.keepDoorFiles && gWriteDoorFiles) gWriteDoorFiles();

  platform::ChildResult r;
  if (dosShell) {
    // The sysop's shell belongs on the console's own terminal; a board
    // without one (a service) would hand the shell whatever its standard
    // input is, so it runs none.
    if (runner::state().terminalRunner || ::isatty(STDIN_FILENO)) {
      r = startChild({cmd.line}, true, {}, platform::ChildData::onPty, true);
    } else {
      r.startErrno = ENOTTY;
      consolePrintf("No console terminal for the shell.\n");
    }
  } else {
    std::vector<std::string> argv = childArgv(cmd);
    bool onTerminal = !callerOnLine() && !protocolOnLine(data) && carrier::state().onConsole &&
                      (runner::state().terminalRunner ||
                       (screen::state().display != nullptr && ::isatty(STDIN_FILENO)));
    // With '!' or without, the start is the same on Linux; its failure is
    // reported in the same words either way.
    if (argv.empty()) r.startErrno = ENOENT;
    else r = startChild(argv, onTerminal, typedAhead, data);
  }
  runner::state().last = r;
  // A child ended by the board's end: what follows sees the end at once.
  if (r.stopped) core::applyShutdownRequest();

  core::idleEvent(core::IDLE_RESET);
  if (!o.keepScreen) restoreScreen();

  openModemPort();
  setBaud(m.baudIndex);
  reopenFiles();
  core::resumeAideFile();
  // Told once the trap file is open again, so that the log keeps it too.
  if (!r.started && !dosShell && r.startErrno != 0) reportStartFailure(cmd.line, r.startErrno);
  consoleFlush();

  if (m.lineDown) dtrLow();
  core::idleEvent(core::IDLE_ACTIVITY);
  if (gReadDoorFiles) gReadDoorFiles(!o.keepDoorFiles);
}
}  // namespace

void runProgram(const std::string& command) { runChild(command, platform::ChildData::onPty); }

void runTransferProgram(const std::string& command) { runChild(command, platform::ChildData::onSocket); }

}  // namespace terminal
