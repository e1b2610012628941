// The serial-device backend on a pseudo-terminal, with the modem-control
// lines of a fake (a pty has none).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform/tty_backend.h"

namespace {

// Keeps the modem lines in an int owned by the test, so the test can raise carrier or ring and see
// what the backend sets. The backend owns this object but not the int, which must outlive it.
struct FakeLines : platform::ModemLines {
  int* bits;
  explicit FakeLines(int* b) : bits(b) {}
  int get(int) override { return *bits; }
  void set(int, int b, bool on) override { *bits = on ? (*bits | b) : (*bits & ~b); }
};

// The backend opens the slave side by its name while the test plays the far end on the master. The
// test's own slave descriptor serves to read the line settings, which belong to the terminal and
// not to one descriptor.
class TtyBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[128];
    ASSERT_EQ(0, ::openpty(&master, &slave, name, nullptr, nullptr));
    device = name;
  }
  void TearDown() override {
    ::close(master);
    ::close(slave);
  }
  int master = -1, slave = -1;
  int lines = 0;
  std::string device;
};

TEST_F(TtyBackendTest, RawLineBothWays) {
  platform::TtyBackend tty(device, std::make_unique<FakeLines>(&lines));
  ASSERT_TRUE(tty.start());
  termios t{};
  ASSERT_EQ(0, ::tcgetattr(slave, &t));
  EXPECT_EQ(tcflag_t(CS8), t.c_cflag & CSIZE);
  EXPECT_TRUE(t.c_cflag & CLOCAL);
  EXPECT_TRUE(t.c_cflag & HUPCL);
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO));
  EXPECT_FALSE(t.c_oflag & OPOST);
  // The rate after start, before setRate has been called.
  EXPECT_EQ(speed_t(B2400), ::cfgetospeed(&t));
  // Not our controlling terminal, and not inherited by children.
  EXPECT_TRUE(::fcntl(tty.pollFd(), F_GETFD) & FD_CLOEXEC);

  // Each byte value goes through once, as a line left in cooked mode would change some: 0x0A could
  // gain a CR, 0x03 raise a signal and 0x13 stop the output.
  std::string all;
  for (int c = 0; c < 256; ++c) all.push_back(char(c));
  EXPECT_EQ(256u, tty.transmit(reinterpret_cast<const uint8_t*>(all.data()), all.size()));
  std::string got(256, '\0');
  size_t n = 0;
  // A read may return fewer bytes than asked for, so the parts are collected until 256 are there.
  while (n < 256) {
    ssize_t r = ::read(master, got.data() + n, 256 - n);
    ASSERT_GT(r, 0);
    n += size_t(r);
  }
  EXPECT_EQ(all, got);

  uint8_t buf[512];
  EXPECT_EQ(0u, tty.receive(buf, sizeof buf));   // nothing yet: no wait
  ASSERT_EQ(256, ::write(master, all.data(), all.size()));
  ::usleep(20000);
  std::string in;
  for (size_t k; (k = tty.receive(buf, sizeof buf)) > 0;) in.append(reinterpret_cast<char*>(buf), k);
  EXPECT_EQ(all, in);
}

TEST_F(TtyBackendTest, RatesFormatsAndModemLines) {
  platform::TtyBackend tty(device, std::make_unique<FakeLines>(&lines));
  ASSERT_TRUE(tty.start());
  termios t{};
  tty.setRate(9600);
  ::tcgetattr(slave, &t);
  EXPECT_EQ(speed_t(B9600), ::cfgetospeed(&t));
  EXPECT_EQ(unsigned(B300), platform::ttySpeed(300));
  EXPECT_EQ(unsigned(B38400), platform::ttySpeed(38400));
  EXPECT_EQ(unsigned(B115200), platform::ttySpeed(115200));
  // 115200 / 57600 = 2 baud lies below the lowest rate, so the lowest one is used.
  EXPECT_EQ(unsigned(B50), platform::ttySpeed(2));       // divisor 57600
  EXPECT_EQ(unsigned(B2400), platform::ttySpeed(3600));  // no such rate: the one below

  // A pty keeps 8 bits without parity whatever it is told; the flags are
  // checked as computed.
  struct { uint8_t lcr; unsigned size; bool parity, odd, stick, twoStops; } cases[] = {
      {0x03, CS8, false, false, false, false}, {0x1A, CS7, true, false, false, false},
      {0x0A, CS7, true, true, false, false},   {0x2A, CS7, true, true, true, false},
      {0x3A, CS7, true, false, true, false},   {0x07, CS8, false, false, false, true},
  };
  for (const auto& c : cases) {
    // The old flags hold CS5 and PARODD to show that size and parity are replaced, while CLOCAL
    // must survive. In 0x1A the low bits 10 mean 7 data bits, bit 3 turns parity on and bit 4
    // makes it even; 0x0A lacks bit 4 and so gets PARODD.
    unsigned f = platform::lineControlFlags(c.lcr, CREAD | CLOCAL | CS5 | PARODD);
    EXPECT_EQ(c.size, f & CSIZE) << int(c.lcr);
    EXPECT_EQ(c.parity, bool(f & PARENB)) << int(c.lcr);
    EXPECT_EQ(c.odd, bool(f & PARODD)) << int(c.lcr);
    EXPECT_EQ(c.stick, bool(f & CMSPAR)) << int(c.lcr);
    EXPECT_EQ(c.twoStops, bool(f & CSTOPB)) << int(c.lcr);
    EXPECT_TRUE(f & CLOCAL);
  }

  tty.setDtr(true);
  EXPECT_EQ(TIOCM_DTR, lines);
  EXPECT_FALSE(tty.dcd());
  lines |= TIOCM_CAR;
  EXPECT_TRUE(tty.dcd());
  EXPECT_FALSE(tty.ri());
  lines |= TIOCM_RNG;
  EXPECT_TRUE(tty.ri());
  tty.setDtr(false);
  // Dropping DTR must leave the other bits alone.
  EXPECT_EQ(TIOCM_CAR | TIOCM_RNG, lines);
  lines = -1;   // the ioctl failed: no carrier, no ring
  // -1 has every bit set, so a plain bit test would report both carrier and ring; the failure has
  // to be recognised first.
  EXPECT_FALSE(tty.dcd());
  EXPECT_FALSE(tty.ri());
}

// The first path cannot be opened; /dev/null opens but has no terminal settings. After a failed
// start, receive and dcd must still answer, with no data and no carrier.
TEST(TtyBackendOpenTest, MissingOrNonTerminalDeviceFails) {
  platform::TtyBackend missing("/nonexistent/ttyS9");
  EXPECT_FALSE(missing.start());
  platform::TtyBackend notTty("/dev/null");
  EXPECT_FALSE(notTty.start());
  uint8_t buf[4];
  EXPECT_EQ(0u, notTty.receive(buf, 4));
  EXPECT_FALSE(notTty.dcd());
}

}  // namespace
