// The built-in Hayes-compatible modem: what stands behind a COM port that
// MODEM.VEL puts on TCP. It reads the AT commands the board writes to the
// line and answers as a modem does; callers reach it by connecting to its
// listening socket, and ATD connects out to the hosts of the #DIAL lines.
//
// It is a state machine driven by the port's pump: no thread, no blocking
// call (the one exception is resolving a host name that is not a numeric
// address). The sockets and a timer sit in one epoll descriptor, which is
// what the input wait sleeps on.
//
// Command set: ATZ, &F, E, V, Q, X0-X4, Sn=v, Sn?, H0/H1, A, O, D (with the
// phone book), M, L, &C, &D, A/; anything else answers OK. In a call,
// "+++" with S12 guard time before and after it returns to command mode.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/call_link.h"
#include "platform/modem_vel.h"
#include "platform/serial_port.h"
#include "platform/telnet.h"

namespace platform {

enum ResultCode : int {
  RC_OK = 0,
  RC_CONNECT = 1,
  RC_RING = 2,
  RC_NO_CARRIER = 3,
  RC_ERROR = 4,
  RC_NO_DIALTONE = 6,
  RC_BUSY = 7,
  RC_NO_ANSWER = 8,
};

// The numeric and verbal CONNECT result for a line rate: 300 is plain
// CONNECT (1), then 1200 (5), 2400 (10), 9600 (13), which are the codes the
// board's numeric table knows, and 4800 (18), 19200 (85), 38400 (28).
int connectCode(uint32_t rate);
std::string resultText(int code);

// Time between two RINGs of an unanswered call, and how many there are
// before the caller is told NO ANSWER.
constexpr int kRingPeriodMs = 3000;
constexpr int kMaxRings = 10;

class HayesModem : public PortBackend {
 public:
  using Clock = std::function<int64_t()>;   // milliseconds, monotonic

  HayesModem(PortSetting setting, std::vector<DialEntry> dials);
  ~HayesModem() override;

  // Listens on every listener of the setting; false when one cannot.
  bool start() override;
  size_t receive(uint8_t* buf, size_t n) override;
  size_t transmit(const uint8_t* buf, size_t n) override;
  void service(bool full) override;
  void flush() override;
  bool drained() override { return toNet_.empty(); }
  void waitWritable(int ms) override;
  void setDtr(bool high) override;
  bool dcd() override;
  bool ri() override;
  int pollFd() override { return epfd_; }
  // Built into the board: a DTR drop closes the connection at once and
  // each command is answered as its CR arrives.
  bool settlesAtOnce() override { return true; }
  // The sockets are read only by a full service in a new tick of the
  // coarse clock or after a flush.
  bool inputAtTicks() override { return true; }
  // The far end's address and port while a call is connected.
  std::string peerAddress() const override;
  // What the caller's client said of his terminal, while a call is connected.
  ClientTerminal clientTerminal() const override;
  // What the caller's telnet client said of itself, while a call is connected.
  ClientCharset clientCharset() const override;
  bool clientOwesAnswer() const override;

  // Test aids: the port actually listened on (for port 0) by the first
  // listener or by the nth, the clock.
  uint16_t localPort(size_t n = 0) const;
  void setClock(Clock clock) { clock_ = std::move(clock); }
  uint8_t reg(int n) const { return s_[size_t(n)]; }
  bool online() const { return mode_ == ONLINE; }
  bool connected() const { return call_ == CONNECTED; }

 private:
  enum Mode : uint8_t { COMMAND, ONLINE, ONLINE_COMMAND };
  enum Call : uint8_t { IDLE, RINGING, DIALING, CONNECTED };

  int64_t now() const { return clock_(); }
  void defaults();
  void result(int code);
  void info(const std::string& text);
  void commandByte(uint8_t c);
  void execute(const std::string& line);
  void answer();
  void dial(const std::string& number);
  void connectDone();
  // After the far end took the connection: its refusal line and close, or
  // anything else (or a while of silence), which is the answer.
  void farAnswer();
  bool farRefusing() const;
  void hangUp(bool tellDte);
  void endCall();
  void acceptCalls();
  // The listeners' own work: handshakes, and the relay of a call that
  // does not come straight from its socket.
  void serviceListeners();
  void rejectCall(int fd, const char* line);
  void readNet();
  // Sends what toNet_ holds. A bulk flush is one amid output (the size and
  // time flushes, the drain waits): a CR at the end is left open for the LF
  // that may follow. The board's sleep (flush) and the hang-up close it.
  void flushNet(bool bulk = false);
  void ringTimer();
  void updateWatch();
  bool busy() const;
  bool settling() const;

  PortSetting setting_;
  std::vector<DialEntry> dials_;
  Clock clock_;

  std::array<uint8_t, 256> s_{};
  bool echo_ = true, verbal_ = true, quiet_ = false;
  int xLevel_ = 4, ampC_ = 1, ampD_ = 2;
  bool dtr_ = false, offHook_ = false;

  Mode mode_ = COMMAND;
  Call call_ = IDLE;
  std::string cmd_, lastCmd_;
  bool cmdOverflow_ = false;

  std::string toDte_;   // results, echo and call data for the board
  std::string toNet_;   // what goes out on the connection
  Telnet telnet_;
  std::vector<std::unique_ptr<CallListener>> listeners_;
  bool dialTelnet_ = true;      // a call we dial speaks as the port's first TCP listener
  std::string linkPeer_;        // the caller of the call, as his listener saw him
  std::shared_ptr<const ClientTerminal> terminal_;

  int connFd_ = -1, epfd_ = -1, timerFd_ = -1;
  uint32_t connEvents_ = 0;
  int64_t armedAt_ = -1;

  // After the far end hung up, the line stays busy until the board has
  // dropped DTR (it always does once it sees the carrier go) or a while
  // has passed. A modem of the time needed ring cycles to answer; ours
  // answers at once, and a caller who redials at once would raise the
  // carrier again before the board had seen it fall: the board would take
  // him for the caller before and never greet him.
  int64_t clearUntil_ = -1;
  // After a hang-up by DTR (and at power-up) the line is not ready until
  // the board has set the modem up again: its first command after DTR rose,
  // or kSettleMs of a DTE that says nothing. A caller meanwhile hears BUSY
  // at once; answered in the middle of the set-up he would have had it for
  // his first bytes, or been hung up by the next step of it.
  bool settling_ = true;
  int64_t settleUntil_ = -1;   // -1 while DTR has not risen since the drop

  int rings_ = 0;
  int64_t nextRingAt_ = 0, lastRingAt_ = -1000000;
  int64_t dialDeadline_ = 0;
  bool farAccepted_ = false;     // dialling: the connection is up, the far modem not heard
  std::string farWord_;          // what it has said so far
  int64_t farWordDeadline_ = 0;
  int64_t lastDteByteAt_ = 0, plusAt_ = 0;
  int plusCount_ = 0;
  // A byte other than the escape went out since lastDteByteAt_ was taken;
  // the clock is read only for escape characters and once per look.
  bool dteSinceStamp_ = false;
  uint32_t cheapCalls_ = 0;
  // Buffering and the look for news are a matter of cost, not of the
  // modem's behaviour: they go by the machine's clock, not clock_.
  int64_t pendingSince_ = -1;   // first byte in toNet_ not yet sent
  int64_t lastCheck_ = -1;      // the last look at the sockets and timer
  bool checkNeeded_ = true;
  int64_t lastNetProgress_ = 0;
};

}  // namespace platform
