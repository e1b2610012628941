// The network call: dialling a node and logging in to it by its script, or
// answering a node that logged in to us, and the exchange of files that
// follows, in lock-step with the other side:
//
//   caller (receiveFiles, sendFiles)      answerer (sendFiles, receiveFiles)
//   receives mesg.tmp                     sends mesg.tmp
//   sends roomreq.tmp                     receives roomreq.tmp
//   waits, receives room.N                sends room.N
//   sends mesg.tmp                        receives mesg.tmp
//   receives roomreq.tmp                  sends roomreq.tmp
//   sends room.N                          waits, receives room.N
//
// Every file goes through the node's transfer protocol (the EXTERNAL.VEL
// protocol of the first letter of its #PROTOCOL), run by runProgram on the
// line. The node's outgoing mail file is copied to mesg.tmp for the
// transfer and keeps its bytes until the exchange has delivered them: only
// then are the bytes sent cut from its front (mail routed to the node
// meanwhile stays). A broken call or a killed board leaves the mail file
// whole; a mesg.tmp left lying about is only a copy of part of it.
//
// Whatever arrived whole is incorporated, also when a later step failed;
// what this side sent is forgotten only when its own side of the exchange
// went through to the end. A side that failed sends the same mail and room
// messages again at the next exchange, and the duplicate test of the
// receiving side (room messages and mail alike) drops the second copy.
//
// The board's command loop (a node that logged in) and its cron events
// (NETWORK and LOCAL) call answerNode and netCallout; call::hooks() tells the
// board back when a node has been networked.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace network {

namespace call {
struct State {                  // the reset values live here and nowhere else
  bool netLocal = false;        // the link is already up: no dialling, no carrier checks
  bool mailTaken = false;       // this exchange sent a copy of the node's mail file
  long mailSent = 0;            // the bytes of the mail file that copy held
  bool mailIn = false;          // this exchange received (or began to receive) mesg.tmp
  bool roomsIn = false;         // ... the batch of room files
  int requested = 0;            // rooms asked of the node by the last receiveFiles
};
State& state();
void resetState();

struct Hooks {
  // Runs the node's protocol on the line: sends the files (a blank-separated
  // list, names relative to dir) or receives into dir. True when the
  // program ran and ended with status 0. Tests put a fake here.
  std::function<bool(bool send, const std::string& dir, const std::vector<std::string>& files)>
      transfer;
  // Called by callNode and answerNode when the node has been networked
  // (the cron table marks its events done).
  std::function<void(const std::string& node)> networked;
};
Hooks& hooks();
}  // namespace call

// Dialling results as the modem spells them; any other line is UNKNOWN.
enum Response : int {
  RESP_OK = 0, RESP_CONNECT = 1, RESP_RING = 2, RESP_NO_CARRIER = 3, RESP_ERROR = 4,
  RESP_CONNECT_1200 = 5, RESP_NO_DIALTONE = 6, RESP_BUSY = 7, RESP_NO_ANSWER = 8,
  RESP_UNKNOWN = 9, RESP_CONNECT_2400 = 10
};
int responseCode(std::string_view line);
const char* responseText(int code);
// The responses that end dialling with failure.
bool responseFails(int code);

// The window of the last n received characters that waitFor compares with
// its string (case ignored); it starts filled with NULs.
class WaitWindow {
 public:
  explicit WaitWindow(std::string_view target);
  bool feed(uint8_t c);   // true once the window equals the target

 private:
  std::string target_;
  std::string window_;
};

// roomreq.tmp: each name NUL-terminated, an empty name ends the list.
std::string roomRequestImage(const std::vector<std::string>& names);
// The names of a received request: at most 30 characters each (longer ones
// are cut), ended by an empty name or the end of the data.
std::vector<std::string> parseRoomRequest(std::string_view data);
// Reads the received request file (its first 64 KiB or so) into names;
// false when it cannot be opened.
bool readRoomRequest(const std::string& path, std::vector<std::string>& names);

// The exchange.
bool netCallout(const std::string& node);
bool callNode();
bool answerNode();
bool dialNode();
bool loginScript();
bool waitFor(const std::string& text);
bool sendFiles();
bool receiveFiles();
// After the exchange: the mail sent is cut from the node's mail file when
// delivered, kept whole otherwise.
void settleSentMail(bool delivered);
// The calling side, after its last batch: waits until the node has hung up
// (it does once it has everything), five seconds at most.
void awaitFarHangUp();

}  // namespace network
