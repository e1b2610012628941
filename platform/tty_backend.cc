// The serial device behind a port.
#include "platform/tty_backend.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// Drives one serial device through termios and ioctl. The descriptor that start opens and
// configures is what the other port calls work on; while it is -1, reads give nothing, writes
// claim to have taken everything and the setters do nothing. Speed and format changes fetch the
// current termios, alter their own part and write it back, so neither undoes the other. DTR,
// carrier and ring go through the ModemLines object instead.
class DeviceModemLines : public ModemLines {
 public:
  int get(int fd) override {
    int bits = 0;
    return ::ioctl(fd, TIOCMGET, &bits) == 0 ? bits : -1;
  }
  void set(int fd, int bits, bool on) override { ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits); }
};

}  // namespace

std::unique_ptr<ModemLines> deviceModemLines() { return std::make_unique<DeviceModemLines>(); }

unsigned ttySpeed(uint32_t rate) {
  static constexpr struct { uint32_t rate; unsigned speed; } kSpeeds[] = {
      {115200, B115200}, {57600, B57600}, {38400, B38400}, {19200, B19200},
      {9600, B9600},     {4800, B4800},   {2400, B2400},   {1200, B1200},
      {600, B600},       {300, B300},     {150, B150},     {110, B110}};
  // The table runs downwards, so the first entry not above the rate is the fastest that fits:
  // 14400 gives B9600. Anything under 110 falls through to B50.
  for (const auto& s : kSpeeds) {
    if (rate >= s.rate) return s.speed;
  }
  return B50;
}

unsigned lineControlFlags(uint8_t lcr, unsigned cflag) {
  static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  // The old bits must go first because the steps below only OR new ones in. Example: LCR 0x1B
  // selects CS8, then PARENB, and bit 0x10 keeps PARODD off, giving 8-E-1.
  cflag &= ~unsigned(CSIZE | PARENB | PARODD | CSTOPB | CMSPAR);
  cflag |= kSizes[lcr & 0x03];
  if (lcr & 0x04) cflag |= CSTOPB;
  if (lcr & 0x08) {
    cflag |= PARENB;
    if (!(lcr & 0x10)) cflag |= PARODD;   // the LCR's even-parity bit
    if (lcr & 0x20) cflag |= CMSPAR;      // stick parity: PARODD makes it mark
  }
  return cflag;
}

TtyBackend::TtyBackend(std::string device, std::unique_ptr<ModemLines> lines)
    : device_(std::move(device)), lines_(std::move(lines)) {}

TtyBackend::~TtyBackend() {
  if (fd_ >= 0) ::close(fd_);
}

bool TtyBackend::start() {
  // CLOCAL below makes later opens not wait for carrier; O_NONBLOCK makes
  // this one not wait either.
  fd_ = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    failure_ = "TTY " + device_ + ": " + std::strerror(errno);
    return false;
  }
  termios t{};
  if (::tcgetattr(fd_, &t) != 0) {
    // The message is built before close, which may change errno.
    failure_ = "TTY " + device_ + ": " + std::strerror(errno);
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  failure_.clear();
  ::cfmakeraw(&t);
  t.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CSTOPB);
  t.c_cflag |= CS8 | CREAD | CLOCAL | HUPCL | CRTSCTS;
  // With VMIN and VTIME both zero a read returns at once, even when no byte is waiting.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  ::cfsetispeed(&t, B2400);
  ::cfsetospeed(&t, B2400);
  ::tcsetattr(fd_, TCSANOW, &t);
  return true;
}

size_t TtyBackend::receive(uint8_t* buf, size_t n) {
  if (fd_ < 0) return 0;
  ssize_t r = ::read(fd_, buf, n);
  return r > 0 ? size_t(r) : 0;
}

size_t TtyBackend::transmit(const uint8_t* buf, size_t n) {
  if (fd_ < 0) return n;   // no device: the bytes go nowhere, as on an empty port
  ssize_t r = ::write(fd_, buf, n);
  // An error, a full output queue included, counts as no bytes taken.
  return r > 0 ? size_t(r) : 0;
}

void TtyBackend::waitWritable(int ms) {
  if (fd_ < 0) return;
  pollfd p{fd_, POLLOUT, 0};
  ::poll(&p, 1, ms);
}

void TtyBackend::setRate(uint32_t rate) {
  termios t{};
  if (fd_ < 0 || ::tcgetattr(fd_, &t) != 0) return;
  // The change is applied with TCSADRAIN, so bytes already written leave at the old speed.
  speed_t s = ttySpeed(rate);
  ::cfsetispeed(&t, s);
  ::cfsetospeed(&t, s);
  ::tcsetattr(fd_, TCSADRAIN, &t);
}

void TtyBackend::setFormat(uint8_t lcr) {
  termios t{};
  if (fd_ < 0 || ::tcgetattr(fd_, &t) != 0) return;
  t.c_cflag = lineControlFlags(lcr, t.c_cflag);
  ::tcsetattr(fd_, TCSADRAIN, &t);
}

void TtyBackend::setDtr(bool high) {
  if (fd_ >= 0) lines_->set(fd_, TIOCM_DTR, high);
}

bool TtyBackend::dcd() {
  if (fd_ < 0) return false;
  int bits = lines_->get(fd_);
  // The test for a positive value matters: a failed get returns -1, which has every bit set and
  // would read as carrier.
  return bits > 0 && (bits & TIOCM_CAR);
}

bool TtyBackend::ri() {
  if (fd_ < 0) return false;
  int bits = lines_->get(fd_);
  return bits > 0 && (bits & TIOCM_RNG);
}

}  // namespace platform
