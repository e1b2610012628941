// The built-in modem: AT commands, result codes, the answering and dialling
// state machine and its sockets.
#include "platform/hayes_modem.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>

#include "base/clock.h"
#include "base/system.h"

namespace platform {

namespace {

// Above this much undelivered data for the board the connection is not
// read: TCP's own flow control then holds a flooding caller back.
constexpr size_t kDteHigh = 4096;
// Above this much unsent data the line takes no more from the board ...
constexpr size_t kNetSoft = 64 * 1024;
// ... and a peer that makes us queue this much (answers to a flood of
// negotiation) is hung up on.
constexpr size_t kNetHard = 1024 * 1024;
// Output is gathered this long (or this much) before a system call.
constexpr int64_t kFlushDelayMs = 5;
constexpr size_t kFlushBytes = 65536;
// A caller who takes nothing for this long has gone.
constexpr int64_t kStuckMs = 60000;
// A line whose caller hung up waits at most this long for the board's DTR
// drop before it answers again.
constexpr int64_t kClearMs = 10000;
// RI stays up this long after each RING.
constexpr int64_t kRingPulseMs = 2000;
// A modem hung up by DTR whose DTE gives it no command after DTR rose is
// ready again after this long.
constexpr int64_t kSettleMs = 2000;
// A far end that has taken the connection and says nothing for this long
// has answered the call.
constexpr int64_t kFarWordMs = 2000;

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool isConnectCode(int code) {
  for (int c : {1, 5, 10, 13, 18, 28, 85}) {
    if (c == code) return true;
  }
  return false;
}

// nullptr when the host cannot be found; *error then has getaddrinfo's code.
addrinfo* lookUp(const std::string& host, uint16_t port, bool passive, int* error = nullptr) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
  addrinfo* res = nullptr;
  std::string service = std::to_string(port);
  int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &res);
  if (error) *error = rc;
  return rc == 0 ? res : nullptr;
}

}  // namespace

int connectCode(uint32_t rate) {
  switch (rate) {
    case 300: return 1;
    case 1200: return 5;
    case 2400: return 10;
    case 4800: return 18;
    case 9600: return 13;
    case 19200: return 85;
    case 38400: return 28;
    default: return 1;
  }
}

std::string resultText(int code) {
  switch (code) {
    case RC_OK: return "OK";
    case RC_CONNECT: return "CONNECT";
    case RC_RING: return "RING";
    case RC_NO_CARRIER: return "NO CARRIER";
    case RC_ERROR: return "ERROR";
    case RC_NO_DIALTONE: return "NO DIALTONE";
    case RC_BUSY: return "BUSY";
    case RC_NO_ANSWER: return "NO ANSWER";
    case 5: return "CONNECT 1200";
    case 10: return "CONNECT 2400";
    case 18: return "CONNECT 4800";
    case 13: return "CONNECT 9600";
    case 85: return "CONNECT 19200";
    case 28: return "CONNECT 38400";
    default: return "ERROR";
  }
}

HayesModem::HayesModem(PortSetting setting, std::vector<DialEntry> dials)
    : setting_(std::move(setting)), dials_(std::move(dials)), clock_(coarseMs),
      telnet_(true) {
  for (const Listener& l : setting_.listeners) {
    if (l.kind == Listener::TELNET || l.kind == Listener::RAW) {
      dialTelnet_ = l.kind == Listener::TELNET;
      break;
    }
  }
  defaults();
}

HayesModem::~HayesModem() {
  closeFd(connFd_);
  listeners_.clear();
  closeFd(timerFd_);
  closeFd(epfd_);
}

void HayesModem::defaults() {
  s_ = {};
  s_[2] = '+';   // escape character
  s_[3] = '\r';
  s_[4] = '\n';
  s_[5] = 8;     // backspace
  s_[6] = 2;
  s_[7] = 50;    // seconds to wait for the far end when dialling
  s_[8] = 2;
  s_[9] = 6;
  s_[10] = 14;
  s_[11] = 95;
  s_[12] = 50;   // escape guard time in 1/50 s
  echo_ = true;
  verbal_ = true;
  quiet_ = false;
  xLevel_ = 4;
  ampC_ = 1;
  ampD_ = 2;
}

bool HayesModem::start() {
  // The address and the system's reason go to the sysop when the line
  // cannot be had (the port taken by another program, an address not ours).
  listeners_.clear();
  closeFd(epfd_);
  closeFd(timerFd_);
  epfd_ = ::epoll_create1(EPOLL_CLOEXEC);
  timerFd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (epfd_ < 0 || timerFd_ < 0) {
    failure_ = "TCP: " + std::string(std::strerror(errno));
    closeFd(epfd_);
    closeFd(timerFd_);
    return false;
  }
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = timerFd_;
  ::epoll_ctl(epfd_, EPOLL_CTL_ADD, timerFd_, &ev);
  for (const Listener& l : setting_.listeners) {
    std::unique_ptr<CallListener> listener =
        l.kind == Listener::SSH ? makeSshListener(l, core::state().startDir) : makeTcpListener(l);
    std::string why;
    if (!listener->start(epfd_, &why)) {
      failure_ = why;
      listeners_.clear();
      closeFd(epfd_);
      closeFd(timerFd_);
      return false;
    }
    listeners_.push_back(std::move(listener));
  }
  failure_.clear();
  return true;
}

uint16_t HayesModem::localPort(size_t n) const {
  return n < listeners_.size() ? listeners_[n]->localPort() : 0;
}

std::string HayesModem::peerAddress() const {
  if (connFd_ < 0 || call_ != CONNECTED) return {};
  return linkPeer_.empty() ? peerOf(connFd_) : linkPeer_;
}

ClientTerminal HayesModem::clientTerminal() const {
  if (connFd_ < 0 || call_ != CONNECTED || !terminal_) return {};
  return *terminal_;
}

// ---- results ---------------------------------------------------------------

void HayesModem::result(int code) {
  if (quiet_) return;
  if (xLevel_ < 3 && (code == RC_BUSY || code == RC_NO_ANSWER)) code = RC_NO_CARRIER;
  if (xLevel_ < 2 && code == RC_NO_DIALTONE) code = RC_NO_CARRIER;
  if (xLevel_ == 0 && isConnectCode(code)) code = RC_CONNECT;
  if (verbal_) {
    toDte_ += char(s_[3]);
    toDte_ += char(s_[4]);
    toDte_ += resultText(code);
    toDte_ += char(s_[3]);
    toDte_ += char(s_[4]);
  } else {
    toDte_ += std::to_string(code);
    toDte_ += char(s_[3]);
  }
}

void HayesModem::info(const std::string& text) {
  if (verbal_) {
    toDte_ += char(s_[3]);
    toDte_ += char(s_[4]);
  }
  toDte_ += text;
  toDte_ += char(s_[3]);
  toDte_ += char(s_[4]);
}

// ---- the command interpreter -----------------------------------------------

void HayesModem::commandByte(uint8_t c) {
  if (!dtr_ && ampD_ >= 2) return;   // with DTR down the modem does not listen
  if (call_ == DIALING) {
    // Any key while dialling gives up the call, as on every modem.
    closeFd(connFd_);
    connEvents_ = 0;
    call_ = IDLE;
    result(RC_NO_CARRIER);
    return;
  }
  if (echo_) toDte_ += char(c);
  const char up = char(std::toupper(c));
  if (cmd_.empty()) {
    if (up == 'A') cmd_.assign(1, 'A');
    return;
  }
  if (cmd_.size() == 1) {
    if (c == '/') {
      cmd_.clear();
      execute(lastCmd_);
    } else if (up == 'T') {
      cmd_.push_back('T');
      cmdOverflow_ = false;
    } else if (up != 'A') {
      cmd_.clear();
    }
    return;
  }
  if (c == s_[3]) {
    std::string line = cmd_.substr(2);
    bool overflow = cmdOverflow_;
    cmd_.clear();
    if (overflow) {
      result(RC_ERROR);
      return;
    }
    lastCmd_ = line;
    execute(line);
    return;
  }
  if (c == s_[5] || c == 0x7F) {
    if (cmd_.size() > 2) cmd_.pop_back();
    return;
  }
  if (c < 0x20 || c >= 0x7F) return;
  if (cmd_.size() >= 42) {
    cmdOverflow_ = true;
  } else {
    cmd_ += char(c);
  }
}

void HayesModem::execute(const std::string& line) {
  settling_ = false;   // the board is setting the modem up: it is ready again
  std::string u;
  for (char c : line) u += char(std::toupper(static_cast<unsigned char>(c)));
  size_t i = 0;
  auto number = [&](int fallback) {
    if (i >= u.size() || !std::isdigit(static_cast<unsigned char>(u[i]))) return fallback;
    int v = 0;
    while (i < u.size() && std::isdigit(static_cast<unsigned char>(u[i]))) {
      if (v < 1000) v = v * 10 + (u[i] - '0');
      ++i;
    }
    return v;
  };
  while (i < u.size()) {
    char c = u[i++];
    int v = 0;
    switch (c) {
      case ' ':
        break;
      case 'A':
        answer();
        return;
      case 'D':
        dial(u.substr(i));
        return;
      case 'O':
        number(0);
        if (call_ == CONNECTED) {
          mode_ = ONLINE;
          lastDteByteAt_ = now();
          plusCount_ = 0;
          result(connectCode(setting_.rate));
        } else {
          result(RC_NO_CARRIER);
        }
        return;
      case 'Z':
        number(0);
        hangUp(false);
        offHook_ = false;
        defaults();
        result(RC_OK);
        return;
      case 'E': case 'V': case 'Q':
        v = number(0);
        if (v > 1) return result(RC_ERROR);
        (c == 'E' ? echo_ : c == 'V' ? verbal_ : quiet_) = v == 1;
        break;
      case 'X':
        v = number(0);
        if (v > 4) return result(RC_ERROR);
        xLevel_ = v;
        break;
      case 'M': case 'L':
        if (number(0) > 3) return result(RC_ERROR);
        break;
      case 'H':
        v = number(0);
        if (v == 0) {
          hangUp(false);
          offHook_ = false;
        } else if (v == 1) {
          offHook_ = true;
          if (call_ == RINGING) {
            rejectCall(connFd_, "BUSY");
            connFd_ = -1;
            connEvents_ = 0;
            call_ = IDLE;
            rings_ = 0;
          }
        } else {
          return result(RC_ERROR);
        }
        break;
      case 'S': {
        int r = number(-1);
        if (r < 0 || r > 255) return result(RC_ERROR);
        if (i < u.size() && u[i] == '=') {
          ++i;
          v = number(0);
          if (v > 255) return result(RC_ERROR);
          s_[size_t(r)] = uint8_t(v);
        } else if (i < u.size() && u[i] == '?') {
          ++i;
          char text[4];
          std::snprintf(text, sizeof text, "%03d", s_[size_t(r)]);
          info(text);
        }
        break;
      }
      case '&': {
        if (i >= u.size()) return result(RC_ERROR);
        char l = u[i++];
        v = number(0);
        if (l == 'C') {
          if (v > 1) return result(RC_ERROR);
          ampC_ = v;
        } else if (l == 'D') {
          if (v > 3) return result(RC_ERROR);
          ampD_ = v;
        } else if (l == 'F') {
          defaults();
        }
        break;
      }
      default:
        if (std::isalpha(static_cast<unsigned char>(c))) {
          number(0);   // a command this modem does not have: accepted
        } else if (c == '\\' || c == '%' || c == '#' || c == '*' || c == '+' || c == '$') {
          if (i < u.size() && std::isalpha(static_cast<unsigned char>(u[i]))) ++i;
          number(0);
        } else {
          return result(RC_ERROR);
        }
        break;
    }
  }
  result(RC_OK);
}

// ---- calls -----------------------------------------------------------------

bool HayesModem::busy() const {
  return call_ != IDLE || offHook_ || (!dtr_ && ampD_ >= 2) ||
         (clearUntil_ >= 0 && now() < clearUntil_) || settling();
}

bool HayesModem::settling() const {
  return settling_ && (settleUntil_ < 0 || now() < settleUntil_);
}

void HayesModem::rejectCall(int fd, const char* line) {
  if (fd < 0) return;
  std::string text = std::string(line) + "\r\n";
  ssize_t r = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  (void)r;
  ::close(fd);
}

void HayesModem::serviceListeners() {
  for (auto& l : listeners_) l->service();
}

void HayesModem::acceptCalls() {
  serviceListeners();
  // Every listener feeds this one line: whoever is first has it, and the
  // others hear BUSY on the way they came.
  for (auto& l : listeners_) {
    CallLink link;
    for (int k = 0; k < 8 && l->take(&link); ++k) {
      if (busy()) {
        rejectCall(link.fd, "BUSY");
        continue;
      }
      connFd_ = link.fd;
      connEvents_ = 0;
      call_ = RINGING;
      rings_ = 0;
      nextRingAt_ = now();
      lastNetProgress_ = now();
      linkPeer_ = link.peer;
      terminal_ = link.terminal;
      telnet_ = Telnet(link.telnet);
      telnet_.start(toNet_);
      pendingSince_ = coarseMs();
    }
  }
}

void HayesModem::answer() {
  if (call_ != RINGING) {
    result(RC_NO_CARRIER);
    return;
  }
  call_ = CONNECTED;
  mode_ = ONLINE;
  rings_ = 0;
  s_[1] = 0;
  plusCount_ = 0;
  lastDteByteAt_ = now();
  result(connectCode(setting_.rate));
}

void HayesModem::dial(const std::string& number) {
  if (call_ != IDLE) {
    result(RC_ERROR);
    return;
  }
  std::string digits = dialDigits(number);
  const DialEntry* entry = nullptr;
  for (const DialEntry& d : dials_) {
    if (!digits.empty() && d.number == digits) entry = &d;
  }
  if (!entry) {
    result(RC_NO_CARRIER);
    return;
  }
  addrinfo* ai = lookUp(entry->host, entry->port, false);
  if (!ai) {
    result(RC_NO_CARRIER);
    return;
  }
  int fd = ::socket(ai->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int rc = fd < 0 ? -1 : ::connect(fd, ai->ai_addr, ai->ai_addrlen);
  int err = errno;
  ::freeaddrinfo(ai);
  if (rc != 0 && err != EINPROGRESS) {
    if (fd >= 0) ::close(fd);
    result(err == ECONNREFUSED ? RC_BUSY : RC_NO_CARRIER);
    return;
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  connFd_ = fd;
  connEvents_ = 0;
  call_ = DIALING;
  farAccepted_ = false;
  dialDeadline_ = now() + int64_t(s_[7]) * 1000;
}

void HayesModem::connectDone() {
  if (farAccepted_) {
    farAnswer();
    return;
  }
  pollfd p{connFd_, POLLOUT, 0};
  if (::poll(&p, 1, 0) <= 0) {
    if (now() >= dialDeadline_) {
      closeFd(connFd_);
      connEvents_ = 0;
      call_ = IDLE;
      result(RC_NO_ANSWER);
    }
    return;
  }
  int err = 0;
  socklen_t len = sizeof err;
  ::getsockopt(connFd_, SOL_SOCKET, SO_ERROR, &err, &len);
  if (err != 0) {
    closeFd(connFd_);
    connEvents_ = 0;
    call_ = IDLE;
    result(err == ECONNREFUSED ? RC_BUSY : RC_NO_CARRIER);
    return;
  }
  // The far end took the connection: its modem has the call, and its first
  // word says whether it takes it. A modem that is busy, or never answers,
  // says so in one line and closes.
  farAccepted_ = true;
  farWord_.clear();
  farWordDeadline_ = now() + kFarWordMs;
  farAnswer();
}

bool HayesModem::farRefusing() const {
  if (farWord_.empty()) return false;
  for (const char* line : {"BUSY\r\n", "NO ANSWER\r\n", "NO CARRIER\r\n"}) {
    if (std::string_view(line).substr(0, farWord_.size()) == farWord_) return true;
  }
  return false;
}

void HayesModem::farAnswer() {
  for (int k = 0; k < 4; ++k) {
    char buf[256];
    ssize_t r = ::recv(connFd_, buf, sizeof buf, MSG_DONTWAIT);
    if (r > 0) {
      farWord_.append(buf, size_t(r));
      if (!farRefusing()) break;
      continue;
    }
    if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      // Closed before it answered: the far line was busy, or nobody took
      // the call.
      int code = farWord_.rfind("BUSY", 0) == 0        ? RC_BUSY
                 : farWord_.rfind("NO ANSWER", 0) == 0 ? RC_NO_ANSWER
                                                        : RC_NO_CARRIER;
      closeFd(connFd_);
      connEvents_ = 0;
      call_ = IDLE;
      farWord_.clear();
      result(code);
      return;
    }
    break;
  }
  // A far end that says nothing for a while (a peer that waits to be
  // spoken to) has answered too.
  if ((farWord_.empty() || farRefusing()) && now() < farWordDeadline_) return;
  call_ = CONNECTED;
  mode_ = ONLINE;
  plusCount_ = 0;
  lastDteByteAt_ = now();
  lastNetProgress_ = now();
  linkPeer_.clear();
  terminal_.reset();
  telnet_ = Telnet(dialTelnet_);
  telnet_.start(toNet_, false);
  pendingSince_ = coarseMs();
  result(connectCode(setting_.rate));
  std::string data;
  telnet_.receive(reinterpret_cast<const uint8_t*>(farWord_.data()), farWord_.size(), data, toNet_);
  toDte_ += data;
  farWord_.clear();
}

void HayesModem::hangUp(bool tellDte) {
  bool wasConnected = call_ == CONNECTED;
  if (call_ == RINGING) {
    // Never answered: he is told, as a caller who finds the line busy is,
    // instead of losing a connection that had only rung.
    toNet_.clear();
    rejectCall(connFd_, "BUSY");
    connFd_ = -1;
  } else if (connFd_ >= 0) {
    if (wasConnected) flushNet();   // the last words before the line drops
    closeFd(connFd_);
  }
  connEvents_ = 0;
  call_ = IDLE;
  mode_ = COMMAND;
  rings_ = 0;
  s_[1] = 0;
  plusCount_ = 0;
  toNet_.clear();
  pendingSince_ = -1;
  // The board hung up: what the caller sent and the board has not read is
  // nobody's now. A flood left here was read as result lines, each
  // over-long one a modem reset of its own, while the next caller waited.
  if (wasConnected) toDte_.clear();
  if (tellDte && wasConnected) result(RC_NO_CARRIER);
}

void HayesModem::endCall() {
  // The far end went away: whatever it sent before is still delivered,
  // then NO CARRIER; a caller who gives up while it rings just stops it.
  bool wasConnected = call_ == CONNECTED;
  closeFd(connFd_);
  connEvents_ = 0;
  call_ = IDLE;
  mode_ = COMMAND;
  rings_ = 0;
  s_[1] = 0;
  toNet_.clear();
  pendingSince_ = -1;
  if (wasConnected) {
    clearUntil_ = now() + kClearMs;
    result(RC_NO_CARRIER);
  }
}

void HayesModem::ringTimer() {
  int64_t t = now();
  if (t < nextRingAt_) return;
  if (rings_ >= kMaxRings) {
    flushNet();
    rejectCall(connFd_, "NO ANSWER");
    connFd_ = -1;
    connEvents_ = 0;
    call_ = IDLE;
    rings_ = 0;
    s_[1] = 0;
    toNet_.clear();
    return;
  }
  ++rings_;
  s_[1] = uint8_t(rings_);
  lastRingAt_ = t;
  nextRingAt_ = t + kRingPeriodMs;
  result(RC_RING);
  if (s_[0] > 0 && rings_ >= s_[0]) answer();
}

// ---- bytes -----------------------------------------------------------------

void HayesModem::readNet() {
  const bool forBoard = call_ == CONNECTED && mode_ == ONLINE;
  for (int k = 0; k < 4 && connFd_ >= 0; ++k) {
    if (forBoard && toDte_.size() >= kDteHigh) return;
    uint8_t buf[4096];
    ssize_t r = ::recv(connFd_, buf, sizeof buf, MSG_DONTWAIT);
    if (r > 0) {
      std::string data;
      telnet_.receive(buf, size_t(r), data, toNet_);
      if (pendingSince_ < 0 && !toNet_.empty()) pendingSince_ = coarseMs();
      // Before the answer and in command state the caller's bytes have
      // nowhere to go.
      if (forBoard) toDte_ += data;
      lastNetProgress_ = now();
    } else if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      endCall();
      return;
    } else {
      return;
    }
  }
}

void HayesModem::flushNet(bool bulk) {
  if (connFd_ < 0 || call_ == DIALING) {
    if (connFd_ < 0) toNet_.clear();
    pendingSince_ = toNet_.empty() ? -1 : pendingSince_;
    return;
  }
  // A CR at the end stays open while more text follows at once: its LF
  // may start the next run.
  if (!bulk) telnet_.endOutput(toNet_);
  size_t sent = 0;
  while (sent < toNet_.size()) {
    ssize_t r = ::send(connFd_, toNet_.data() + sent, toNet_.size() - sent,
                       MSG_NOSIGNAL | MSG_DONTWAIT);
    if (r > 0) {
      sent += size_t(r);
      lastNetProgress_ = now();
    } else if (r < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  toNet_.erase(0, sent);
  pendingSince_ = toNet_.empty() ? -1 : coarseMs();
  // A caller behind a relay gets what was just sent without waiting for
  // the next look.
  if (sent > 0) serviceListeners();
}

size_t HayesModem::receive(uint8_t* buf, size_t n) {
  size_t k = toDte_.size() < n ? toDte_.size() : n;
  if (k == 0) return 0;
  toDte_.copy(reinterpret_cast<char*>(buf), k);
  toDte_.erase(0, k);
  return k;
}

size_t HayesModem::transmit(const uint8_t* buf, size_t n) {
  if (mode_ != ONLINE) {
    for (size_t i = 0; i < n; ++i) commandByte(buf[i]);
    return n;
  }
  if (toNet_.size() >= kNetSoft) return 0;
  const uint8_t esc = s_[2];
  for (size_t i = 0; i < n; ++i) {
    // Any run of other bytes has the effect of its first: the escape count
    // starts over and the guard clock is stale. So the run is skipped whole.
    const void* hit = esc > 127 ? nullptr : std::memchr(buf + i, esc, n - i);
    size_t at = hit ? size_t(static_cast<const uint8_t*>(hit) - buf) : n;
    if (at > i) {
      plusCount_ = 0;
      dteSinceStamp_ = true;
      i = at;
      if (i == n) break;
    }
    const int64_t t = now();
    const int64_t guard = int64_t(s_[12]) * 20;
    if (dteSinceStamp_) {
      // Some other byte went out since the last stamp: take it as just now,
      // which can only make the guard time longer.
      lastDteByteAt_ = t;
      dteSinceStamp_ = false;
    }
    if (plusCount_ == 0) {
      if (t - lastDteByteAt_ >= guard) {
        plusCount_ = 1;
        plusAt_ = t;
      }
    } else if (plusCount_ < 3 && t - plusAt_ < guard + 1) {
      ++plusCount_;
      plusAt_ = t;
    } else {
      plusCount_ = 0;
    }
    lastDteByteAt_ = t;
  }
  if (pendingSince_ < 0) pendingSince_ = coarseMs();
  telnet_.send(buf, n, toNet_);
  return n;
}

void HayesModem::service(bool full) {
  // Output is gathered into system calls of a useful size; the board's
  // sleep (flush) sends the rest. Even the coarse clock costs more than a
  // byte, so the cheap form reads it only now and then.
  if (!full && toNet_.size() < kFlushBytes && (++cheapCalls_ & 31) != 0) return;
  const int64_t machine = coarseMs();
  // Amid the board's output either way: its sleep (flush) closes a CR.
  // Returns true for a flush by time, which may end a prompt.
  auto flushDue = [&] {
    if (toNet_.empty()) return false;
    if (toNet_.size() >= kFlushBytes) {
      flushNet(true);
      return false;
    }
    if (machine - pendingSince_ < kFlushDelayMs) return false;
    flushNet(true);
    return true;
  };
  // The output layer asks for news after every word; the sockets are
  // looked at once per tick of the coarse clock, and always after a sleep.
  if (!full || (!checkNeeded_ && machine == lastCheck_)) {
    // Text sent by time counts as this tick's look: a look later in the
    // tick must not read the caller's answer to it either.
    if (flushDue() && !checkNeeded_) lastCheck_ = machine;
    return;
  }
  lastCheck_ = machine;
  checkNeeded_ = false;
  if (dteSinceStamp_) {
    lastDteByteAt_ = now();
    dteSinceStamp_ = false;
  }
  if (timerFd_ >= 0) {
    uint64_t ticks;
    ssize_t r = ::read(timerFd_, &ticks, sizeof ticks);
    (void)r;
    armedAt_ = -1;
  }
  acceptCalls();
  if (call_ == DIALING) connectDone();
  if (call_ == RINGING) ringTimer();
  if (connFd_ >= 0 && call_ != DIALING) readNet();
  if (mode_ == ONLINE && plusCount_ == 3 && now() - plusAt_ >= int64_t(s_[12]) * 20) {
    plusCount_ = 0;
    mode_ = ONLINE_COMMAND;
    result(RC_OK);
  }
  // Only after the read: the look for keys that asked for it must not
  // find the caller's answer to text that this very call sent him (the
  // last word of a prompt, say, which the look after it would take).
  flushDue();
  if (connFd_ >= 0 && call_ != DIALING &&
      (toNet_.size() > kNetHard ||
       (!toNet_.empty() && now() - lastNetProgress_ > kStuckMs))) {
    hangUp(true);
  }
  updateWatch();
}

void HayesModem::flush() {
  checkNeeded_ = true;
  if (!toNet_.empty()) flushNet();
  updateWatch();
}

void HayesModem::waitWritable(int ms) {
  flushNet(true);
  serviceListeners();
  if (connFd_ >= 0 && toNet_.size() >= kNetSoft) {
    pollfd p{connFd_, POLLOUT, 0};
    ::poll(&p, 1, ms);
    flushNet(true);
    if (now() - lastNetProgress_ > kStuckMs) hangUp(true);
  }
}

void HayesModem::updateWatch() {
  if (epfd_ < 0) return;
  if (connFd_ >= 0) {
    uint32_t want = 0;
    if (call_ == DIALING) {
      want = farAccepted_ ? EPOLLIN : EPOLLOUT;
    } else {
      if (!(mode_ == ONLINE && toDte_.size() >= kDteHigh)) want |= EPOLLIN;
      if (!toNet_.empty()) want |= EPOLLOUT;
    }
    // connEvents_ 0 means the descriptor is not registered yet; the bit
    // above every epoll flag marks a registration with no events.
    uint32_t mark = want | 0x80000000u;
    if (mark != connEvents_) {
      epoll_event ev{};
      ev.events = want;
      ev.data.fd = connFd_;
      ::epoll_ctl(epfd_, connEvents_ ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, connFd_, &ev);
      connEvents_ = mark;
    }
  }
  int64_t t = now();
  int64_t due = -1;
  auto consider = [&](int64_t at) {
    if (due < 0 || at < due) due = at;
  };
  if (call_ == RINGING) consider(nextRingAt_);
  if (call_ == DIALING) consider(farAccepted_ ? farWordDeadline_ : dialDeadline_);
  if (plusCount_ == 3) consider(plusAt_ + int64_t(s_[12]) * 20);
  if (!toNet_.empty()) consider(lastNetProgress_ + kStuckMs);
  if (due == armedAt_) return;
  itimerspec its{};
  if (due >= 0) {
    int64_t in = due - t < 1 ? 1 : due - t;
    its.it_value.tv_sec = in / 1000;
    its.it_value.tv_nsec = long(in % 1000) * 1000000;
  }
  ::timerfd_settime(timerFd_, 0, &its, nullptr);
  armedAt_ = due;
}

void HayesModem::setDtr(bool high) {
  bool was = dtr_;
  dtr_ = high;
  if (high) {
    if (!was && settling_) settleUntil_ = now() + kSettleMs;
    return;
  }
  if (!was) return;
  clearUntil_ = -1;
  cmd_.clear();
  if (ampD_ >= 2) {
    hangUp(true);
    offHook_ = false;
    if (ampD_ == 3) defaults();
    settling_ = true;
    settleUntil_ = -1;
  } else if (ampD_ == 1 && mode_ == ONLINE) {
    mode_ = ONLINE_COMMAND;
    result(RC_OK);
  }
}

ClientCharset HayesModem::clientCharset() const {
  return call_ == CONNECTED ? telnet_.clientCharset() : ClientCharset::unknown;
}

bool HayesModem::clientOwesAnswer() const {
  return call_ == CONNECTED && telnet_.clientOwesAnswer();
}

bool HayesModem::dcd() { return ampC_ == 0 || call_ == CONNECTED; }

bool HayesModem::ri() { return call_ == RINGING && now() - lastRingAt_ < kRingPulseMs; }

}  // namespace platform
