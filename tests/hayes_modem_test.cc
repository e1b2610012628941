// The built-in modem: the AT interpreter and its results on a modem with
// no sockets and a clock of the test's own, then real calls over loopback
// TCP through the serial driver, with the scripted caller on the far end.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "base/clock.h"
#include "platform/hayes_modem.h"
#include "platform/serial_port.h"
#include "tests/caller/caller.h"

namespace {

using platform::HayesModem;
using platform::PortSetting;

PortSetting loopback(bool telnet = true, uint32_t rate = 2400) {
  PortSetting p;
  p.kind = PortSetting::TCP;
  // any free port; localPort() tells which
  p.listeners.push_back({telnet ? platform::Listener::TELNET : platform::Listener::RAW, "127.0.0.1", 0});
  p.rate = rate;
  return p;
}

// A modem on the bench: commands in, results out, time by hand.
struct Bench {
  int64_t t = 100000;
  HayesModem m;
  explicit Bench(PortSetting p = loopback(), std::vector<platform::DialEntry> dials = {})
      : m(std::move(p), std::move(dials)) {
    m.setClock([this] { return t; });
    m.setDtr(true);
  }
  std::string out() {
    std::string s;
    uint8_t buf[512];
    for (size_t n; (n = m.receive(buf, sizeof buf)) > 0;) s.append(reinterpret_cast<char*>(buf), n);
    return s;
  }
  // One full turn of the pump, as after the board's sleep.
  void tick() {
    m.flush();
    m.service(true);
  }
  std::string at(const std::string& text) {
    m.transmit(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    tick();
    return out();
  }
};

TEST(HayesCommandTest, EchoVerbalNumericQuiet) {
  Bench b;
  struct { const char* in; const char* out; } steps[] = {
      {"AT\r", "AT\r\r\nOK\r\n"},
      {"ATE0\r", "ATE0\r\r\nOK\r\n"},   // echoed before it takes effect
      {"AT\r", "\r\nOK\r\n"},
      {"ATV0\r", "0\r"},
      {"ATX9\r", "4\r"},
      {"ATD5551234\r", "3\r"},          // not in the phone book
      {"ATQ1\r", ""},
      {"ATS7=200\r", ""},
      {"ATS7?\r", "200\r\n"},           // information is shown even when quiet
      {"ATQ0V1\r", "\r\nOK\r\n"},
      {"ATA\r", "\r\nNO CARRIER\r\n"},  // nobody is calling
      {"ATO\r", "\r\nNO CARRIER\r\n"},
      {"ATZ\r", "\r\nOK\r\n"},
      {"ATS7?\r", "ATS7?\r\r\n050\r\n\r\nOK\r\n"},   // back to the defaults, echo on
  };
  for (const auto& s : steps) EXPECT_EQ(s.out, b.at(s.in)) << s.in;
}

TEST(HayesCommandTest, CommandLineParsing) {
  Bench b;
  b.at("ATE0\r");
  struct { const char* in; const char* out; } steps[] = {
      {"noise AT\r", "\r\nOK\r\n"},              // bytes before AT are not a command
      {"hello\r", ""},
      {"ats0=2 s12=25\r", "\r\nOK\r\n"},         // lower case and blanks
      {"ATS0=3\x08" "4\r", "\r\nOK\r\n"},        // backspace
      {"AT&C1&D2&K3\\N0%C0L2M1B0W2\r", "\r\nOK\r\n"},   // unknowns are accepted
      {"ATS256=1\r", "\r\nERROR\r\n"},
      {"ATS0=300\r", "\r\nERROR\r\n"},
      {"ATE2\r", "\r\nERROR\r\n"},
      {"AT&D4\r", "\r\nERROR\r\n"},
      {"AT!\r", "\r\nERROR\r\n"},
      {"AAT\r", "\r\nOK\r\n"},
  };
  for (const auto& s : steps) EXPECT_EQ(s.out, b.at(s.in)) << s.in;
  EXPECT_EQ(4, b.m.reg(0));
  EXPECT_EQ(25, b.m.reg(12));
  EXPECT_EQ("\r\nERROR\r\n", b.at("AT" + std::string(60, 'M') + "\r"));   // too long
  EXPECT_EQ("\r\n004\r\n\r\nOK\r\n", b.at("ATS0?\r"));
  EXPECT_EQ("\r\n004\r\n\r\nOK\r\n", b.at("A/"));   // the last command again
}

TEST(HayesCommandTest, DtrDownMeansDeaf) {
  Bench b;
  b.m.setDtr(false);
  EXPECT_EQ("", b.at("AT\r"));
  b.m.setDtr(true);
  EXPECT_EQ("AT\r\r\nOK\r\n", b.at("AT\r"));
  EXPECT_EQ("AT&D0\r\r\nOK\r\n", b.at("AT&D0\r"));
  b.m.setDtr(false);
  EXPECT_EQ("AT\r\r\nOK\r\n", b.at("AT\r"));
}

TEST(HayesCommandTest, ResultCodes) {
  struct { uint32_t rate; int code; const char* text; } cases[] = {
      {300, 1, "CONNECT"},        {1200, 5, "CONNECT 1200"},   {2400, 10, "CONNECT 2400"},
      {4800, 18, "CONNECT 4800"}, {9600, 13, "CONNECT 9600"},  {19200, 85, "CONNECT 19200"},
      {38400, 28, "CONNECT 38400"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.code, platform::connectCode(c.rate));
    EXPECT_EQ(c.text, platform::resultText(c.code));
  }
  for (auto [code, text] : {std::pair{0, "OK"}, {2, "RING"}, {3, "NO CARRIER"}, {4, "ERROR"},
                            {6, "NO DIALTONE"}, {7, "BUSY"}, {8, "NO ANSWER"}}) {
    EXPECT_EQ(text, platform::resultText(code));
  }
}

// ---- calls over TCP --------------------------------------------------------

// A TCP port on which nobody listens.
uint16_t closedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

class ModemCallTest : public ::testing::Test {
 protected:
  void SetUp() override { start(loopback()); }
  void start(PortSetting setting) {
    platform::resetSerialState();
    platform::setBackendFactory([this, setting](int) {
      auto m = std::make_unique<HayesModem>(setting, std::vector<platform::DialEntry>{});
      modem = m.get();
      return m;
    });
    ASSERT_EQ(0, platform::openPort(1));
    port = modem->localPort();
    ASSERT_NE(0, port);
    platform::dtrHigh();
  }
  void TearDown() override {
    platform::resetSerialState();
    platform::setBackendFactory(nullptr);
  }

  // What the board reads from the port until text has come (and what came
  // before it); sleeps on the port's descriptor as the input wait does.
  std::string readUntil(const std::string& text, int timeoutMs = 3000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      while (!platform::rxEmpty()) board += char(platform::portGetByte());
      size_t at = board.find(text);
      if (at != std::string::npos) {
        std::string got = board.substr(0, at + text.size());
        board.erase(0, at + text.size());
        return got;
      }
      pollfd p{platform::pollFd(), POLLIN, 0};
      ::poll(&p, 1, 20);
    }
    ADD_FAILURE() << "the board never read \"" << text << "\"; it has \"" << board << "\"";
    return "";
  }

  void send(const std::string& text) {
    for (char c : text) platform::portPutByte(uint8_t(c));
  }

  // A caller whose waits keep the board's port pumped.
  std::unique_ptr<qvel_test::Caller> dialIn() {
    auto c = std::make_unique<qvel_test::Caller>();
    EXPECT_TRUE(c->connect("127.0.0.1", port));
    c->setIdle([] { platform::rxEmpty(); });
    return c;
  }

  HayesModem* modem = nullptr;
  uint16_t port = 0;
  std::string board;
};

TEST_F(ModemCallTest, AnswerCarryEveryByteAndHangUp) {
  send("ATE0S0=1\r");
  readUntil("OK\r\n");
  EXPECT_FALSE(platform::carrierDetect());

  auto caller = dialIn();
  EXPECT_EQ("\r\nRING\r\n\r\nCONNECT 2400\r\n", readUntil("CONNECT 2400\r\n"));
  EXPECT_TRUE(platform::carrierDetect());

  // The caller answers the offers, then types; the board sees the typing
  // after the answers, so the negotiation is over on both sides.
  for (int i = 0; i < 1000 && !(caller->binaryIn() && caller->binaryOut()); ++i) {
    platform::rxEmpty();
    caller->poll(5);
  }
  caller->send("ready");
  readUntil("ready");

  std::string all;
  for (int c = 0; c < 256; ++c) all.push_back(char(c));
  send(all);
  EXPECT_TRUE(caller->expect(all)) << caller->transcript();
  caller->send(all);
  EXPECT_EQ(all, readUntil(all.substr(200)));

  // A second caller while the line is in use hears so and is let go.
  qvel_test::Caller second;
  ASSERT_TRUE(second.connect("127.0.0.1", port));
  second.setIdle([] { platform::rxEmpty(); });
  EXPECT_TRUE(second.expect("BUSY\r\n"));
  EXPECT_TRUE(second.expectClose());
  EXPECT_TRUE(platform::carrierDetect());

  // The caller hangs up: carrier goes and the board is told.
  caller->close();
  readUntil("\r\nNO CARRIER\r\n");
  EXPECT_FALSE(platform::carrierDetect());

  // A caller who redials at once finds the line busy until the board has
  // dropped DTR for the call that ended: answered at once, he would raise
  // the carrier before the board had seen it fall.
  qvel_test::Caller early;
  ASSERT_TRUE(early.connect("127.0.0.1", port));
  early.setIdle([] { platform::rxEmpty(); });
  EXPECT_TRUE(early.expect("BUSY\r\n"));
  EXPECT_TRUE(early.expectClose());
  platform::dtrLow();
  platform::dtrHigh();
  // Until the board has set the modem up again, a caller hears BUSY.
  qvel_test::Caller setUp;
  ASSERT_TRUE(setUp.connect("127.0.0.1", port));
  setUp.setIdle([] { platform::rxEmpty(); });
  EXPECT_TRUE(setUp.expect("BUSY\r\n"));
  EXPECT_TRUE(setUp.expectClose());
  send("AT\r");
  readUntil("OK\r\n");

  // The next caller is hung up on by dropping DTR.
  auto third = dialIn();
  readUntil("CONNECT 2400\r\n");
  ASSERT_TRUE(platform::carrierDetect());
  send("bye\r\n");
  platform::dtrLow();
  EXPECT_FALSE(platform::carrierDetect());
  EXPECT_TRUE(third->expect("bye")) << third->transcript();
  EXPECT_TRUE(third->expectClose());

  // With DTR down the line is busy.
  qvel_test::Caller fourth;
  ASSERT_TRUE(fourth.connect("127.0.0.1", port));
  fourth.setIdle([] { platform::rxEmpty(); });
  EXPECT_TRUE(fourth.expect("BUSY"));
}

// Two ways onto one line, a telnet and a raw one: whoever comes first has
// it, on either; each call speaks as the way it came by.
class TwoListenerTest : public ModemCallTest {
 protected:
  void SetUp() override {
    PortSetting p = loopback();
    p.listeners.push_back({platform::Listener::RAW, "127.0.0.1", 0});
    start(p);
    rawPort = modem->localPort(1);
    ASSERT_NE(0, rawPort);
    ASSERT_NE(port, rawPort);
  }
  uint16_t rawPort = 0;
};

TEST_F(TwoListenerTest, FirstCallerHasTheLineWhicheverWayHeCame) {
  send("ATE0S0=1\r");
  readUntil("OK\r\n");
  qvel_test::Caller raw;
  ASSERT_TRUE(raw.connect("127.0.0.1", rawPort, false));
  raw.setIdle([] { platform::rxEmpty(); });
  readUntil("CONNECT 2400\r\n");
  // Raw: no negotiation, and the telnet escape passes as it is.
  raw.send("\xff\xfd\x01ok");
  EXPECT_EQ("\xff\xfd\x01ok", readUntil("ok"));
  send("\xff\r\n");
  EXPECT_TRUE(raw.expect("\xff\r\n")) << raw.transcript();

  // A caller on the other way, and one more on the same, hear BUSY.
  for (uint16_t p : {port, rawPort}) {
    qvel_test::Caller second;
    ASSERT_TRUE(second.connect("127.0.0.1", p, false));
    second.setIdle([] { platform::rxEmpty(); });
    EXPECT_TRUE(second.expect("BUSY\r\n")) << p;
    EXPECT_TRUE(second.expectClose()) << p;
  }
  EXPECT_TRUE(platform::carrierDetect());
  raw.send("still here");
  readUntil("still here");

  // The board hangs up; the next call, by telnet, is negotiated again.
  platform::dtrLow();
  EXPECT_TRUE(raw.expectClose());
  platform::dtrHigh();
  send("AT\r");
  readUntil("OK\r\n");
  auto tel = dialIn();
  readUntil("CONNECT 2400\r\n");
  for (int i = 0; i < 1000 && !(tel->binaryIn() && tel->binaryOut()); ++i) {
    platform::rxEmpty();
    tel->poll(5);
  }
  EXPECT_TRUE(tel->binaryIn() && tel->binaryOut()) << tel->transcript();
  EXPECT_EQ("127.0.0.1:", platform::portPeerAddress().substr(0, 10));
}

TEST_F(ModemCallTest, TextModeLineEnds) {
  send("ATS0=1\r");
  readUntil("OK\r\n");
  auto caller = std::make_unique<qvel_test::Caller>();
  // A raw client that never negotiates: the modem stays out of BINARY.
  ASSERT_TRUE(caller->connect("127.0.0.1", port, false));
  caller->setIdle([] { platform::rxEmpty(); });
  readUntil("CONNECT 2400\r\n");
  send("a\rb\r\nc\xFF");
  EXPECT_TRUE(caller->expect(std::string("a\r\0b\r\nc\xFF\xFF", 9))) << caller->transcript();
  caller->send(std::string("x\r\0y\r\nz\xFF\xFFw", 11));
  EXPECT_EQ("x\ry\rz\xFFw", readUntil("w").substr(0, 8));
}

TEST_F(ModemCallTest, FloodAndGarbageDoNotStopTheBoard) {
  send("ATS0=1\r");
  readUntil("OK\r\n");
  qvel_test::Caller caller;   // RAW: what it sends goes out unescaped
  ASSERT_TRUE(caller.connect("127.0.0.1", port, false));
  readUntil("CONNECT 2400\r\n");
  // Hundreds of kilobytes of option requests and subnegotiations that the
  // caller never reads the answers to, then plain data.
  std::string junk;
  for (int i = 0; i < 40000; ++i) junk += std::string("\xFF\xFD\x18\xFF\xFB\x1F\xFF\xFA", 8) + "zz\xFF\xF0";
  caller.send(junk + "\xFF\xF0" "END");
  // The board keeps sending meanwhile; its port never blocks.
  for (int i = 0; i < 2000; ++i) send("x");
  EXPECT_EQ("END", readUntil("END", 10000));
  EXPECT_TRUE(platform::carrierDetect());
}

// Where two long texts first differ ("" when b is a + nothing more),
// without the long listing an equality check would make of them.
std::string firstDifference(const std::string& want, const std::string& got) {
  size_t n = std::min(want.size(), got.size());
  size_t at = size_t(std::mismatch(want.begin(), want.begin() + long(n), got.begin()).first - want.begin());
  if (at == n && want.size() == got.size()) return "";
  auto near = [at](const std::string& t) {
    std::string s;
    for (size_t i = at >= 8 ? at - 8 : 0; i < t.size() && i < at + 8; ++i) {
      uint8_t c = uint8_t(t[i]);
      s += c >= 32 && c < 127 ? std::string(1, char(c)) : "<" + std::to_string(c) + ">";
    }
    return s;
  };
  return "the texts differ at byte " + std::to_string(at) + " of " + std::to_string(want.size()) +
         " (got " + std::to_string(got.size()) + "): \"" + near(want) + "\" against \"" + near(got) + "\"";
}

// A raw connection to the modem (qvel_test::connectLoopback), which the
// test reads as it pleases. The modem's first offers (seven of three bytes
// each) are read and checked before the call goes on; a raw caller never
// answers them.
bool offersRead(int fd) {
  std::string got;
  char buf[21];
  while (got.size() < 21) {
    pollfd p{fd, POLLIN, 0};
    platform::rxEmpty();
    if (::poll(&p, 1, 20) <= 0) continue;
    ssize_t r = ::recv(fd, buf, 21 - got.size(), 0);
    if (r <= 0) return false;
    got.append(buf, size_t(r));
  }
  for (size_t i = 0; i < got.size(); i += 3)
    if (uint8_t(got[i]) != 0xFF) return false;
  return true;
}

// Text of many batches for a caller outside BINARY: every line ends in
// CR LF, and now and then an IAC and a lone CR need their coding.
std::string bulkText(size_t size, std::string* coded) {
  std::string text;
  for (int line = 0; text.size() < size; ++line) {
    text += "line " + std::to_string(line) + " of the text that goes out in batches";
    if (line % 97 == 0) text += "\xFF";
    if (line % 89 == 0) text += "\r.";
    text += "\r\n";
  }
  coded->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    coded->push_back(text[i]);
    if (uint8_t(text[i]) == 0xFF) coded->push_back('\xFF');
    if (text[i] == '\r' && text[i + 1] != '\n') coded->push_back('\0');
  }
  return text;
}

// The board's side of bulk output, as the output layer hands it over:
// runs to portPutBytes, a byte at a time where the port takes no run.
// Each run ends in a CR whose LF starts the next, so that every batch
// the modem gathers ends in one. With untilFull, stops at the first run
// the line does not take. Starts at from, returns where it stopped.
size_t putBulk(const std::string& text, bool untilFull = false, size_t from = 0) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  size_t done = from;
  while (done < text.size()) {
    size_t k = std::min<size_t>(16384, text.size() - done);
    size_t cr = text.rfind('\r', done + k - 1);
    if (cr != std::string::npos && cr >= done) k = cr + 1 - done;
    k = platform::portPutBytes(p + done, k);
    if (k == 0 && untilFull) break;
    if (k == 0) platform::portPutByte(p[done++]);
    done += k;
  }
  return done;
}

// Big output goes out in batches: whole, in order and coded (a CR LF cut
// between two batches included), to a caller who first takes nothing (the
// line fills, the board waits) and then reads in small bites.
TEST_F(ModemCallTest, BigOutputReachesASlowCallerWholeAndInOrder) {
  send("ATS0=1\r");
  readUntil("OK\r\n");
  int fd = qvel_test::connectLoopback(port);
  ASSERT_GE(fd, 0);
  readUntil("CONNECT 2400\r\n");
  ASSERT_TRUE(offersRead(fd));
  std::string coded;
  const std::string text = bulkText(3u << 20, &coded);
  std::string got;
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    char buf[1500];
    while (got.size() < coded.size()) {
      ssize_t r = ::recv(fd, buf, sizeof buf, 0);
      if (r <= 0) break;
      got.append(buf, size_t(r));
    }
  });
  putBulk(text);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!platform::txEmpty() && std::chrono::steady_clock::now() < end) platform::rxEmpty();
  reader.join();
  ::close(fd);
  EXPECT_EQ("", firstDifference(coded, got));
}

// The look for keys after a prompt's last word must not read the caller's
// answer to that prompt: it would take his first key as a key during
// output. The prompt goes out in the look itself (the timed flush falls in
// it) or at a byte just before it; the caller here answers the moment it
// reaches him, from inside the modem's clock.
TEST_F(ModemCallTest, ALookForKeysDoesNotTakeTheAnswerToTextJustSent) {
  int fd = -1;
  bool armed = false;
  modem->setClock([&] {
    pollfd p{fd, POLLIN, 0};
    if (armed && ::poll(&p, 1, 0) > 0) {
      armed = false;
      EXPECT_EQ(1, ::send(fd, "Y", 1, MSG_NOSIGNAL));
    }
    return int64_t(100000);
  });
  send("ATS0=1\r");
  readUntil("OK\r\n");
  fd = qvel_test::connectLoopback(port);
  ASSERT_GE(fd, 0);
  readUntil("CONNECT 2400\r\n");
  ASSERT_TRUE(offersRead(fd));
  auto put = [](const std::string& text) {
    ASSERT_EQ(text.size(),
              platform::portPutBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  };
  for (bool byLook : {true, false}) {
    SCOPED_TRACE(byLook ? "sent by the look" : "sent at a byte before the look");
    // Between two bytes the modem sends only now and then, and a look in a
    // later tick of the coarse clock may read again; such a round proves
    // nothing and is done again.
    bool judged = false;
    for (int round = 0; round < 20 && !judged; ++round) {
      char buf[4096];
      while (::recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {}
      put("Use an empty line to end.");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));   // the timed flush is due
      armed = true;
      const int64_t tick = platform::coarseMs();
      if (!byLook) {
        for (int i = 0; i < 32; ++i) put(" ");
        EXPECT_FALSE(armed) << "the prompt did not go out between the bytes";
      }
      const bool empty = platform::rxEmpty();
      judged = byLook || platform::coarseMs() == tick;
      if (judged) {
        EXPECT_TRUE(empty);
        EXPECT_FALSE(armed) << "the prompt did not go out";
      }
      // The answer is the next look's.
      for (int i = 0; i < 100 && platform::rxEmpty(); ++i) ::poll(nullptr, 0, 10);
      EXPECT_EQ('Y', platform::portGetByte());
    }
    EXPECT_TRUE(judged);
  }
  ::close(fd);
}

// A call ends while output waits for the caller: hung up by the board,
// cut by the caller, or given up as a caller who takes nothing. Each ends
// at once and leaves the line clean for the next caller.
TEST_F(ModemCallTest, CallsEndWhileOutputWaits) {
  int64_t t = 100000;
  modem->setClock([&t] { return t; });
  send("ATS0=1\r");
  readUntil("OK\r\n");
  std::string coded;
  const std::string text = bulkText(16u << 20, &coded);
  for (const char* end : {"DTR drop", "caller resets", "caller takes nothing"}) {
    SCOPED_TRACE(end);
    int fd = qvel_test::connectLoopback(port, 4096);
    ASSERT_GE(fd, 0);
    readUntil("CONNECT 2400\r\n");
    ASSERT_TRUE(offersRead(fd));
    // The caller reads nothing: the sockets fill and the board's last run
    // is refused with output still waiting in the modem.
    size_t put = putBulk(text, true);
    ASSERT_LT(put, text.size());
    EXPECT_FALSE(modem->drained());
    auto start = std::chrono::steady_clock::now();
    if (end == std::string("DTR drop")) {
      platform::dtrLow();
      EXPECT_FALSE(platform::carrierDetect());
    } else if (end == std::string("caller resets")) {
      linger off{1, 0};   // closing with unread data sends a reset
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
      ::close(fd);
      fd = -1;
      readUntil("NO CARRIER\r\n");
    } else {
      // The sockets may still take a little now and then after the board's
      // last run (the far end's kernel makes room by packing its queue), so
      // the board goes on offering text; what counts is a minute in which
      // the caller took nothing at all.
      for (int i = 0; i < 200 && board.find("NO CARRIER\r\n") == std::string::npos; ++i) {
        put = putBulk(text, true, put);
        t += 61000;
        for (int k = 0; k < 5; ++k) {
          while (!platform::rxEmpty()) board += char(platform::portGetByte());
          ::poll(nullptr, 0, 10);
        }
      }
      readUntil("NO CARRIER\r\n");
      start = std::chrono::steady_clock::now();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_TRUE(modem->drained());
    if (fd >= 0) {
      // What reached the caller is a part of the text from its start.
      std::string got;
      char buf[65536];
      for (ssize_t r; (r = ::recv(fd, buf, sizeof buf, 0)) > 0;) got.append(buf, size_t(r));
      // A CR that the hang-up cut off from its LF goes out as CR NUL.
      if (got.size() >= 2 && got.compare(got.size() - 2, 2, std::string("\r\0", 2)) == 0) got.pop_back();
      EXPECT_EQ("", firstDifference(coded.substr(0, got.size()), got));
      ::close(fd);
    }
    platform::dtrLow();
    platform::dtrHigh();
    t += 10000;
  }
  // The next caller hears only what the board sends him.
  int fd = qvel_test::connectLoopback(port);
  readUntil("CONNECT 2400\r\n");
  ASSERT_TRUE(offersRead(fd));
  send("hello");
  std::string got;
  char buf[256];
  for (int i = 0; i < 150 && got.size() < 5; ++i) {
    platform::txEmpty();
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    ssize_t r = ::recv(fd, buf, sizeof buf, 0);
    if (r <= 0) break;
    got.append(buf, size_t(r));
  }
  EXPECT_EQ("hello", got);
  ::close(fd);
}

TEST(ModemRingTest, UnansweredCallerHearsNoAnswer) {
  Bench b;
  ASSERT_TRUE(b.m.start());
  b.at("ATE0\r");
  qvel_test::Caller caller;
  ASSERT_TRUE(caller.connect("127.0.0.1", b.m.localPort()));
  std::string seen;
  for (int i = 0; i < 12; ++i) {
    b.tick();
    if (i == 0) {
      EXPECT_TRUE(b.m.ri());
    }
    seen += b.out();
    b.t += platform::kRingPeriodMs;
    caller.poll(1);
  }
  int rings = 0;
  for (size_t at = 0; (at = seen.find("RING", at)) != std::string::npos; ++at) ++rings;
  EXPECT_EQ(platform::kMaxRings, rings);
  EXPECT_EQ(std::string::npos, seen.find("CONNECT"));
  EXPECT_FALSE(b.m.dcd());
  EXPECT_TRUE(caller.expect("NO ANSWER\r\n")) << caller.transcript();
  EXPECT_TRUE(caller.expectClose());
}

TEST(ModemRingTest, AHangUpByDtrKeepsTheLineBusyUntilTheBoardSetsItUpAgain) {
  Bench b;
  ASSERT_TRUE(b.m.start());
  b.at("ATE0&D3\r");
  auto ring = [&](qvel_test::Caller& c) {
    EXPECT_TRUE(c.connect("127.0.0.1", b.m.localPort()));
    c.setIdle([&] { b.tick(); });
    std::string seen;
    for (int i = 0; i < 100 && seen.find("RING") == std::string::npos; ++i) {
      b.tick();
      seen += b.out();
      c.poll(5);
    }
    return seen;
  };
  auto busy = [&](const char* why) {
    qvel_test::Caller c;
    ASSERT_TRUE(c.connect("127.0.0.1", b.m.localPort()));
    c.setIdle([&] { b.tick(); });
    EXPECT_TRUE(c.expect("BUSY\r\n")) << why << c.transcript();
    EXPECT_TRUE(c.expectClose()) << why;
  };

  // S0=0: he rings unanswered; the DTR drop tells him so instead of
  // dropping a connection that only rang.
  qvel_test::Caller ringing;
  EXPECT_NE(std::string::npos, ring(ringing).find("RING"));
  b.m.setDtr(false);
  EXPECT_TRUE(ringing.expect("BUSY\r\n")) << ringing.transcript();
  EXPECT_TRUE(ringing.expectClose());

  // DTR back: busy until the first command, or a while without one.
  b.m.setDtr(true);
  busy("DTR just raised");
  b.t += 1500;
  busy("still no command");
  b.out();
  const std::string setUp = "ATV0S0=1&D3\r";   // echoed: the reset put E1 back
  EXPECT_EQ(setUp + "0\r", b.at(setUp));
  qvel_test::Caller answered;
  EXPECT_NE(std::string::npos, ring(answered).find("10\r"));   // CONNECT 2400, at once
  EXPECT_TRUE(b.m.dcd());

  // &D3: the drop resets the modem. Ready again after the while, it
  // rings but never answers: S0 is 0 until the board sends its set-up.
  b.m.setDtr(false);
  EXPECT_TRUE(answered.expectClose());
  b.m.setDtr(true);
  b.t += 2001;
  qvel_test::Caller afterReset;
  std::string seen = ring(afterReset);
  EXPECT_NE(std::string::npos, seen.find("RING")) << seen;
  EXPECT_EQ(std::string::npos, seen.find("CONNECT")) << seen;
  EXPECT_EQ(0, b.m.reg(0));
  EXPECT_FALSE(b.m.dcd());
}

TEST(ModemRingTest, AnswerByCommandAndEscape) {
  Bench b;
  ASSERT_TRUE(b.m.start());
  b.at("ATE0\r");
  qvel_test::Caller caller;
  ASSERT_TRUE(caller.connect("127.0.0.1", b.m.localPort()));
  caller.setIdle([&] { b.tick(); });
  for (int i = 0; i < 100 && b.out().find("RING") == std::string::npos; ++i) {
    b.tick();
    caller.poll(5);
  }
  EXPECT_EQ("\r\nCONNECT 2400\r\n", b.at("ATA\r"));
  EXPECT_TRUE(b.m.dcd());
  b.tick();
  caller.poll(20);
  b.tick();

  // "+++" right after other data is data.
  b.at("ab+++");
  b.t += 2000;
  b.tick();
  EXPECT_TRUE(b.m.online());
  EXPECT_TRUE(caller.expect("ab+++"));
  // With a second of silence before and after it, it is the escape.
  b.t += 1000;
  EXPECT_EQ("", b.at("+++"));
  b.t += 500;
  EXPECT_EQ("", b.at(""));
  b.t += 600;
  EXPECT_EQ("\r\nOK\r\n", b.at(""));
  EXPECT_FALSE(b.m.online());
  EXPECT_TRUE(b.m.dcd());   // still in the call
  EXPECT_EQ("\r\nOK\r\n", b.at("ATS0?\r").substr(7));
  EXPECT_EQ("\r\nCONNECT 2400\r\n", b.at("ATO\r"));
  b.at("back");
  EXPECT_TRUE(caller.expect("back"));
  // A fourth plus cancels it.
  b.t += 1100;
  b.at("+++");
  b.t += 100;
  b.at("+");
  b.t += 1100;
  EXPECT_EQ("", b.at(""));
  EXPECT_TRUE(b.m.online());
  EXPECT_EQ("\r\nOK\r\n", [&] { b.t += 1100; b.at("+++"); b.t += 1100; return b.at(""); }());
  EXPECT_EQ("\r\nOK\r\n", b.at("ATH0\r"));
  EXPECT_FALSE(b.m.dcd());
  EXPECT_TRUE(caller.expectClose());
}

TEST(ModemDialTest, PhoneBookBusyAndNoCarrier) {
  // The far end is another built-in modem set to answer at once.
  Bench far;
  ASSERT_TRUE(far.m.start());
  far.at("ATE0S0=1\r");
  std::vector<platform::DialEntry> book = {
      {"5551234", "127.0.0.1", far.m.localPort()},
      {"5550000", "127.0.0.1", closedPort()},
  };
  Bench b(loopback(), book);
  b.at("ATE0X4\r");
  EXPECT_EQ("\r\nNO CARRIER\r\n", b.at("ATDT 555-9999\r"));
  std::string got = b.at("ATDT5550000\r");
  for (int i = 0; i < 100 && got.empty(); ++i) {
    ::usleep(2000);
    b.tick();
    got += b.out();
  }
  EXPECT_EQ("\r\nBUSY\r\n", got);
  b.at("ATX0\r");
  got = b.at("ATD5550000\r");
  for (int i = 0; i < 100 && got.empty(); ++i) {
    ::usleep(2000);
    b.tick();
    got += b.out();
  }
  EXPECT_EQ("\r\nNO CARRIER\r\n", got);   // X0 knows no BUSY
  b.at("ATX4\r");

  // The far modem is off hook: it takes the connection only to say BUSY,
  // and that is what the dialler reports, not a CONNECT.
  far.at("ATH1\r");
  got = b.at("ATD5551234\r");
  for (int i = 0; i < 500 && got.empty(); ++i) {
    ::usleep(2000);
    far.tick();
    b.tick();
    got += b.out();
  }
  EXPECT_EQ("\r\nBUSY\r\n", got);
  EXPECT_FALSE(b.m.dcd());
  far.at("ATH0\r");

  got = b.at("ATDT(555) 1234\r");
  std::string farSeen;
  for (int i = 0; i < 500 && got.find("CONNECT") == std::string::npos; ++i) {
    ::usleep(2000);
    far.tick();
    farSeen += far.out();
    b.tick();
    got += b.out();
  }
  EXPECT_EQ("\r\nCONNECT 2400\r\n", got);
  EXPECT_TRUE(b.m.dcd());
  b.at("hello");
  for (int i = 0; i < 500 && farSeen.find("hello") == std::string::npos; ++i) {
    ::usleep(2000);
    b.tick();
    far.tick();
    farSeen += far.out();
  }
  EXPECT_NE(std::string::npos, farSeen.find("CONNECT 2400\r\n"));
  EXPECT_NE(std::string::npos, farSeen.find("hello"));
}

// A loopback socket that listens with the given queue and never accepts;
// its address is put in a.
int silentListener(int backlog, sockaddr_in& a) {
  int lfd = ::socket(AF_INET, SOCK_STREAM, 0);
  a = sockaddr_in{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(0, ::bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a));
  EXPECT_EQ(0, ::listen(lfd, backlog));
  socklen_t len = sizeof a;
  ::getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
  return lfd;
}

// A far end that takes the connection and waits to be spoken to has
// answered once it has been silent for a while.
TEST(ModemDialTest, SilentFarEndIsConnectedAfterAWhile) {
  sockaddr_in a;
  int lfd = silentListener(1, a);
  Bench b(loopback(false), {{"1", "127.0.0.1", ntohs(a.sin_port)}});
  b.at("ATE0\r");
  EXPECT_EQ("", b.at("ATD1\r"));
  for (int i = 0; i < 50; ++i) {
    ::usleep(2000);
    EXPECT_EQ("", b.at("")) << i;   // connected, but not heard yet
  }
  b.t += 2000;
  EXPECT_EQ("\r\nCONNECT 2400\r\n", b.at(""));
  EXPECT_TRUE(b.m.dcd());
  ::close(lfd);
}

// A far end whose listen queue is full never completes the connection.
TEST(ModemDialTest, NoAnswerAndGivingUp) {
  sockaddr_in a;
  int lfd = silentListener(0, a);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    int f = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(f);
  }
  ::usleep(20000);
  Bench b(loopback(), {{"1", "127.0.0.1", ntohs(a.sin_port)}});
  b.at("ATE0S7=5\r");
  EXPECT_EQ("", b.at("ATD1\r"));
  b.t += 4000;
  EXPECT_EQ("", b.at(""));
  b.t += 1500;
  EXPECT_EQ("\r\nNO ANSWER\r\n", b.at(""));
  EXPECT_FALSE(b.m.dcd());
  EXPECT_EQ("", b.at("ATD1\r"));
  EXPECT_EQ("\r\nNO CARRIER\r\n", b.at("x"));   // a key while dialling gives up
  EXPECT_EQ("\r\nOK\r\n", b.at("AT\r"));
  for (int f : fillers) ::close(f);
  ::close(lfd);
}

}  // namespace
