// Child programs on Linux: the start of a program on a fresh pty with the
// board relaying between the pty and the caller's line, or on the console's
// own terminal, and the lookup of a program file the way the board's DOS
// forebear looked for one.
//
// The child is a session leader with the pty as its controlling terminal
// and as standard input, output and error; no other descriptor of ours
// reaches it, so a child can never hold the caller's socket. While it runs
// the board copies the child's output to the line (the line's own transmit
// path does any telnet escaping) and the caller's input to the child. A
// lost carrier hangs the child up: SIGHUP to its process group, then
// SIGTERM and SIGKILL a few seconds apart; so does the board's own end.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The caller's side of the relay.
class RelayLink {
 public:
  virtual ~RelayLink() = default;
  // Bytes the caller typed, at most n; 0 when there are none.
  virtual size_t fromCaller(uint8_t* buf, size_t n) = 0;
  // Takes up to n bytes for the caller; 0 when the line cannot take any now.
  virtual size_t toCaller(const uint8_t* buf, size_t n) = 0;
  // Housekeeping of the device, and what it holds back sent now.
  virtual void service() {}
  virtual bool carrier() = 0;
  // True once the board is to end: the child is hung up as for a lost
  // carrier (a little quicker), and the relay ends with it.
  virtual bool stopRequested() { return false; }
  // Readable when the caller has sent something; -1 for none.
  virtual int pollFd() = 0;
  // What a protocol program writes on its terminal (progress, errors):
  // for the sysop's screen, never for the line, where it would break the
  // protocol's data.
  virtual void toConsole(const uint8_t* buf, size_t n) {
    (void)buf;
    (void)n;
  }
};

class PortBackend;
// The relay over a port's backend (the port itself is closed meanwhile;
// the backend and the caller on it stay). nullptr: output is dropped and
// there is never a carrier to lose.
class BackendLink : public RelayLink {
 public:
  explicit BackendLink(PortBackend* b) : b_(b) {}
  size_t fromCaller(uint8_t* buf, size_t n) override;
  size_t toCaller(const uint8_t* buf, size_t n) override;
  void service() override;
  bool carrier() override;
  int pollFd() override;

 private:
  PortBackend* b_;
};

struct ChildTiming {
  int hangupGraceMs = 3000;   // SIGHUP, then SIGTERM, then SIGKILL this far apart
  int stopGraceMs = 2000;     // the same for the board's end, which must be quick
  int drainMs = 2000;         // a grandchild holding the pty is read this long
};

struct ChildResult {
  bool started = false;       // the program was executed
  int startErrno = 0;         // why not, when it was not
  int exitCode = -1;          // the child's exit status, or -1
  int signal = 0;             // the signal that ended it, or 0
  bool carrierLost = false;   // the relay hung the child up
  bool stopped = false;       // the board's end hung the child up
};

// The board's own terminal type ($TERM), "dumb" when it has none.
std::string boardTerminal();

// The whole environment of a child, one "NAME=value" per entry.
using Environment = std::vector<std::string>;

// What a child of the board starts with, and nothing else of the board's:
// what a login gives every program (PATH, HOME, SHELL, USER, LOGNAME, from
// ours or from the account when we have none), the locale (LANG and every
// LC_*) and TZ when we have them, and TERM as given. extra adds entries or
// replaces those of the same name. Whatever else is in the board's
// environment (a service's settings, a test's secret) stays with the board.
Environment childEnvironment(const std::string& term, const Environment& extra = {});

// The board's own environment, whole: for the sysop's shell at the console,
// which is his own session.
Environment inheritedEnvironment();

// Where the child's standard input and output are. A protocol program
// gets a socket pair (its controlling terminal and standard error stay the
// pty, whose output goes to the link's console side): a program that
// flushes its terminal as it ends would otherwise throw away the last
// bytes it wrote before the board read them.
enum class ChildData { onPty, onSocket };

// Runs argv[0] (a path) with argv on a new pty in the current directory and
// relays until it ends. `pending` is what the caller typed before the start;
// it goes to the child first.
ChildResult runOnPty(const std::vector<std::string>& argv, RelayLink& link,
                     const std::string& pending = {}, const ChildTiming& timing = {},
                     ChildData data = ChildData::onPty,
                     const Environment& env = childEnvironment("dumb"));

// Runs argv[0] on the board's own standard input and output (the sysop's
// terminal) and waits. The console display must be suspended by the caller.
// The line, when given, is serviced meanwhile (its modem answers, or tells
// a caller BUSY, while the sysop's program runs), and once it asks for the
// board's end (stopRequested) the child is hung up as above.
ChildResult runOnTerminal(const std::vector<std::string>& argv, RelayLink* line = nullptr,
                          const ChildTiming& timing = {},
                          const Environment& env = childEnvironment(boardTerminal()));

// The program file a command names, looked up as DOS looked for one: a
// name with a '/' is taken as given; otherwise the name in the current
// directory as named, then with .com and .exe in either case. Only a
// regular executable file is found. Empty when there is none.
std::string findProgram(const std::string& name);

// The shell of the sysop's console: $SHELL, or /bin/sh.
std::string consoleShell();

}  // namespace platform
