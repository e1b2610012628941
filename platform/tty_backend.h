// A real serial port with a real modem on it: the device is opened without
// waiting for carrier and without becoming our controlling terminal, set to
// raw 8-N-1 with hardware flow control, and the modem sees exactly the AT
// strings of the configuration.
//
// The modem-control lines (DCD, RI, DTR) are reached through ModemLines so
// that tests can stand in for them: a pseudo-terminal has none.
#pragma once

#include <memory>
#include <string>

#include "platform/serial_port.h"

namespace platform {

class ModemLines {
 public:
  virtual ~ModemLines() = default;
  // TIOCM_* bits of the line, or -1 on failure.
  virtual int get(int fd) = 0;
  // Sets or clears the given TIOCM_* bits.
  virtual void set(int fd, int bits, bool on) = 0;
};
// TIOCMGET / TIOCMBIS / TIOCMBIC.
std::unique_ptr<ModemLines> deviceModemLines();

// The character size, parity and stop bits of an LCR value, put into the
// control flags (the rest of them is kept).
unsigned lineControlFlags(uint8_t lcr, unsigned cflag);

// The termios speed constant for a rate: the fastest one not above it.
unsigned ttySpeed(uint32_t rate);

class TtyBackend : public PortBackend {
 public:
  explicit TtyBackend(std::string device, std::unique_ptr<ModemLines> lines = deviceModemLines());
  ~TtyBackend() override;

  bool start() override;
  size_t receive(uint8_t* buf, size_t n) override;
  size_t transmit(const uint8_t* buf, size_t n) override;
  void waitWritable(int ms) override;
  void setRate(uint32_t rate) override;
  void setFormat(uint8_t lcr) override;
  void setDtr(bool high) override;
  bool dcd() override;
  bool ri() override;
  int pollFd() override { return fd_; }

 private:
  std::string device_;
  std::unique_ptr<ModemLines> lines_;
  int fd_ = -1;
};

}  // namespace platform
