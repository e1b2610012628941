// Sending 1 MB of text to a caller on the built-in modem: through the
// output layer (word wrap, key checks, the port and its rings, telnet
// coding) beside a plain TCP write of the same text, in the same run. A
// reader thread on the far end of each connection takes everything up to
// an end mark. The figures are wall-clock ones, the time until the reader
// has everything, not the board's CPU time.
#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/hayes_modem.h"
#include "platform/serial_port.h"
#include "terminal/carrier.h"
#include "terminal/output.h"
#include "terminal/screen.h"
#include "tests/caller/caller.h"
#include "users/call_vars.h"

namespace {

constexpr char kEndMark = 0x04;

std::string megabyte() {
  std::string text;
  while (text.size() < (1u << 20)) text += "The quick brown fox jumps over the lazy dog and runs on.\n ";
  text.resize(1u << 20);
  return text;
}

// Reads until the end mark; returns the bytes read.
size_t drainUntilMark(int fd) {
  static thread_local char buf[65536];
  size_t total = 0;
  for (;;) {
    ssize_t r = ::recv(fd, buf, sizeof buf, 0);
    if (r <= 0) return total;
    total += size_t(r);
    if (std::string_view(buf, size_t(r)).find(kEndMark) != std::string_view::npos) return total;
  }
}

struct Reader {
  int fd;
  std::atomic<int> rounds{0};
  std::atomic<bool> stop{false};
  std::atomic<size_t> bytes{0};
  std::thread thread;
  explicit Reader(int f) : fd(f) {
    thread = std::thread([this] {
      while (!stop) {
        size_t n = drainUntilMark(fd);
        if (n == 0) return;
        bytes += n;
        ++rounds;
      }
    });
  }
  void waitRound(int r) {
    while (rounds < r) std::this_thread::yield();
  }
  ~Reader() {
    stop = true;
    ::shutdown(fd, SHUT_RDWR);
    thread.join();
    ::close(fd);
  }
};

// The console linked to the output layer's routing as the board links it
// at start-up, so that text routed to the caller alone does not scroll the
// console's grid; without, the console takes every line end (it counts as
// routed when nothing is linked).
void linkConsoleAsTheBoardDoes() {
  terminal::ConsoleLinks links;
  links.consoleOutOn = [] { return terminal::output::state().consoleOutOn; };
  terminal::setConsoleLinks(links);
}

// A caller on the modem with a 79-column terminal, paging off.
void callerOnTheModem() {
  users::callVars().termWidth = 79;
  users::callVars().termLinefeeds = true;
  terminal::carrier::state().haveCarrier = true;
  terminal::carrier::state().modStat = true;
  terminal::output::state().whichIO = terminal::IO_MODEM;
  terminal::output::state().echoMode = terminal::ECHO_CALLER;
  terminal::routeOutput();
}

// The caller's line as the output layer leaves it for a text: each line
// feed shown as a space and followed by the line end.
std::string formatted(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += " \r\n";
    else out += c;
  }
  return out;
}

// The board's port 1 on the built-in modem, with a caller connected and a
// reader on his end.
struct ModemCaller {
  platform::HayesModem* modem = nullptr;
  std::unique_ptr<Reader> reader;
  int round = 0;

  ModemCaller() {
    platform::resetSerialState();
    platform::setBackendFactory([this](int) {
      platform::PortSetting p;
      p.kind = platform::PortSetting::TCP;
      p.listeners.push_back({platform::Listener::TELNET, "127.0.0.1", 0});
      auto m = std::make_unique<platform::HayesModem>(p, std::vector<platform::DialEntry>{});
      modem = m.get();
      return m;
    });
    if (platform::openPort(1) != 0) return;
    platform::dtrHigh();
    platform::portPutString("ATE0Q1S0=1\r");
    int fd = qvel_test::connectLoopback(modem->localPort());
    while (!platform::carrierDetect()) {
      pollfd p{platform::pollFd(), POLLIN, 0};
      ::poll(&p, 1, 10);
    }
    reader = std::make_unique<Reader>(fd);
    // As the board's answer leaves it: the modem's echo of the set-up string
    // flushed, and the carrier taken as a caller's (bytes are his keys, not
    // result lines). Left in the ring, the echo would be a key waiting at
    // every look.
    while (!platform::rxEmpty()) platform::portGetByte();
    callerOnTheModem();
  }
  ~ModemCaller() {
    reader.reset();
    platform::resetSerialState();
    platform::setBackendFactory(nullptr);
  }
  bool up() const { return reader != nullptr; }

  // The end mark after the text, and the wait until the caller has it all.
  void finish() {
    platform::portPutByte(uint8_t(kEndMark));
    while (!platform::txEmpty()) {}
    reader->waitRound(++round);
  }
  void putString(const std::string& text) {
    terminal::output::state().outputState = terminal::OUT_NORMAL;
    terminal::putString(text);
    finish();
  }
  // The port alone: the bytes the layer would hand it, in its pieces.
  void portBytes(const std::string& line) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(line.data());
    for (size_t off = 0; off < line.size();) {
      size_t k = platform::portPutBytes(bytes + off, std::min<size_t>(16384, line.size() - off));
      if (k == 0) {
        platform::portPutByte(bytes[off]);
        k = 1;
      }
      off += k;
    }
    finish();
  }
};

// A plain loopback TCP connection, with a reader on its far end.
struct PlainLine {
  int lfd = -1, sfd = -1;
  std::unique_ptr<Reader> reader;
  int round = 0;

  PlainLine() {
    lfd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(lfd, 1);
    socklen_t len = sizeof a;
    ::getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
    int cfd = qvel_test::connectLoopback(ntohs(a.sin_port));
    sfd = ::accept(lfd, nullptr, nullptr);
    reader = std::make_unique<Reader>(cfd);
  }
  ~PlainLine() {
    reader.reset();
    ::close(sfd);
    ::close(lfd);
  }

  // The bytes in one send() (piece 0), or in sends of the given size; the
  // bytes end with the end mark.
  void write(const std::string& bytes, size_t piece) {
    size_t off = 0;
    while (off < bytes.size()) {
      size_t n = bytes.size() - off;
      if (piece) n = std::min(n, piece);
      ssize_t r = ::send(sfd, bytes.data() + off, n, MSG_NOSIGNAL);
      if (r <= 0) break;
      off += size_t(r);
    }
    reader->waitRound(++round);
  }
};

enum class Writer { kPutString, kPutStringBoardConsole, kPortBytes };

void toCaller(benchmark::State& st, Writer writer) {
  if (writer != Writer::kPutString) linkConsoleAsTheBoardDoes();
  {
    ModemCaller caller;
    if (!caller.up()) {
      st.SkipWithError("no modem");
    } else {
      const std::string text = megabyte();
      const std::string line = formatted(text);
      for (auto _ : st) {
        if (writer == Writer::kPortBytes) caller.portBytes(line);
        else caller.putString(text);
      }
      st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(text.size()));
      st.counters["line_bytes"] = double(caller.reader->bytes) / double(st.iterations());
    }
  }
  terminal::setConsoleLinks({});
}

void BM_PutStringToCaller(benchmark::State& st) { toCaller(st, Writer::kPutString); }
BENCHMARK(BM_PutStringToCaller)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PutStringToCallerBoardConsole(benchmark::State& st) {
  toCaller(st, Writer::kPutStringBoardConsole);
}
BENCHMARK(BM_PutStringToCallerBoardConsole)->Unit(benchmark::kMillisecond)->UseRealTime();

// What putString's figures stand on: the same line bytes handed straight to
// the port, with no output layer.
void BM_PortPutBytesToCaller(benchmark::State& st) { toCaller(st, Writer::kPortBytes); }
BENCHMARK(BM_PortPutBytesToCaller)->Unit(benchmark::kMillisecond)->UseRealTime();

// A connected line that takes every byte at once and sends nothing: the
// output layer's own cost, with no modem and no kernel behind it.
class SinkLine : public platform::PortBackend {
 public:
  size_t taken = 0;
  bool start() override { return true; }
  size_t receive(uint8_t*, size_t) override { return 0; }
  size_t transmit(const uint8_t*, size_t n) override {
    taken += n;
    return n;
  }
  void waitWritable(int) override {}
  void setDtr(bool) override {}
  bool dcd() override { return true; }
  bool ri() override { return false; }
  int pollFd() override { return -1; }
  bool inputAtTicks() override { return true; }
};

void BM_PutStringLayerOnly(benchmark::State& st) {
  linkConsoleAsTheBoardDoes();
  platform::resetSerialState();
  SinkLine* sink = nullptr;
  platform::setBackendFactory([&](int) {
    auto line = std::make_unique<SinkLine>();
    sink = line.get();
    return line;
  });
  if (platform::openPort(1) != 0) {
    st.SkipWithError("no line");
    return;
  }
  callerOnTheModem();
  const std::string text = megabyte();
  for (auto _ : st) {
    terminal::output::state().outputState = terminal::OUT_NORMAL;
    terminal::putString(text);
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(text.size()));
  st.counters["line_bytes"] = double(sink->taken) / double(st.iterations());
  platform::resetSerialState();
  platform::setBackendFactory(nullptr);
  terminal::setConsoleLinks({});
}
BENCHMARK(BM_PutStringLayerOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the caller gets from putString, and its end mark, in one plain
// write (piece 0) or in sends of the given size.
void plainTcpWrite(benchmark::State& st, size_t piece) {
  PlainLine plain;
  const std::string text = megabyte();
  const std::string line = formatted(text) + kEndMark;
  for (auto _ : st) plain.write(line, piece);
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(text.size()));
  st.counters["line_bytes"] = double(plain.reader->bytes) / double(st.iterations());
}

void BM_PlainTcpWrite(benchmark::State& st) { plainTcpWrite(st, 0); }
BENCHMARK(BM_PlainTcpWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

// In the built-in modem's batch size: on loopback every send() also runs
// the receiving end's path, so the number of calls shows.
void BM_PlainTcpWriteInModemBatches(benchmark::State& st) { plainTcpWrite(st, 65536); }
BENCHMARK(BM_PlainTcpWriteInModemBatches)->Unit(benchmark::kMillisecond)->UseRealTime();

// The two side by side, a round of each in turn, so that both meet the
// machine in the same state: which cores the threads land on moves the
// plain write's time by half, from one run to the next. share_pct is
// putString's throughput as a share of the plain write's.
void BM_PutStringBesidePlainWrite(benchmark::State& st) {
  linkConsoleAsTheBoardDoes();
  {
    ModemCaller caller;
    PlainLine plain;
    if (!caller.up()) {
      st.SkipWithError("no modem");
    } else {
      const std::string text = megabyte();
      const std::string line = formatted(text) + kEndMark;
      using Clock = std::chrono::steady_clock;
      Clock::duration plainTime{}, putTime{};
      for (auto _ : st) {
        auto t0 = Clock::now();
        plain.write(line, 0);
        auto t1 = Clock::now();
        caller.putString(text);
        auto t2 = Clock::now();
        plainTime += t1 - t0;
        putTime += t2 - t1;
      }
      auto ms = [&](Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count() / double(st.iterations());
      };
      st.counters["plain_ms"] = ms(plainTime);
      st.counters["putstring_ms"] = ms(putTime);
      st.counters["share_pct"] = 100.0 * ms(plainTime) / ms(putTime);
    }
  }
  terminal::setConsoleLinks({});
}
BENCHMARK(BM_PutStringBesidePlainWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
