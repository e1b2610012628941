// The telnet layer of the built-in modem: option negotiation with the
// per-option state of RFC 1143 (so that two sides can never talk each other
// into a loop), a receive parser that takes the stream a byte at a time and
// keeps its state across reads, and the escaping of what we send.
//
// The side of the conversation is chosen by the Policy: the board offers
// ECHO, SUPPRESS-GO-AHEAD and BINARY itself and asks the caller for
// SUPPRESS-GO-AHEAD and BINARY; on a call it answered it also asks him for
// TERMINAL-TYPE and NEW-ENVIRON (his LC_ALL, LC_CTYPE and LANG), which tell
// the characters his terminal shows; every other option is refused. A telnet
// layer that is not active (RAW lines) passes bytes unchanged both ways.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/client_charset.h"

namespace platform {

namespace tn {
constexpr uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251;
constexpr uint8_t SB = 250, SE = 240, NOP = 241;
constexpr uint8_t BINARY = 0, ECHO = 1, SGA = 3, TTYPE = 24, NAWS = 31, LINEMODE = 34,
                  NEW_ENVIRON = 39;
// A subnegotiation longer than this is cut; the rest of it is skipped.
constexpr size_t kMaxSubneg = 256;
}  // namespace tn

class Telnet {
 public:
  explicit Telnet(bool active = true) : active_(active) {}

  bool active() const { return active_; }
  // Forgets every option and the parser state, for a new connection.
  void reset();
  // The first offers, appended to toNet; the answering side also asks the
  // caller what his client is.
  void start(std::string& toNet, bool answering = true);
  // Bytes from the network: the data for the line go to data, the answers
  // the negotiation needs go to toNet.
  void receive(const uint8_t* p, size_t n, std::string& data, std::string& toNet);
  // Bytes for the network: 0xFF doubled, a CR not followed by LF sent as
  // CR NUL unless we send in BINARY. Whether a LF follows is known only
  // with the next byte, so a CR at the end is held open until then or
  // until endOutput.
  void send(const uint8_t* p, size_t n, std::string& toNet);
  // Closes a CR left open by send (with its NUL) before toNet goes out.
  void endOutput(std::string& toNet);

  bool localOn(uint8_t opt) const { return opts_[opt].us == YES; }
  bool remoteOn(uint8_t opt) const { return opts_[opt].him == YES; }
  // The content of the last complete subnegotiation (cut at kMaxSubneg).
  const std::string& lastSubneg() const { return sbLast_; }

  // What the client said of itself so far: its first terminal type and the
  // locale variables, each cut to kMaxWord printable characters.
  static constexpr size_t kMaxWord = 40;
  const std::string& terminalType() const { return ttype_; }
  ClientCharset clientCharset() const { return clientCharsetOf(ttype_, lcAll_, lcCtype_, lang_); }
  // True while a client that speaks telnet (it has answered something)
  // still owes an answer to the questions for its terminal type or locale.
  bool clientOwesAnswer() const;

 private:
  enum Q : uint8_t { NO, YES, WANTNO, WANTYES };
  struct Opt {
    Q us = NO, him = NO;
    bool usOpposite = false, himOpposite = false;
  };
  enum Rx : uint8_t { DATA, CR, IAC_SEEN, OPT, SUB, SUB_IAC };

  static bool weWill(uint8_t opt);   // options we agree to perform
  static bool heMay(uint8_t opt);    // options we agree the peer performs
  void askHim(uint8_t opt, std::string& toNet);
  void askUs(uint8_t opt, std::string& toNet);
  void onWill(uint8_t opt, std::string& toNet);
  void onWont(uint8_t opt, std::string& toNet);
  void onDo(uint8_t opt, std::string& toNet);
  void onDont(uint8_t opt, std::string& toNet);
  void askWhatClient(uint8_t opt, std::string& toNet);
  void onSubneg(const std::string& sb);
  void readEnvironment(const std::string& sb);

  bool active_;
  std::array<Opt, 256> opts_{};
  Rx rx_ = DATA;
  uint8_t verb_ = 0;
  bool crOpen_ = false;
  std::string sb_, sbLast_;
  bool heard_ = false;       // the peer has sent a telnet command
  bool ttypeDone_ = false, envDone_ = false;
  std::string ttype_, lcAll_, lcCtype_, lang_;
};

}  // namespace platform
