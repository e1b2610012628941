// The ways onto a built-in modem's line. Each listener of MODEM.VEL is one
// CallListener; what it yields is a CallLink, a connected caller the modem
// rings for (or tells BUSY). The modem speaks to every link the same way,
// over one stream descriptor: the TCP socket itself for TELNET and RAW, one
// end of a socket pair for SSH, whose far end the SSH listener relays to
// the caller's channel. So the modem's answering, its buffers and its
// hang-up are one code whatever the caller came by.
//
// Everything runs from the modem's pump: no thread. A listener puts the
// descriptors it needs woken for into the modem's epoll descriptor, and its
// service() is called at every full look of the modem.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/modem_vel.h"

namespace platform {

// What the caller's client said of his terminal; empty and 0 when it said
// nothing. An SSH caller's pty request gives all three, a window change the
// size again.
struct ClientTerminal {
  std::string type;   // "xterm-256color"
  uint16_t cols = 0;
  uint16_t rows = 0;
};

struct CallLink {
  int fd = -1;           // the caller's byte stream, non-blocking, the modem's to close
  bool telnet = false;   // the stream speaks telnet
  std::string peer;      // "203.0.113.7:40122"
  // Kept up to date by the listener while the call lasts.
  std::shared_ptr<const ClientTerminal> terminal;
};

class CallListener {
 public:
  virtual ~CallListener() = default;
  // Listens, and watches what it needs through epfd; false with *failure
  // set ("SSH 127.0.0.1 port 2222: Address already in use") when it cannot.
  virtual bool start(int epfd, std::string* failure) = 0;
  // Moves what is due (accepts, handshakes, the relay of a call).
  virtual void service() = 0;
  // The next caller ready for the line, if any.
  virtual bool take(CallLink* link) = 0;
  // The port actually listened on (for port 0 in tests).
  virtual uint16_t localPort() const = 0;
};

// TELNET and RAW: a caller is ready the moment his connection is accepted.
std::unique_ptr<CallListener> makeTcpListener(const Listener& setting);
// SSH: a caller is ready once his channel has a shell; the host keys are
// those of hostKeyDir (made there at the first start).
std::unique_ptr<CallListener> makeSshListener(const Listener& setting, const std::string& hostKeyDir);

// "TCP 127.0.0.1 port 2323: " or "SSH ...", for the sysop's messages.
std::string listenerPlace(const Listener& setting);
// A listening socket on host and port, non-blocking; -1 with *failure set.
int listenOn(const Listener& setting, std::string* failure);
// "203.0.113.7:40122" of a socket's far end, empty when unknown.
std::string peerOf(int fd);
// The port a socket is bound to, 0 when unknown.
uint16_t boundPort(int fd);

}  // namespace platform
