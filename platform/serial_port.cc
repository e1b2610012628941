// The serial port driver: rings, UART register values and the pump that
// stands in for the interrupt handler.
#include "platform/serial_port.h"

#include <array>

#include "platform/modem_vel.h"
#include "platform/line_device.h"

namespace platform {

namespace {

SerialState gState;
std::array<std::unique_ptr<PortBackend>, 5> gBackends;
// Per port: the factory was asked (it is asked once), and the backend's
// device was had.
std::array<bool, 5> gMade{}, gStarted{};
std::string gOpenError;
BackendFactory gFactory;

PortBackend* backend() { return gState.portOpen ? gBackends[size_t(gState.portNo)].get() : nullptr; }

// What the interrupt handler did: queued bytes to the device, received
// bytes into the ring. Only as much is taken from the device as the ring
// has room for; the rest waits in the device (or the kernel) instead of
// being lost.
void pumpTx(PortBackend* b) {
  ByteRing<kTxRingSize>& tx = gState.tx;
  while (!tx.empty()) {
    size_t n = b->transmit(tx.runStart(), tx.runLength());
    if (n == 0) break;
    tx.drop(n);
  }
}

void pumpRx(PortBackend* b) {
  ByteRing<kRxRingSize>& rx = gState.rx;
  while (!rx.full()) {
    uint8_t buf[kRxRingSize];
    size_t n = b->receive(buf, rx.room());
    if (n == 0) break;
    for (size_t i = 0; i < n; ++i) rx.put(buf[i]);
  }
}

void pump() {
  PortBackend* b = backend();
  if (!b) return;
  pumpTx(b);
  b->service(true);
  pumpTx(b);
  pumpRx(b);
}

// The port as the output and input layers reach it.
class SerialLine : public LineDevice {
 public:
  void putByte(uint8_t c) override { platform::portPutByte(c); }
  size_t putBytes(const uint8_t* p, size_t n) override { return platform::portPutBytes(p, n); }
  // The ring is filled by the pump alone, as by the interrupt handler; on
  // the built-in modem a pump brings news only once per clock tick.
  bool pumpedInput() override { return platform::inputAtTicks(); }
  bool txHasRoom() override { return platform::txHasRoom(); }
  bool txEmpty() override { return platform::txEmpty(); }
  bool rxEmpty() override { return platform::rxEmpty(); }
  int getByte() override { return platform::rxEmpty() ? -1 : platform::portGetByte(); }
  bool carrierDetect() override { return platform::carrierDetect(); }
  void dtrLow() override { platform::dtrLow(); }
  void dtrHigh() override { platform::dtrHigh(); }
  int pollFd() override { return platform::pollFd(); }
  void service() override { platform::servicePort(); }
  bool settlesAtOnce() override { return platform::settlesAtOnce(); }
};
SerialLine gLine;

std::unique_ptr<PortBackend> makeBackend(int port) {
  if (gFactory) return gFactory(port);
  return backendFromModemVel(port);
}

}  // namespace

SerialState& serialState() { return gState; }

PortBackend* openPortBackend() { return backend(); }

std::string portPeerAddress() {
  PortBackend* b = backend();
  return b != nullptr ? b->peerAddress() : std::string();
}

ClientTerminal portClientTerminal() {
  PortBackend* b = backend();
  return b != nullptr ? b->clientTerminal() : ClientTerminal();
}

ClientCharset portClientCharset() {
  PortBackend* b = backend();
  return b != nullptr ? b->clientCharset() : ClientCharset::unknown;
}

bool portClientOwesAnswer() {
  PortBackend* b = backend();
  return b != nullptr && b->clientOwesAnswer();
}

bool settlesAtOnce() {
  PortBackend* b = backend();
  return b != nullptr && b->settlesAtOnce();
}

bool inputAtTicks() {
  PortBackend* b = backend();
  return b == nullptr || b->inputAtTicks();
}

void resetSerialState() {
  closePort();
  releasePorts();
  gState = SerialState{};
}

void setBackendFactory(BackendFactory factory) {
  gFactory = std::move(factory);
  gMade.fill(false);
}

void releasePorts() {
  if (gState.portOpen) closePort();
  for (auto& b : gBackends) b.reset();
  gMade.fill(false);
  gStarted.fill(false);
  gOpenError.clear();
}

const std::string& portOpenError() { return gOpenError; }

uint16_t baudDivisor(uint32_t rate) {
  if (rate < 2) rate = 2;
  // Above 115200 the division gives 0, which the chip would take as 65536;
  // the fastest rate it has is meant.
  uint32_t d = 115200 / rate;
  return uint16_t(d == 0 ? 1 : d);
}

uint8_t lineControl(int format, int stopBits) {
  static constexpr uint8_t kFormats[] = {0x03, 0x1A, 0x0A, 0x2A, 0x3A};
  uint8_t lcr = kFormats[format >= 0 && format < 5 ? format : 0];
  if (stopBits == 2) lcr |= 0x04;
  return lcr;
}

int openPort(int port) {
  if (gState.portOpen) return 3;
  if (port < 1 || port > 4) {
    gOpenError = "port " + std::to_string(port) + ": no such port (COM1 to COM4)";
    return 1;
  }
  std::string com = "COM" + std::to_string(port);
  std::unique_ptr<PortBackend>& b = gBackends[size_t(port)];
  // A backend whose device could not be had stays, and its start is tried
  // again: MODEM.VEL (and its warnings) are read only once.
  if (!b && !gMade[size_t(port)]) {
    b = makeBackend(port);
    gMade[size_t(port)] = true;
    gStarted[size_t(port)] = false;
  }
  if (!b) {
    gOpenError = com + ": " + kModemFile + " names no device for it";
    return 2;
  }
  if (!gStarted[size_t(port)]) {
    if (!b->start()) {
      const std::string& why = b->failure();
      gOpenError = com + " " + (why.empty() ? std::string("device: no answer") : why);
      return 2;
    }
    gStarted[size_t(port)] = true;
  }
  gOpenError.clear();
  gState.portNo = port;
  gState.rx.clear();
  gState.tx.clear();
  gState.portOpen = true;
  gState.lcr = 0x03;
  gState.mcr = uint8_t((gState.mcr & 0x01) | 0x0A);   // DTR as it was; RTS and OUT2 on
  gState.ier = 0x01;
  b->setRate(115200 / gState.divisor);
  b->setFormat(gState.lcr);
  b->setDtr(gState.mcr & 0x01);
  installLineDevice(&gLine);
  return 0;
}

void closePort() {
  if (!gState.portOpen) return;
  gState.ier = 0x00;
  gState.portOpen = false;
  installLineDevice(nullptr);
}

void setPortBaud(uint32_t rate) {
  gState.divisor = baudDivisor(rate);
  if (PortBackend* b = backend()) b->setRate(115200 / gState.divisor);
}

void setPortFormat(int format, int stopBits) {
  gState.lcr = lineControl(format, stopBits);
  if (PortBackend* b = backend()) b->setFormat(gState.lcr);
}

void dtrLow() {
  PortBackend* b = backend();
  if (!b) return;
  pump();
  gState.mcr &= uint8_t(~0x01);
  b->setDtr(false);
}

void dtrHigh() {
  PortBackend* b = backend();
  if (!b) return;
  pump();
  gState.mcr |= 0x01;
  b->setDtr(true);
}

void portPutByte(uint8_t c) {
  PortBackend* b = backend();
  if (!b) return;
  ByteRing<kTxRingSize>& tx = gState.tx;
  if (tx.full()) pumpTx(b);
  while (tx.full()) {
    b->waitWritable(100);
    // A caller who takes nothing can hold the board here a long while;
    // the device is still looked after (a second caller is told BUSY).
    pump();
  }
  tx.put(c);
  gState.ier |= 0x02;
  // The UART takes the byte at once when it is idle; the device decides
  // itself when its own buffer is worth a system call.
  pumpTx(b);
  b->service(false);
  if (tx.empty()) gState.ier &= uint8_t(~0x02);
}

size_t portPutBytes(const uint8_t* p, size_t n) {
  PortBackend* b = backend();
  if (!b) return n;   // a closed port takes everything and sends nothing
  ByteRing<kTxRingSize>& tx = gState.tx;
  if (!tx.empty()) pumpTx(b);
  if (!tx.empty()) return 0;
  gState.ier &= uint8_t(~0x02);   // the ring ran empty: no transmit interrupt due
  if (n == 0) return 0;
  // What byte after byte through an idle ring would have done: each byte
  // goes on to the device at once, in order, as long as it takes them.
  size_t taken = b->transmit(p, n);
  b->service(false);
  return taken;
}

void portPutString(const char* text) {
  for (; *text; ++text) portPutByte(uint8_t(*text));
}

uint8_t portGetByte() {
  if (!gState.portOpen) return 0;
  if (gState.rx.empty()) pump();
  return gState.rx.empty() ? 0 : gState.rx.take();
}

bool rxEmpty() {
  if (!gState.portOpen) return true;
  pump();
  return gState.rx.empty();
}

bool txEmpty() {
  PortBackend* b = backend();
  if (!b) return true;
  pump();
  b->flush();
  return gState.tx.empty() && b->drained();
}

bool txHasRoom() {
  PortBackend* b = backend();
  if (!b) return true;
  if (gState.tx.full()) pumpTx(b);
  return !gState.tx.full();
}

bool carrierDetect() {
  PortBackend* b = backend();
  if (!b) return false;
  pump();
  return b->dcd();
}

bool ringIndicator() {
  PortBackend* b = backend();
  if (!b) return false;
  pump();
  return b->ri();
}

void servicePort() { pump(); }

int pollFd() {
  PortBackend* b = backend();
  if (!b) return -1;
  // The board is about to sleep: nothing may be left behind in our
  // buffers, neither for the caller nor for the board.
  pumpTx(b);
  b->flush();
  pumpRx(b);
  return b->pollFd();
}

}  // namespace platform
