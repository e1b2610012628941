// The serial port driver: the one owner of the modem's port, COM1 to COM4.
//
// The operations and their results are those of the PC driver: a 256-byte
// receive ring and a 16-byte transmit ring, the UART's divisor and line
// control values, DTR, DCD and RI. There are no interrupts on Linux; the
// rings are filled and drained by a pump that every port operation runs
// first, and pollFd() lets the input wait sleep until the device has
// something. Behind each port stands a PortBackend chosen in MODEM.VEL (a
// real serial device or the built-in modem on TCP).
//
// A backend outlives closePort: the driver lets go of the port while a door
// runs, but the modem (and the caller on it) stays where it was, as a real
// modem does when the UART driver is unhooked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/call_link.h"
#include "platform/client_charset.h"

namespace platform {

// A fixed ring of N bytes: put at the head, take at the tail.
template <size_t N>
struct ByteRing {
  uint8_t buf[N] = {};
  uint16_t head = 0, tail = 0, count = 0;

  bool empty() const { return count == 0; }
  bool full() const { return count == N; }
  size_t room() const { return N - count; }
  // False (and the byte dropped) when the ring is full.
  bool put(uint8_t c) {
    if (full()) return false;
    buf[head] = c;
    head = uint16_t((head + 1) % N);
    ++count;
    return true;
  }
  uint8_t take() {
    uint8_t c = buf[tail];
    tail = uint16_t((tail + 1) % N);
    --count;
    return c;
  }
  // The run of queued bytes that starts at the tail without wrapping.
  size_t runLength() const { return count < N - tail ? count : N - tail; }
  const uint8_t* runStart() const { return buf + tail; }
  void drop(size_t n) {
    tail = uint16_t((tail + n) % N);
    count = uint16_t(count - n);
  }
  void clear() { head = tail = count = 0; }
};

constexpr size_t kRxRingSize = 256;
constexpr size_t kTxRingSize = 16;

// What stands behind one COM port. Every call returns at once.
class PortBackend {
 public:
  virtual ~PortBackend() = default;
  // Gets the device ready on the first open; false when it cannot be had
  // (openPort then answers 2, as for a missing UART, and the next open
  // tries again). A failed start says why in failure().
  virtual bool start() = 0;
  // What the device is and why the last start failed, as
  // "TCP 127.0.0.1 port 2323: Address already in use".
  const std::string& failure() const { return failure_; }
  // Received bytes, at most n; 0 when there are none.
  virtual size_t receive(uint8_t* buf, size_t n) = 0;
  // Takes up to n bytes to send; 0 when the device cannot take any now.
  virtual size_t transmit(const uint8_t* buf, size_t n) = 0;
  // Housekeeping. The cheap form runs after every byte the board sends;
  // the full one also looks for news from the device (a caller, a timer).
  virtual void service(bool full) { (void)full; }
  // Whatever the device holds back for sending goes out now: the board is
  // about to sleep or wants the line drained.
  virtual void flush() {}
  // True when nothing taken by transmit is still held back.
  virtual bool drained() { return true; }
  // Sleeps at most ms until the device can take more output.
  virtual void waitWritable(int ms) = 0;
  virtual void setRate(uint32_t rate) { (void)rate; }
  virtual void setFormat(uint8_t lcr) { (void)lcr; }
  virtual void setDtr(bool high) = 0;
  virtual bool dcd() = 0;
  virtual bool ri() = 0;
  virtual int pollFd() = 0;
  // True when the device acts on a DTR drop and on its commands the moment
  // they come, so the pauses a real modem needs (DTR held low, a set-up
  // string digested) would only make the board wait for nothing.
  virtual bool settlesAtOnce() { return false; }
  // True when receive() can only bring something new after a service(true)
  // in a new tick of the coarse clock or after a flush(): looks at the line
  // in between cannot answer differently. A tty is read at every look.
  virtual bool inputAtTicks() { return false; }
  // Who is on the line as the device knows him ("203.0.113.7:40122" for a
  // TCP caller); empty when it cannot tell.
  virtual std::string peerAddress() const { return {}; }
  // What the caller's client said of his terminal (type and size); empty
  // when it said nothing or the device cannot tell.
  virtual ClientTerminal clientTerminal() const { return {}; }
  // What the caller's client has said of the characters it shows, and
  // whether it has yet to answer a question about them; a device that
  // cannot ask knows nothing and owes nothing.
  virtual ClientCharset clientCharset() const { return ClientCharset::unknown; }
  virtual bool clientOwesAnswer() const { return false; }

 protected:
  std::string failure_;
};

struct SerialState {
  bool portOpen = false;
  int portNo = 0;
  ByteRing<kRxRingSize> rx;
  ByteRing<kTxRingSize> tx;
  // What the UART registers would hold; kept across close and open, as
  // the chip keeps them.
  uint16_t divisor = 48;   // 2400
  uint8_t lcr = 0x03;
  uint8_t mcr = 0x00;      // DTR (bit 0) is low until someone raises it
  uint8_t ier = 0x00;
};
SerialState& serialState();
// Back to SerialState{}: closes the port and releases every backend.
void resetSerialState();

// The backend of a port number, made on its first open. The default reads
// MODEM.VEL in the start directory; tests put their own here.
using BackendFactory = std::function<std::unique_ptr<PortBackend>(int port)>;
void setBackendFactory(BackendFactory factory);
// Drops every backend (closing their devices and connections).
void releasePorts();

// Pure rules of the UART.
uint16_t baudDivisor(uint32_t rate);
uint8_t lineControl(int format, int stopBits);

// 0 opened, 1 port number not 1 to 4, 2 no device answers, 3 already open.
// A port whose device could not be had is tried again at the next open;
// MODEM.VEL is read only for the first.
int openPort(int port);
// Why the last openPort failed, naming the port and its device ("COM1 TCP
// 127.0.0.1 port 2323: Address already in use"); empty once a port opened.
const std::string& portOpenError();
void closePort();
void setPortBaud(uint32_t rate);
void setPortFormat(int format, int stopBits);
void dtrLow();
void dtrHigh();
void portPutByte(uint8_t c);
// When the transmit ring is empty, hands the bytes straight to the device in
// one call and returns how many it took; 0 when bytes are still queued. The
// rest is the caller's to put with portPutByte, which waits for room.
size_t portPutBytes(const uint8_t* p, size_t n);
void portPutString(const char* text);
uint8_t portGetByte();
bool rxEmpty();
bool txEmpty();
bool txHasRoom();
bool carrierDetect();
bool ringIndicator();
// A descriptor that becomes readable when the port has something for us,
// or -1 while the port is closed.
int pollFd();
// The pump alone, for a wait that sleeps without a port operation of its
// own: what the interrupt handler would have done by now.
void servicePort();

// The backend of the open port, or nullptr. A child program's relay takes
// it before the port is closed for the child: the backend, and the caller
// on it, stay while the port is away.
PortBackend* openPortBackend();
// The open port's clientCharset and clientOwesAnswer (unknown and false
// when closed).
ClientCharset portClientCharset();
bool portClientOwesAnswer();
// The open port's peerAddress (empty when closed).
std::string portPeerAddress();
// The installed backend's clientTerminal(); empty when there is none.
ClientTerminal portClientTerminal();
// Whether the open port's device needs no modem pauses (false when closed).
bool settlesAtOnce();
// Whether the open port's input changes only at clock ticks (true when
// closed: nothing ever arrives).
bool inputAtTicks();

}  // namespace platform
