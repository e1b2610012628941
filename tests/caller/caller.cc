/*
 * Plays the client's end of a TCP connection in the test's own thread. poll reads once and hands
 * the bytes to decode, which answers telnet options and appends plain data to data_; expect and
 * expectClose repeat the idle callback and poll until they succeed, the connection ends or time
 * runs out. mark_ divides what expect has consumed from what is pending. send escapes according to
 * the options decode has agreed, so negotiation must have been polled before BINARY changes what
 * goes out.
 */
#include "tests/caller/caller.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace qvel_test {

namespace {
constexpr uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr uint8_t BINARY = 0, ECHO = 1, SGA = 3;

// A steady clock, so that setting the system time cannot stretch or cut a time-out.
int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void note(std::string& t, const char* dir, std::string_view bytes) {
  t += dir;
  for (unsigned char c : bytes) {
    // The backslash is written as \x5C, so a backslash in the transcript always begins an escape.
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      t += char(c);
    } else if (c == '\n') {
      t += "\\n\n";
      t += dir;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      t += hex;
    }
  }
  t += "\n";
}
}  // namespace

Caller::~Caller() { close(); }

int connectLoopback(uint16_t port, int receiveBuffer) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool Caller::connect(const std::string& host, uint16_t port, bool telnet) {
  close();
  telnet_ = telnet;
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* ai = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &ai) != 0) return false;
  fd_ = ::socket(ai->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // A connect to a listening socket completes in the kernel: no need to
  // pump the board meanwhile.
  bool ok = fd_ >= 0 && ::connect(fd_, ai->ai_addr, ai->ai_addrlen) == 0;
  ::freeaddrinfo(ai);
  if (!ok) close();
  closed_ = false;
  transcript_ += "-- connected\n";
  return ok;
}

void Caller::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void Caller::sendRaw(const std::string& bytes) {
  size_t off = 0;
  while (fd_ >= 0 && off < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the test program. A short send continues from off.
    ssize_t r = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    if (r <= 0) {
      if (r < 0 && errno == EINTR) continue;
      return;
    }
    off += size_t(r);
  }
}

void Caller::send(std::string_view bytes) {
  note(transcript_, ">> ", bytes);
  std::string out;
  for (unsigned char c : bytes) {
    if (telnet_ && c == IAC) out += char(IAC);
    out += char(c);
    // Outside BINARY, CR followed by 0xFF goes out as 0D 00 FF FF.
    if (telnet_ && c == '\r' && !binaryOut_) out += '\0';
  }
  sendRaw(out);
}

void Caller::reply(uint8_t verb, uint8_t opt) {
  std::string r = {char(IAC), char(verb), char(opt)};
  sendRaw(r);
}

// state_, verb_ and lastCr_ are members because a telnet sequence may be split between two reads.
void Caller::decode(const uint8_t* p, size_t n) {
  std::string got;
  for (size_t i = 0; i < n; ++i) {
    uint8_t c = p[i];
    if (!telnet_) {
      got += char(c);
      continue;
    }
    switch (state_) {
      case 0:   // data
        if (c == IAC) {
          state_ = 1;
        } else if (lastCr_ && (c == 0) && !binaryIn_) {
          lastCr_ = false;   // CR NUL is a CR
        } else {
          got += char(c);
          lastCr_ = c == '\r';
        }
        break;
      case 1:   // after IAC
        if (c == IAC) {
          got += char(0xFF);
          state_ = 0;
        } else if (c >= WILL) {
          // 255 was handled above, so this range is 251 to 254, the four verbs that an option byte
          // follows.
          verb_ = c;
          state_ = 2;
        } else if (c == SB) {
          state_ = 3;
        } else {
          state_ = 0;
        }
        break;
      case 2: {  // option: a client's plain answers, each given once
        const bool heMay = c == BINARY || c == ECHO || c == SGA;
        const bool weWill = c == BINARY || c == SGA;
        if (verb_ == WILL) {
          if (!heMay) {
            reply(DONT, c);
          } else if (!agreedDo_[c]) {
            // Remembering the agreement stops endless replies: a second WILL for the same option
            // gets no answer.
            agreedDo_[c] = true;
            reply(DO, c);
          }
        } else if (verb_ == WONT) {
          if (agreedDo_[c]) {
            agreedDo_[c] = false;
            reply(DONT, c);
          }
        } else if (verb_ == DO) {
          if (!weWill) {
            reply(WONT, c);
          } else if (!agreedWill_[c]) {
            agreedWill_[c] = true;
            reply(WILL, c);
          }
        } else if (agreedWill_[c]) {
          agreedWill_[c] = false;
          reply(WONT, c);
        }
        // Updated at once, so a change of BINARY already governs the next byte of the same buffer.
        binaryIn_ = agreedDo_[BINARY];
        binaryOut_ = agreedWill_[BINARY];
        state_ = 0;
        break;
      }
      case 3:   // subnegotiation: skipped
        if (c == IAC) state_ = 4;
        break;
      case 4:
        // A doubled IAC inside the subnegotiation returns to skipping; IAC SE alone ends it.
        state_ = c == SE ? 0 : 3;
        break;
    }
  }
  if (!got.empty()) {
    note(transcript_, "<< ", got);
    data_ += got;
  }
}

void Caller::poll(int ms) {
  if (fd_ < 0 || closed_) return;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, ms) <= 0) return;
  uint8_t buf[8192];
  ssize_t r = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
  if (r > 0) {
    decode(buf, size_t(r));
  } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
    // Errors such as a reset count as a close too; EAGAIN and EINTR merely mean nothing was read.
    closed_ = true;
    transcript_ += "-- closed by the far end\n";
  }
}

bool Caller::expect(std::string_view text, int timeoutMs) {
  int64_t end = nowMs() + timeoutMs;
  for (;;) {
    // Searching before the checks below finds text that arrived together with the close. With
    // "Name: " received, expecting "Name:" moves mark_ from 0 to 5.
    size_t at = data_.find(text, mark_);
    if (at != std::string::npos) {
      mark_ = at + text.size();
      return true;
    }
    if (closed_ || fd_ < 0 || nowMs() >= end) {
      transcript_ += "-- expected \"" + std::string(text) + "\", not seen\n";
      return false;
    }
    if (idle_) idle_();
    // With an idle callback the wait is short, so that the callback gets its turn often.
    poll(idle_ ? 2 : 50);
  }
}

bool Caller::expectClose(int timeoutMs) {
  int64_t end = nowMs() + timeoutMs;
  while (!closed_ && fd_ >= 0 && nowMs() < end) {
    if (idle_) idle_();
    poll(idle_ ? 2 : 50);
  }
  return closed_;
}

}  // namespace qvel_test
