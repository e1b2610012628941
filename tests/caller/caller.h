// A scripted caller for tests: connects to the board's TCP modem, answers
// the telnet negotiation the way an ordinary client does (it agrees to the
// options the modem offers and refuses the rest), and offers send() and
// expect() over the decoded text, keeping a transcript of both directions.
//
// It is written apart from the modem's own telnet code on purpose, so that
// a fault there is not mirrored here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qvel_test {

class Caller {
 public:
  Caller() = default;
  ~Caller();
  Caller(const Caller&) = delete;
  Caller& operator=(const Caller&) = delete;

  // With telnet false the bytes pass unchanged (a RAW line).
  bool connect(const std::string& host, uint16_t port, bool telnet = true);
  void close();
  bool isOpen() const { return fd_ >= 0; }
  // True once the far end has closed the connection.
  bool remoteClosed() const { return closed_; }

  // Sends bytes as a client would: 0xFF doubled; outside BINARY a CR is
  // followed by NUL.
  void send(std::string_view bytes);
  // Waits until text appears in what was received since the last match;
  // consumes up to and including it. False on time-out or close.
  bool expect(std::string_view text, int timeoutMs = 5000);
  // Waits until the far end closes; false on time-out.
  bool expectClose(int timeoutMs = 5000);
  // Reads what has arrived, waiting at most ms.
  void poll(int ms);

  // Called while waiting (a test that runs the board in the same thread
  // pumps it here).
  void setIdle(std::function<void()> idle) { idle_ = std::move(idle); }

  const std::string& received() const { return data_; }   // every decoded byte
  std::string pending() const { return data_.substr(mark_); }
  const std::string& transcript() const { return transcript_; }
  bool binaryIn() const { return binaryIn_; }    // the modem sends in BINARY
  bool binaryOut() const { return binaryOut_; }  // we send in BINARY

 private:
  void decode(const uint8_t* p, size_t n);
  void reply(uint8_t verb, uint8_t opt);
  void sendRaw(const std::string& bytes);

  int fd_ = -1;
  bool telnet_ = true, closed_ = false;
  bool binaryIn_ = false, binaryOut_ = false;
  bool agreedWill_[256] = {}, agreedDo_[256] = {};
  int state_ = 0;
  uint8_t verb_ = 0;
  bool lastCr_ = false;
  std::string data_, transcript_;
  size_t mark_ = 0;
  std::function<void()> idle_;
};

// A plain connection to a port on this machine, for a test that reads and
// writes the bytes itself; -1 when it cannot be had. A receiveBuffer above
// 0 is set before the connect, so that a far end that reads nothing takes
// little.
int connectLoopback(uint16_t port, int receiveBuffer = 0);

}  // namespace qvel_test
