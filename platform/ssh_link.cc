// The SSH listener: libssh's server side, non-blocking, driven from the
// modem's pump. A caller is let in without an SSH password (the board's
// own login is the gate, as on telnet); once his channel has a shell, his
// bytes go both ways between the channel and a socket pair whose other
// end the modem holds like any caller's socket. The channel carries the
// bytes as they are, so a ZMODEM transfer passes untouched.
#include <fcntl.h>
#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/server.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>

#include "base/clock.h"
#include "base/private_file.h"
#include "platform/call_link.h"

namespace platform {

namespace {

// The host key, in the start directory; made at the first start.
constexpr const char* kHostKeyFile = "SSHHOST.KEY";
// Callers still in the handshake at one time; more are closed at once, so
// that a crowd at the door cannot take the board's descriptors.
constexpr size_t kMaxHandshakes = 4;
// A caller who has no shell this long after he connected is closed.
constexpr int64_t kHandshakeMs = 30000;
// A closed channel's last words get this long to leave.
constexpr int64_t kClosingMs = 2000;
// A caller who makes us hold this much for the modem (typing far faster
// than the board reads) is hung up on, as the modem does with a peer that
// makes it queue too much: libssh opens his window as fast as it hands his
// bytes over, so nothing else would hold him back.
constexpr size_t kToModemHard = 1024 * 1024;

struct Caller {
  enum State : uint8_t { KEX, OPEN, READY, RELAY, CLOSING } state = KEX;
  ssh_session session = nullptr;
  ssh_channel channel = nullptr;
  int sock = -1;           // the TCP socket, libssh's
  int bridge = -1;         // our end of the pair; the modem holds the other
  int64_t since = 0;       // connected, or CLOSING began
  bool inEvent = false;
  bool channelGone = false;
  bool flooded = false;
  bool bridgeWatched = false;   // the modem's output wakes the board
  std::string peer;
  std::string toModem;     // from the channel, not yet taken by the pair
  std::shared_ptr<ClientTerminal> terminal = std::make_shared<ClientTerminal>();
  ssh_server_callbacks_struct serverCb{};
  ssh_channel_callbacks_struct channelCb{};
};

uint16_t clampSize(int v) { return v < 0 ? 0 : v > 65535 ? 65535 : uint16_t(v); }

// ---- libssh's callbacks ----------------------------------------------------

// No SSH-level password: any user name and any method that is tried is let
// in. The board asks for name and password itself, as for every caller.
int authNone(ssh_session, const char*, void*) { return SSH_AUTH_SUCCESS; }
int authPassword(ssh_session, const char*, const char*, void*) { return SSH_AUTH_SUCCESS; }

int onPty(ssh_session, ssh_channel, const char* term, int cols, int rows, int, int, void* ud) {
  auto* c = static_cast<Caller*>(ud);
  c->terminal->type = term ? std::string(term).substr(0, 64) : std::string();
  c->terminal->cols = clampSize(cols);
  c->terminal->rows = clampSize(rows);
  return 0;
}

int onWindow(ssh_session, ssh_channel, int cols, int rows, int, int, void* ud) {
  auto* c = static_cast<Caller*>(ud);
  c->terminal->cols = clampSize(cols);
  c->terminal->rows = clampSize(rows);
  return 0;
}

int onShell(ssh_session, ssh_channel, void* ud) {
  auto* c = static_cast<Caller*>(ud);
  if (c->state == Caller::OPEN) c->state = Caller::READY;
  return 0;
}

// A command instead of a shell is not what the board offers.
int onExec(ssh_session, ssh_channel, const char*, void*) { return 1; }
int onSubsystem(ssh_session, ssh_channel, const char*, void*) { return 1; }

int onData(ssh_session, ssh_channel, void* data, uint32_t len, int isStderr, void* ud) {
  auto* c = static_cast<Caller*>(ud);
  if (isStderr || c->flooded) return int(len);
  if (c->toModem.size() + len > kToModemHard) {
    c->flooded = true;
    return int(len);
  }
  c->toModem.append(static_cast<const char*>(data), len);
  return int(len);
}

void onEof(ssh_session, ssh_channel, void* ud) { static_cast<Caller*>(ud)->channelGone = true; }
void onClose(ssh_session, ssh_channel, void* ud) { static_cast<Caller*>(ud)->channelGone = true; }

ssh_channel onChannelOpen(ssh_session session, void* ud) {
  auto* c = static_cast<Caller*>(ud);
  if (c->channel != nullptr) return nullptr;   // one channel per caller
  c->channel = ssh_channel_new(session);
  if (c->channel == nullptr) return nullptr;
  ssh_channel_callbacks_struct& cb = c->channelCb;
  cb = {};
  cb.userdata = c;
  cb.channel_data_function = onData;
  cb.channel_eof_function = onEof;
  cb.channel_close_function = onClose;
  cb.channel_pty_request_function = onPty;
  cb.channel_pty_window_change_function = onWindow;
  cb.channel_shell_request_function = onShell;
  cb.channel_exec_request_function = onExec;
  cb.channel_subsystem_request_function = onSubsystem;
  ssh_callbacks_init(&cb);
  ssh_set_channel_callbacks(c->channel, &cb);
  c->state = Caller::OPEN;
  return c->channel;
}

// ---- the host key ----------------------------------------------------------

// The host key file of dir in *path, made there (readable by the board's
// user only) when there is none. False with *failure set when the file
// there cannot be read: it is the sysop's and is not replaced.
bool hostKey(const std::string& dir, std::string* keyPath, std::string* failure) {
  std::string path = (dir.empty() ? std::string(".") : dir) + "/" + kHostKeyFile;
  *keyPath = path;
  ssh_key key = nullptr;
  if (::access(path.c_str(), F_OK) == 0) {
    if (ssh_pki_import_privkey_file(path.c_str(), nullptr, nullptr, nullptr, &key) != SSH_OK) {
      *failure = path + ": not a host key this board can read";
      return false;
    }
    ssh_key_free(key);
    return true;
  }
  if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &key) != SSH_OK) {
    *failure = path + ": no host key could be made";
    return false;
  }
  char* text = nullptr;
  if (ssh_pki_export_privkey_base64(key, nullptr, nullptr, nullptr, &text) != SSH_OK) {
    ssh_key_free(key);
    *failure = path + ": no host key could be made";
    return false;
  }
  // Written whole under another name first: a power cut leaves either no
  // key (a new one is made) or the whole one.
  std::string part = path + ".new";
  ::unlink(part.c_str());
  int fd = openPrivateFd(part, O_WRONLY | O_TRUNC | O_CLOEXEC);
  size_t len = std::strlen(text);
  bool ok = fd >= 0 && ::write(fd, text, len) == ssize_t(len) && ::fsync(fd) == 0;
  int err = errno;
  if (fd >= 0) ::close(fd);
  ssh_string_free_char(text);
  ssh_key_free(key);
  if (ok) ok = ::rename(part.c_str(), path.c_str()) == 0, err = errno;
  if (!ok) {
    ::unlink(part.c_str());
    *failure = path + ": " + std::strerror(err);
    return false;
  }
  syncDirectoryOf(path);
  return true;
}

// ---- the listener ----------------------------------------------------------

class SshListener : public CallListener {
 public:
  SshListener(Listener setting, std::string keyDir)
      : setting_(std::move(setting)), keyDir_(std::move(keyDir)) {}

  ~SshListener() override {
    for (auto& c : callers_) drop(*c, false);
    if (event_) ssh_event_free(event_);
    if (bind_) ssh_bind_free(bind_);
    if (fd_ >= 0) ::close(fd_);
  }

  bool start(int epfd, std::string* failure) override {
    epfd_ = epfd;
    std::string path;
    if (!hostKey(keyDir_, &path, failure)) {
      *failure = listenerPlace(setting_) + *failure;
      return false;
    }
    bind_ = ssh_bind_new();
    event_ = ssh_event_new();
    if (!bind_ || !event_ ||
        ssh_bind_options_set(bind_, SSH_BIND_OPTIONS_HOSTKEY, path.c_str()) != SSH_OK) {
      *failure = listenerPlace(setting_) + "the SSH server could not be set up";
      return false;
    }
    fd_ = listenOn(setting_, failure);
    if (fd_ < 0) return false;
    watch(fd_, EPOLLIN);
    return true;
  }

  void service() override {
    acceptCallers();
    if (!callers_.empty()) ssh_event_dopoll(event_, 0);
    const int64_t t = coarseMs();
    for (auto it = callers_.begin(); it != callers_.end();) {
      Caller& c = **it;
      if (advance(c, t)) {
        ++it;
      } else {
        drop(c, true);
        it = callers_.erase(it);
      }
    }
  }

  bool take(CallLink* link) override {
    for (auto& p : callers_) {
      Caller& c = *p;
      if (c.state != Caller::READY) continue;
      int pair[2];
      if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) return false;
      c.bridge = pair[1];
      watch(c.bridge, EPOLLIN);
      c.bridgeWatched = true;
      c.state = Caller::RELAY;
      link->fd = pair[0];
      link->telnet = false;
      link->peer = c.peer;
      link->terminal = c.terminal;
      return true;
    }
    return false;
  }

  uint16_t localPort() const override { return boundPort(fd_); }

 private:
  void watch(int fd, uint32_t events) {
    epoll_event ev{};
    ev.events = events;
    ev.data.fd = fd;
    ::epoll_ctl(epfd_, EPOLL_CTL_ADD, fd, &ev);
  }

  void acceptCallers() {
    for (int k = 0; k < 8 && fd_ >= 0; ++k) {
      int fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;
      size_t waiting = 0;
      for (auto& c : callers_) waiting += c->state <= Caller::READY;
      if (waiting >= kMaxHandshakes) {
        ::close(fd);
        continue;
      }
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      auto c = std::make_unique<Caller>();
      c->sock = fd;
      c->peer = peerOf(fd);
      c->since = coarseMs();
      c->session = ssh_new();
      if (!c->session || ssh_bind_accept_fd(bind_, c->session, fd) != SSH_OK) {
        if (c->session) ssh_free(c->session);
        ::close(fd);
        continue;
      }
      ssh_callbacks_init(&c->serverCb);
      c->serverCb.userdata = c.get();
      c->serverCb.auth_none_function = authNone;
      c->serverCb.auth_password_function = authPassword;
      c->serverCb.channel_open_request_session_function = onChannelOpen;
      ssh_set_server_callbacks(c->session, &c->serverCb);
      ssh_set_auth_methods(c->session, SSH_AUTH_METHOD_NONE | SSH_AUTH_METHOD_PASSWORD);
      ssh_set_blocking(c->session, 0);
      watch(fd, EPOLLIN);
      callers_.push_back(std::move(c));
      advanceKex(*callers_.back());
    }
  }

  // False when the key exchange failed.
  bool advanceKex(Caller& c) {
    int rc = ssh_handle_key_exchange(c.session);
    if (rc == SSH_AGAIN) return true;
    if (rc != SSH_OK) return false;
    if (ssh_event_add_session(event_, c.session) != SSH_OK) return false;
    c.inEvent = true;
    c.state = Caller::OPEN;
    return true;
  }

  // Moves one caller on; false when he is done with.
  bool advance(Caller& c, int64_t t) {
    // His connection is gone (closed, or broken off without a word).
    if (ssh_get_status(c.session) & (SSH_CLOSED | SSH_CLOSED_ERROR)) return false;
    switch (c.state) {
      case Caller::KEX:
        if (!advanceKex(c)) return false;
        [[fallthrough]];
      case Caller::OPEN:
      case Caller::READY:
        if (c.channelGone) return false;
        return t - c.since < kHandshakeMs;
      case Caller::RELAY:
        return relay(c, t);
      case Caller::CLOSING:
        return !ssh_channel_is_closed(c.channel) && t - c.since < kClosingMs;
    }
    return false;
  }

  bool relay(Caller& c, int64_t t) {
    if (c.flooded) return false;
    // The caller's bytes to the modem.
    while (!c.toModem.empty()) {
      ssize_t w = ::send(c.bridge, c.toModem.data(), c.toModem.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (w > 0) {
        c.toModem.erase(0, size_t(w));
      } else if (w < 0 && errno == EINTR) {
        continue;
      } else {
        if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        break;
      }
    }
    if (c.channelGone && c.toModem.empty()) return false;   // he hung up
    // The modem's bytes to the caller, as far as his window takes them.
    // While it is shut, the modem's output must not wake the board over
    // and over: his window's opening comes on his socket.
    const bool windowOpen = ssh_channel_window_size(c.channel) > 0;
    if (windowOpen != c.bridgeWatched) {
      epoll_event ev{};
      ev.events = windowOpen ? uint32_t(EPOLLIN) : 0u;
      ev.data.fd = c.bridge;
      ::epoll_ctl(epfd_, EPOLL_CTL_MOD, c.bridge, &ev);
      c.bridgeWatched = windowOpen;
    }
    for (int k = 0; k < 16; ++k) {
      uint32_t room = ssh_channel_window_size(c.channel);
      if (room == 0) break;
      char buf[16384];
      size_t want = room < sizeof buf ? room : sizeof buf;
      ssize_t r = ::recv(c.bridge, buf, want, MSG_DONTWAIT);
      if (r > 0) {
        if (ssh_channel_write(c.channel, buf, uint32_t(r)) == SSH_ERROR) return false;
        continue;
      }
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      // The modem hung up (or told him BUSY): the channel closes, and its
      // last words get a moment to leave.
      ssh_channel_send_eof(c.channel);
      ssh_channel_close(c.channel);
      ::close(c.bridge);
      c.bridge = -1;
      c.state = Caller::CLOSING;
      c.since = t;
      ssh_blocking_flush(c.session, 0);
      return true;
    }
    return true;
  }

  void drop(Caller& c, bool polite) {
    if (c.bridge >= 0) ::close(c.bridge);
    c.bridge = -1;
    // The channel goes first: the session's disconnect frees what channels
    // it still has, and a channel freed twice brings the board down.
    if (c.channel) ssh_channel_free(c.channel);
    c.channel = nullptr;
    if (c.inEvent) ssh_event_remove_session(event_, c.session);
    if (polite) ssh_disconnect(c.session);
    ssh_free(c.session);   // closes the socket
    c.session = nullptr;
  }

  Listener setting_;
  std::string keyDir_;
  int fd_ = -1, epfd_ = -1;
  ssh_bind bind_ = nullptr;
  ssh_event event_ = nullptr;
  std::list<std::unique_ptr<Caller>> callers_;
};

}  // namespace

std::unique_ptr<CallListener> makeSshListener(const Listener& setting, const std::string& hostKeyDir) {
  return std::make_unique<SshListener>(setting, hostKeyDir);
}

}  // namespace platform
