// Child programs: fork and exec on a pty or on the console's terminal, the
// relay between the pty and the caller's line, and the program lookup.
#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/serial_port.h"

namespace platform {

namespace {

constexpr size_t kChunk = 4096;
// Input the child does not read is held back to this much, then dropped:
// a caller typing into a program that never reads must not grow the board.
constexpr size_t kMaxHeldInput = 64 * 1024;
// How often the line is looked after while a program has the sysop's
// terminal.
constexpr int kTerminalServiceMs = 50;

int64_t nowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// What a child must not inherit from the board: its signal handlers (the
// board catches SIGINT and SIGTERM and ignores SIGPIPE; ignored signals
// would stay ignored across exec) and its descriptors. Runs between fork
// and exec, so only async-signal-safe calls.
void childReset(int keepFd) {
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    sigaction(sig, &dfl, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  // Every descriptor above the three standard ones goes, except the pipe
  // that reports a failed exec (which closes itself on exec).
  unsigned lo = 3;
  if (keepFd >= 3) {
    if (unsigned(keepFd) > lo && close_range(lo, unsigned(keepFd) - 1, 0) != 0) {
      for (int fd = 3; fd < keepFd; ++fd) close(fd);
    }
    lo = unsigned(keepFd) + 1;
  }
  if (close_range(lo, ~0U, 0) != 0) {
    long max = sysconf(_SC_OPEN_MAX);
    if (max < 0 || max > 65536) max = 65536;
    for (int fd = int(lo); fd < max; ++fd) close(fd);
  }
}

[[noreturn]] void childExec(char* const* argv, char* const* envp, int errFd) {
  execve(argv[0], argv, envp);
  int e = errno;
  ssize_t w = write(errFd, &e, sizeof e);
  (void)w;
  _exit(127);
}

struct Argv {
  std::vector<std::string> words;
  std::vector<char*> ptrs;
  explicit Argv(const std::vector<std::string>& w) : words(w) {
    for (std::string& s : words) ptrs.push_back(s.data());
    ptrs.push_back(nullptr);
  }
};

// Waits for the exec report: 0 when the program runs, else its errno.
int execReport(int readFd) {
  int e = 0;
  ssize_t n;
  do n = read(readFd, &e, sizeof e);
  while (n < 0 && errno == EINTR);
  close(readFd);
  return n == ssize_t(sizeof e) ? e : 0;
}

void takeStatus(int status, ChildResult& r) {
  if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
}

pid_t waitFor(pid_t pid, int* status, int flags) {
  pid_t r;
  do r = waitpid(pid, status, flags);
  while (r < 0 && errno == EINTR);
  return r;
}

void signalGroup(pid_t pid, int sig) {
  // The child is its own session and process group; right after the fork
  // it may not be yet, so the child itself is told as well.
  if (kill(-pid, sig) != 0) kill(pid, sig);
}

// The hang-up of a child: SIGHUP, then SIGTERM and SIGKILL, each `grace`
// after the one before. A later, shorter grace (the board's end during a
// lost carrier's hang-up) brings the next signal forward.
class HangUp {
 public:
  void begin(pid_t pid, int64_t now, int grace) {
    if (stage_ == 0) {
      signalGroup(pid, SIGHUP);
      stage_ = 1;
      nextAt_ = now + grace;
    } else {
      nextAt_ = std::min(nextAt_, now + grace);
    }
  }
  void step(pid_t pid, int64_t now, int grace) {
    if (stage_ == 0 || stage_ >= 3 || now < nextAt_) return;
    signalGroup(pid, stage_ == 1 ? SIGTERM : SIGKILL);
    ++stage_;
    nextAt_ = now + grace;
  }

 private:
  int stage_ = 0;   // signals sent
  int64_t nextAt_ = 0;
};

bool executableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

// --- the environment --------------------------------------------------------

std::string boardTerminal() {
  const char* t = std::getenv("TERM");
  return t != nullptr && *t != '\0' ? std::string(t) : std::string("dumb");
}

Environment childEnvironment(const std::string& term, const Environment& extra) {
  Environment env;
  auto put = [&env](const std::string& name, const std::string& value) {
    std::string entry = name + "=" + value;
    for (std::string& e : env)
      if (e.compare(0, name.size() + 1, name + "=") == 0) {
        e = entry;
        return;
      }
    env.push_back(entry);
  };
  auto ours = [](const char* name) -> const char* {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? v : nullptr;
  };
  // An account's own values stand in for what a bare start (a cron job, an
  // init script) did not give us.
  const struct passwd* pw = ::getpwuid(::getuid());
  auto fromAccount = [&](const char* name, const char* accountValue, const char* fallback) {
    if (const char* v = ours(name)) put(name, v);
    else if (pw != nullptr && accountValue != nullptr && *accountValue != '\0') put(name, accountValue);
    else if (fallback != nullptr) put(name, fallback);
  };
  put("PATH", ours("PATH") ? ours("PATH") : "/usr/local/bin:/usr/bin:/bin");
  fromAccount("HOME", pw ? pw->pw_dir : nullptr, "/");
  fromAccount("SHELL", pw ? pw->pw_shell : nullptr, "/bin/sh");
  fromAccount("USER", pw ? pw->pw_name : nullptr, nullptr);
  fromAccount("LOGNAME", pw ? pw->pw_name : nullptr, nullptr);
  put("TERM", term);
  if (const char* v = ours("LANG")) put("LANG", v);
  if (const char* v = ours("TZ")) put("TZ", v);
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "LC_", 3) == 0 && std::strchr(*e, '=') != nullptr) env.emplace_back(*e);
  for (const std::string& e : extra) {
    size_t eq = e.find('=');
    if (eq != std::string::npos && eq > 0) put(e.substr(0, eq), e.substr(eq + 1));
  }
  return env;
}

Environment inheritedEnvironment() {
  Environment env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  return env;
}

// --- the line side ----------------------------------------------------------

size_t BackendLink::fromCaller(uint8_t* buf, size_t n) { return b_ ? b_->receive(buf, n) : 0; }

size_t BackendLink::toCaller(const uint8_t* buf, size_t n) { return b_ ? b_->transmit(buf, n) : n; }

void BackendLink::service() {
  if (!b_) return;
  b_->service(true);
  b_->flush();
}

bool BackendLink::carrier() { return b_ ? b_->dcd() : true; }

int BackendLink::pollFd() { return b_ ? b_->pollFd() : -1; }

// --- starting and relaying --------------------------------------------------

ChildResult runOnPty(const std::vector<std::string>& argv, RelayLink& link, const std::string& pending,
                     const ChildTiming& timing, ChildData data, const Environment& env) {
  ChildResult r;
  if (argv.empty() || argv[0].empty()) {
    r.startErrno = ENOENT;
    return r;
  }
  Argv args(argv);
  Argv envp(env);

  int master = -1, slave = -1;
  struct termios tio;
  std::memset(&tio, 0, sizeof tio);
  cfmakeraw(&tio);
  struct winsize ws;
  std::memset(&ws, 0, sizeof ws);
  ws.ws_row = 24;
  ws.ws_col = 80;
  if (openpty(&master, &slave, nullptr, &tio, &ws) != 0) {
    r.startErrno = errno;
    return r;
  }
  fcntl(master, F_SETFD, FD_CLOEXEC);
  // A protocol program's data goes over a socket pair instead of the pty:
  // a program that flushes its terminal as it ends (lrzsz does) throws away
  // what it wrote last if the board has not read it yet, and that is the
  // closing handshake.
  int sock[2] = {-1, -1};
  if (data == ChildData::onSocket && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sock) != 0) {
    r.startErrno = errno;
    close(master);
    close(slave);
    return r;
  }
  auto closeSock = [&] {
    for (int& fd : sock) {
      if (fd >= 0) close(fd);
      fd = -1;
    }
  };
  int errPipe[2];
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    r.startErrno = errno;
    close(master);
    close(slave);
    closeSock();
    return r;
  }

  pid_t pid = fork();
  if (pid < 0) {
    r.startErrno = errno;
    close(master);
    close(slave);
    closeSock();
    close(errPipe[0]);
    close(errPipe[1]);
    return r;
  }
  if (pid == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    int dataEnd = sock[1] >= 0 ? sock[1] : slave;
    dup2(dataEnd, 0);
    dup2(dataEnd, 1);
    dup2(slave, 2);
    childReset(errPipe[1]);
    childExec(args.ptrs.data(), envp.ptrs.data(), errPipe[1]);
  }
  close(slave);
  if (sock[1] >= 0) {
    close(sock[1]);
    sock[1] = -1;
  }
  close(errPipe[1]);
  int e = execReport(errPipe[0]);
  if (e != 0) {
    int status;
    waitFor(pid, &status, 0);
    close(master);
    closeSock();
    r.startErrno = e;
    return r;
  }
  r.started = true;

  // What the child writes comes from the pty and, for a protocol, from
  // the socket too; what the caller types goes to the data end.
  struct Source {
    int fd;
    bool eof;
  };
  Source sources[2] = {{master, false}, {sock[0], false}};
  const int nSources = sock[0] >= 0 ? 2 : 1;
  Source& dataSource = sources[nSources - 1];
  const bool dataIsSocket = nSources == 2;
  for (int i = 0; i < nSources; ++i) fcntl(sources[i].fd, F_SETFL, fcntl(sources[i].fd, F_GETFL) | O_NONBLOCK);
  auto allEof = [&] {
    for (int i = 0; i < nSources; ++i)
      if (!sources[i].eof) return false;
    return true;
  };

  std::string out;               // child output the line has not taken yet
  size_t outAt = 0;
  std::string in = pending;      // caller input the child has not read yet
  bool childDone = false;
  int64_t drainUntil = 0;
  HangUp hangUp;                 // after the carrier went, or for the board's end
  uint8_t buf[kChunk];

  for (;;) {
    int64_t now = nowMs();
    while (outAt < out.size() && !r.carrierLost) {
      size_t n = link.toCaller(reinterpret_cast<const uint8_t*>(out.data()) + outAt, out.size() - outAt);
      if (n == 0) break;
      outAt += n;
    }
    if (outAt >= out.size() || r.carrierLost) {
      out.clear();
      outAt = 0;
    }
    link.service();

    if (!in.empty() && !dataSource.eof) {
      ssize_t n = dataIsSocket ? send(dataSource.fd, in.data(), in.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
                               : write(dataSource.fd, in.data(), in.size());
      if (n > 0) in.erase(0, size_t(n));
      else if (n < 0 && errno != EAGAIN && errno != EINTR) in.clear();
    }

    if (!childDone) {
      int status;
      if (waitFor(pid, &status, WNOHANG) == pid) {
        takeStatus(status, r);
        childDone = true;
        drainUntil = now + timing.drainMs;
      }
    }
    if (childDone && (allEof() || r.carrierLost) && out.empty()) break;
    // A grandchild still holds the pty: what it writes after this is cut.
    // The board's end waits for no output either.
    if (childDone && (now >= drainUntil || r.stopped)) break;

    if (!r.carrierLost && !link.carrier()) {
      r.carrierLost = true;
      in.clear();
      if (!childDone) hangUp.begin(pid, now, timing.hangupGraceMs);
    }
    if (!r.stopped && link.stopRequested()) {
      r.stopped = true;
      in.clear();
      if (!childDone) hangUp.begin(pid, now, timing.stopGraceMs);
    }
    if (!childDone) hangUp.step(pid, now, r.stopped ? timing.stopGraceMs : timing.hangupGraceMs);

    pollfd fds[3];
    nfds_t nfds = 0;
    // While the line is busy with earlier output the child is not read, so
    // it waits for a slow caller instead of the board buffering.
    const bool reading = out.empty();
    for (int i = 0; i < nSources; ++i)
      if (!sources[i].eof && (reading || (dataIsSocket && i == 0))) fds[nfds++] = {sources[i].fd, POLLIN, 0};
    int lineFd = r.carrierLost ? -1 : link.pollFd();
    if (lineFd >= 0) fds[nfds++] = {lineFd, POLLIN, 0};
    int timeout = !out.empty() ? 10 : 50;
    if (nfds > 0) poll(fds, nfds, timeout);
    else poll(nullptr, 0, timeout);

    for (int i = 0; i < nSources; ++i) {
      Source& src = sources[i];
      // The terminal of a protocol program goes to the console, which is
      // never busy; everything else waits for the line.
      const bool sideOutput = dataIsSocket && i == 0;
      if (src.eof || (!reading && !sideOutput)) continue;
      ssize_t n = read(src.fd, buf, sizeof buf);
      if (n > 0) {
        if (sideOutput) link.toConsole(buf, size_t(n));
        else if (!r.carrierLost) out.append(reinterpret_cast<char*>(buf), size_t(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        src.eof = true;   // EIO on the pty: nobody holds the slave any more
      }
    }
    if (!r.carrierLost) {
      size_t n = link.fromCaller(buf, sizeof buf);
      if (n > 0 && in.size() + n <= kMaxHeldInput) in.append(reinterpret_cast<char*>(buf), n);
    }
  }
  close(master);
  closeSock();
  if (!childDone) {
    // The loop ends only once the child is gone; this is the safety net.
    int status;
    if (waitFor(pid, &status, 0) == pid) takeStatus(status, r);
  }
  return r;
}

ChildResult runOnTerminal(const std::vector<std::string>& argv, RelayLink* line,
                          const ChildTiming& timing, const Environment& env) {
  ChildResult r;
  if (argv.empty() || argv[0].empty()) {
    r.startErrno = ENOENT;
    return r;
  }
  Argv args(argv);
  Argv envp(env);
  int errPipe[2];
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    r.startErrno = errno;
    return r;
  }
  pid_t pid = fork();
  if (pid < 0) {
    r.startErrno = errno;
    close(errPipe[0]);
    close(errPipe[1]);
    return r;
  }
  if (pid == 0) {
    childReset(errPipe[1]);
    childExec(args.ptrs.data(), envp.ptrs.data(), errPipe[1]);
  }
  close(errPipe[1]);
  int e = execReport(errPipe[0]);
  int status = 0;
  // With a line, the wait is in short slices: the line is looked after,
  // and the board's end is not held up by a shell the sysop left open.
  HangUp hangUp;
  for (;;) {
    pid_t w = waitFor(pid, &status, line != nullptr && e == 0 ? WNOHANG : 0);
    if (w == pid) break;
    if (w < 0) {
      status = 0;
      break;
    }
    line->service();
    int64_t now = nowMs();
    if (!r.stopped && line->stopRequested()) {
      r.stopped = true;
      hangUp.begin(pid, now, timing.stopGraceMs);
    }
    hangUp.step(pid, now, timing.stopGraceMs);
    poll(nullptr, 0, kTerminalServiceMs);
  }
  if (e != 0) {
    r.startErrno = e;
    return r;
  }
  r.started = true;
  takeStatus(status, r);
  return r;
}

std::string findProgram(const std::string& name) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return executableFile(name) ? name : std::string();
  static const char* const kTails[] = {"", ".com", ".COM", ".exe", ".EXE"};
  for (const char* tail : kTails) {
    std::string path = "./" + name + tail;
    if (executableFile(path)) return path;
  }
  return {};
}

std::string consoleShell() {
  const char* sh = std::getenv("SHELL");
  return sh != nullptr && *sh != '\0' ? std::string(sh) : std::string("/bin/sh");
}

}  // namespace platform
