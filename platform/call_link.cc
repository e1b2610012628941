// The TELNET and RAW listeners, and what every listener shares.
#include "platform/call_link.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

// TELNET and RAW settings both come out as "TCP"; the trailing colon and space let a caller append
// the reason directly.
std::string listenerPlace(const Listener& setting) {
  const char* word = setting.kind == Listener::SSH ? "SSH" : setting.kind == Listener::WEB ? "WEB" : "TCP";
  return std::string(word) + " " + setting.host + " port " + std::to_string(setting.port) + ": ";
}

// Only the first address getaddrinfo returns is tried. On success the caller owns the descriptor;
// on failure nothing stays open.
int listenOn(const Listener& setting, std::string* failure) {
  std::string where = listenerPlace(setting);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | AI_PASSIVE;
  addrinfo* ai = nullptr;
  std::string service = std::to_string(setting.port);
  int rc = ::getaddrinfo(setting.host.c_str(), service.c_str(), &hints, &ai);
  if (rc != 0) {
    *failure = where + ::gai_strerror(rc);
    return -1;
  }
  int fd = ::socket(ai->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int one = 1;
  // The chain stops at the first call that fails, so errno still belongs to that call.
  // SO_REUSEADDR lets a restarted board bind while old connections linger in TIME_WAIT.
  bool ok = fd >= 0 && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0 &&
            ::bind(fd, ai->ai_addr, ai->ai_addrlen) == 0 && ::listen(fd, 8) == 0;
  // Saved before freeaddrinfo and close, either of which may overwrite errno.
  int err = errno;
  ::freeaddrinfo(ai);
  if (!ok) {
    *failure = where + std::strerror(err);
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

std::string peerOf(int fd) {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  if (fd < 0 || ::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return {};
  // A socket pair end has no host or port, so it yields the empty string.
  if (a.ss_family != AF_INET && a.ss_family != AF_INET6) return {};
  char host[NI_MAXHOST], port[NI_MAXSERV];
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&a), len, host, sizeof host, port, sizeof port,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return {};
  // Brackets keep the port apart from the address's own colons: ::1 with port 40122 gives
  // "[::1]:40122".
  if (a.ss_family == AF_INET6) return "[" + std::string(host) + "]:" + port;
  return std::string(host) + ":" + port;
}

// Asks the kernel instead of the setting, so a listener set to port 0 reports the port it was
// given.
uint16_t boundPort(int fd) {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
  return ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
}

namespace {

class TcpListener : public CallListener {
 public:
  explicit TcpListener(Listener setting) : setting_(std::move(setting)) {}
  // Closes the listening socket only; accepted descriptors belong to the CallLink that took them.
  ~TcpListener() override {
    if (fd_ >= 0) ::close(fd_);
  }

  bool start(int epfd, std::string* failure) override {
    fd_ = listenOn(setting_, failure);
    if (fd_ < 0) return false;
    // Level-triggered: the descriptor stays readable while connections wait in the queue, so one
    // not yet taken keeps waking the modem.
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd_;
    ::epoll_ctl(epfd, EPOLL_CTL_ADD, fd_, &ev);
    return true;
  }

  // Nothing to do between calls, since take accepts directly from the kernel's queue.
  void service() override {}

  bool take(CallLink* link) override {
    if (fd_ < 0) return false;
    // Linux does not pass the listener's flags on to accepted sockets, so both are asked for
    // again. An empty queue returns -1 at once.
    int fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return false;
    // Sends small writes such as single echoed characters without waiting for earlier data to be
    // acknowledged.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    link->fd = fd;
    link->telnet = setting_.kind == Listener::TELNET;
    link->peer = peerOf(fd);
    // Stays at its empty defaults, as this listener never updates it, but the pointer is not null.
    link->terminal = std::make_shared<ClientTerminal>();
    return true;
  }

  uint16_t localPort() const override { return boundPort(fd_); }

 private:
  Listener setting_;
  int fd_ = -1;
};

}  // namespace

std::unique_ptr<CallListener> makeTcpListener(const Listener& setting) {
  return std::make_unique<TcpListener>(setting);
}

}  // namespace platform
