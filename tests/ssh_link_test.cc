// The built-in modem's SSH listener with the OpenSSH client on a terminal:
// the host key made once and kept, the caller's terminal type and size,
// his window changes, the bytes both ways, and a hang-up that ends his
// client. A host key file the board cannot read is not replaced.
//
// The modem's header comes first: <pty.h> brings the terminal's ECHO
// macro, which would clash with the telnet option of that name.
#include "platform/hayes_modem.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

#include "base/system.h"
#include "scratch_dir.h"

namespace {

using platform::HayesModem;
using platform::Listener;
using platform::PortSetting;

PortSetting sshOnly() {
  PortSetting p;
  p.kind = PortSetting::TCP;
  p.listeners.push_back({Listener::SSH, "127.0.0.1", 0});
  return p;
}

std::string readFile(const std::string& path) {
  std::string s;
  int fd = ::open(path.c_str(), O_RDONLY);
  char buf[4096];
  for (ssize_t r; fd >= 0 && (r = ::read(fd, buf, sizeof buf)) > 0;) s.append(buf, size_t(r));
  if (fd >= 0) ::close(fd);
  return s;
}

// The OpenSSH client on a pseudo-terminal of the given size, as a caller
// runs it in his terminal window.
struct Client {
  int master = -1;
  pid_t pid = -1;
  std::string screen;

  Client(uint16_t port, const char* term, uint16_t cols, uint16_t rows) {
    winsize ws{};
    ws.ws_col = cols;
    ws.ws_row = rows;
    pid = ::forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
      ::setenv("TERM", term, 1);
      std::string p = std::to_string(port);
      ::execlp("ssh", "ssh", "-F", "/dev/null", "-p", p.c_str(), "-e", "none", "-o",
               "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o",
               "BatchMode=yes", "-o", "LogLevel=ERROR", "caller@127.0.0.1", (char*)nullptr);
      ::_exit(127);
    }
    ::fcntl(master, F_SETFL, O_NONBLOCK);
  }
  ~Client() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    if (master >= 0) ::close(master);
  }
  void drain() {
    char buf[4096];
    for (ssize_t r; (r = ::read(master, buf, sizeof buf)) > 0;) screen.append(buf, size_t(r));
  }
  bool ended() {
    if (pid <= 0) return true;
    if (::waitpid(pid, nullptr, WNOHANG) == pid) pid = -1;
    return pid <= 0;
  }
};

// Pumps the modem (as the board's input wait does) and the client until
// done() or the time is up.
bool pumpUntil(HayesModem& m, Client& c, const std::function<bool()>& done, int ms = 15000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    m.flush();
    m.service(true);
    c.drain();
    if (done()) return true;
    pollfd p[2] = {{m.pollFd(), POLLIN, 0}, {c.master, POLLIN, 0}};
    ::poll(p, 2, 20);
  }
  return false;
}

std::string fromModem(HayesModem& m) {
  std::string s;
  uint8_t buf[512];
  for (size_t n; (n = m.receive(buf, sizeof buf)) > 0;) s.append(reinterpret_cast<char*>(buf), n);
  return s;
}

bool haveSsh() { return ::system("command -v ssh >/dev/null 2>&1") == 0; }

TEST(SshLinkTest, TerminalWindowChangesBytesAndHangUp) {
  if (!haveSsh()) GTEST_SKIP() << "the OpenSSH client is not installed";
  ScratchDir dir;
  core::resetState();
  core::state().startDir = dir.path();
  HayesModem m(sshOnly(), {});
  ASSERT_TRUE(m.start()) << m.failure();
  struct stat st{};
  ASSERT_EQ(0, ::stat((dir / "SSHHOST.KEY").c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  const std::string key = readFile(dir / "SSHHOST.KEY");
  m.setDtr(true);
  const std::string setUp = "ATE0S0=1\r";
  m.transmit(reinterpret_cast<const uint8_t*>(setUp.data()), setUp.size());

  Client c(m.localPort(), "vt220", 100, 30);
  std::string board;
  ASSERT_TRUE(pumpUntil(m, c, [&] {
    board += fromModem(m);
    return board.find("CONNECT 2400") != std::string::npos;
  })) << board << c.screen;
  platform::ClientTerminal t = m.clientTerminal();
  EXPECT_EQ("vt220", t.type);
  EXPECT_EQ(100, t.cols);
  EXPECT_EQ(30, t.rows);
  EXPECT_EQ("127.0.0.1:", m.peerAddress().substr(0, 10));

  // Bytes both ways, the board's high ones untouched.
  const std::string hello = "hello \xc9\xcd\xbb\r\n";
  m.transmit(reinterpret_cast<const uint8_t*>(hello.data()), hello.size());
  ASSERT_TRUE(pumpUntil(m, c, [&] { return c.screen.find("hello") != std::string::npos; }))
      << c.screen;
  ASSERT_EQ(1, ::write(c.master, "k", 1));
  ASSERT_TRUE(pumpUntil(m, c, [&] {
    board += fromModem(m);
    return board.find('k') != std::string::npos;
  }));

  // The caller makes his window larger.
  winsize ws{};
  ws.ws_col = 132;
  ws.ws_row = 43;
  ASSERT_EQ(0, ::ioctl(c.master, TIOCSWINSZ, &ws));
  EXPECT_TRUE(pumpUntil(m, c, [&] { return m.clientTerminal().cols == 132; }));
  EXPECT_EQ(43, m.clientTerminal().rows);

  // The board hangs up: his client ends.
  m.setDtr(false);
  EXPECT_TRUE(pumpUntil(m, c, [&] { return c.ended(); })) << c.screen;
  EXPECT_EQ(platform::ClientTerminal().cols, m.clientTerminal().cols);

  // A caller whose client dies without a word: the modem loses his
  // carrier, and the line answers again.
  fromModem(m);   // the hang-up's NO CARRIER
  board.clear();
  m.setDtr(true);
  m.transmit(reinterpret_cast<const uint8_t*>(setUp.data()), setUp.size());
  Client gone(m.localPort(), "xterm", 80, 24);
  ASSERT_TRUE(pumpUntil(m, gone, [&] {
    board += fromModem(m);
    return board.find("CONNECT 2400") != std::string::npos;
  })) << board;
  ::kill(gone.pid, SIGKILL);
  EXPECT_TRUE(pumpUntil(m, gone, [&] {
    board += fromModem(m);
    return board.find("NO CARRIER") != std::string::npos;
  })) << board;
  EXPECT_FALSE(m.dcd()) << board;

  // The next start keeps the key.
  HayesModem again(sshOnly(), {});
  ASSERT_TRUE(again.start()) << again.failure();
  EXPECT_EQ(key, readFile(dir / "SSHHOST.KEY"));
  core::resetState();
}

TEST(SshLinkTest, AHostKeyFileThatIsNoKeyIsReportedAndKept) {
  ScratchDir dir;
  core::resetState();
  core::state().startDir = dir.path();
  dir.write("SSHHOST.KEY", "not a key\n");
  PortSetting p = sshOnly();
  p.listeners[0].port = 2222;
  HayesModem m(p, {});
  EXPECT_FALSE(m.start());
  EXPECT_EQ("SSH 127.0.0.1 port 2222: " + (dir / "SSHHOST.KEY") +
                ": not a host key this board can read",
            m.failure());
  EXPECT_EQ("not a key\n", readFile(dir / "SSHHOST.KEY"));
  core::resetState();
}

}  // namespace
