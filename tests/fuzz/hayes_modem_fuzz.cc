// The built-in modem driven by a script in the input: bytes from the board
// (AT commands in command mode, call data online), bytes from a caller on
// a real loopback connection, the passing of time (for the guard time of
// "+++" and the rings) and the caller hanging up. Each input gets a modem of
// its own, so runs do not depend on one another.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/hayes_modem.h"

namespace {

platform::PortSetting setting(bool telnet) {
  platform::PortSetting p;
  p.kind = platform::PortSetting::TCP;
  p.listeners.push_back({telnet ? platform::Listener::TELNET : platform::Listener::RAW, "127.0.0.1", 0});
  p.rate = 2400;
  return p;
}

int connectTo(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void drainCaller(int fd) {
  char buf[4096];
  while (fd >= 0 && ::recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  int64_t now = 100000;
  // A number in the phone book whose host refuses the call.
  platform::HayesModem m(setting(data[0] & 1), {{"5551234", "127.0.0.1", 1}});
  m.setClock([&now] { return now; });
  if (!m.start()) return 0;
  m.setDtr(true);
  int caller = -1;
  size_t i = 1;
  auto take = [&](size_t n) {
    size_t k = size - i < n ? size - i : n;
    const uint8_t* p = data + i;
    i += k;
    return std::pair<const uint8_t*, size_t>{p, k};
  };
  while (i < size) {
    uint8_t op = data[i++];
    size_t len = size_t(op >> 3) + 1;
    switch (op & 7) {
      case 0:
      case 1: {   // the board writes
        auto [p, n] = take(len);
        m.transmit(p, n);
        break;
      }
      case 2: {   // the caller sends
        auto [p, n] = take(len);
        if (caller < 0) caller = connectTo(m.localPort());
        if (caller >= 0 && n > 0) {
          ssize_t r = ::send(caller, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
          (void)r;
        }
        break;
      }
      case 3:     // time passes, up to 31 x 100 ms
        now += int64_t(len) * 100;
        break;
      case 4:     // the caller hangs up
        if (caller >= 0) ::close(caller);
        caller = -1;
        break;
      case 5:     // DTR drops and comes back
        m.setDtr(false);
        m.service(true);
        m.setDtr(true);
        break;
      default:    // one turn of the pump, as after the board's sleep
        break;
    }
    m.flush();
    m.service(true);
    uint8_t buf[512];
    while (m.receive(buf, sizeof buf) > 0) {}
    drainCaller(caller);
  }
  if (caller >= 0) ::close(caller);
  return 0;
}
