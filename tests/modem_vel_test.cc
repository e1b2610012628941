// MODEM.VEL: the backend of each port and the phone book.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/system.h"
#include "platform/hayes_modem.h"
#include "platform/modem_vel.h"
#include "platform/serial_port.h"
#include "scratch_dir.h"
#include "terminal/modem.h"

namespace {

using platform::Listener;
using platform::PortSetting;

// The text reaches the parser through an in-memory stream opened for reading, so the const_cast
// leads to no write. The sink captures a local string by reference and has to be taken off before
// the function returns.
platform::ModemSettings parse(const std::string& text, std::string* console = nullptr) {
  std::string seen;
  core::setConsoleSink([&](std::string_view s) { seen += s; });
  std::FILE* f = ::fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  platform::ModemSettings s = platform::parseModemVel(f);
  std::fclose(f);
  core::setConsoleSink(nullptr);
  if (console) *console = seen;
  return s;
}

TEST(ModemVelTest, PortsAndDialLines) {
  std::string console;
  auto s = parse(
      "Lines without # are notes.\n"
      "#COM1 TCP 0.0.0.0 2323 TELNET 9600   ; the built-in modem\n"
      "#com2 tty /dev/ttyUSB0\r\n"
      "#COM3 TCP ::1 4000 RAW\n"
      "#COM4 TCP localhost 23 ; rate defaults\n"
      "#DIAL 555-1234 127.0.0.1 2324\n"
      "#DIAL \"1 (800) 555 0000\" node.example 23\n",
      &console);
  EXPECT_EQ("", console);
  EXPECT_EQ(PortSetting::TCP, s.com[1].kind);
  ASSERT_EQ(1u, s.com[1].listeners.size());
  EXPECT_EQ("0.0.0.0", s.com[1].listeners[0].host);
  EXPECT_EQ(2323, s.com[1].listeners[0].port);
  EXPECT_EQ(Listener::TELNET, s.com[1].listeners[0].kind);
  EXPECT_EQ(9600u, s.com[1].rate);
  EXPECT_EQ(PortSetting::TTY, s.com[2].kind);
  EXPECT_EQ("/dev/ttyUSB0", s.com[2].device);
  EXPECT_EQ(Listener::RAW, s.com[3].listeners.at(0).kind);
  EXPECT_EQ(2400u, s.com[3].rate);
  EXPECT_EQ(Listener::TELNET, s.com[4].listeners.at(0).kind);
  EXPECT_EQ(2400u, s.com[4].rate);
  ASSERT_EQ(2u, s.dials.size());
  EXPECT_EQ("5551234", s.dials[0].number);
  EXPECT_EQ(2324, s.dials[0].port);
  EXPECT_EQ("18005550000", s.dials[1].number);
  EXPECT_EQ("node.example", s.dials[1].host);
}

TEST(ModemVelTest, BadLinesAreReportedAndSkipped) {
  struct { const char* line; const char* warning; } cases[] = {
      {"#COM5 TCP 127.0.0.1 2323", "(1) Warning: Unknown variable"},
      {"#COM1 TCP 127.0.0.1 70000", "(1) Warning: bad port line"},
      {"#COM1 TCP 127.0.0.1", "(1) Warning: bad port line"},
      {"#COM1 SERIAL /dev/ttyS0", "(1) Warning: bad port line"},
      {"#COM1 TTY", "(1) Warning: bad port line"},
      {"#DIAL 5551234 127.0.0.1", "(1) Warning: bad #DIAL line"},
      {"#DIAL --- 127.0.0.1 23", "(1) Warning: bad #DIAL line"},
      {"#DIAL 1 127.0.0.1 2x3", "(1) Warning: bad #DIAL line"},
  };
  for (const auto& c : cases) {
    std::string console;
    auto s = parse(std::string(c.line) + "\n", &console);
    EXPECT_NE(std::string::npos, console.find(std::string("MODEM.VEL ") + c.warning))
        << c.line << " -> " << console;
    EXPECT_EQ(PortSetting::NONE, s.com[1].kind) << c.line;
    EXPECT_TRUE(s.dials.empty()) << c.line;
  }
}

// Several lines of one port are several ways onto its one modem, in file
// order; the port's rate is the first one given. What cannot be another
// way onto it is reported and leaves the lines before it as they were.
TEST(ModemVelTest, SeveralListenersFeedOnePort) {
  std::string console;
  auto s = parse(
      "#COM1 TCP 127.0.0.1 2323 TELNET\n"
      "#COM1 SSH 127.0.0.1 2222 9600\n"
      "#COM1 TCP ::1 2323 RAW 1200\n"         // (3) another rate: reported, 9600 kept
      "#COM1 ssh 127.0.0.1 2222\n"            // (4) the same place twice
      "#COM1 WEB 127.0.0.1 8023\n"            // (5) not served yet
      "#COM1 SSH 127.0.0.1\n"                 // (6) no port
      "#COM2 SSH 0.0.0.0 22 RAW\n"            // (7) RAW is no rate
      "#COM3 TTY /dev/ttyS0\n"
      "#COM3 SSH 127.0.0.1 2200\n"            // (9) beside a TTY: it replaces it, reported
      "#COM4 SSH 127.0.0.1 2201\n",
      &console);
  ASSERT_EQ(PortSetting::TCP, s.com[1].kind);
  ASSERT_EQ(3u, s.com[1].listeners.size()) << console;
  const Listener& a = s.com[1].listeners[0];
  const Listener& b = s.com[1].listeners[1];
  const Listener& c = s.com[1].listeners[2];
  EXPECT_EQ(Listener::TELNET, a.kind);
  EXPECT_EQ(Listener::SSH, b.kind);
  EXPECT_EQ("127.0.0.1", b.host);
  EXPECT_EQ(2222, b.port);
  EXPECT_EQ(Listener::RAW, c.kind);
  EXPECT_EQ("::1", c.host);
  EXPECT_EQ(9600u, s.com[1].rate);
  for (const char* w : {"(3) Warning: line rate 1200 differs from the port's, 9600 kept",
                        "(4) Warning: listener multiply defined!",
                        "(5) Warning: WEB callers are not served yet, line skipped",
                        "(6) Warning: bad port line", "(7) Warning: line rate RAW unknown",
                        "(9) Warning: port multiply defined!"}) {
    EXPECT_NE(std::string::npos, console.find(std::string("MODEM.VEL ") + w)) << w << "\n" << console;
  }
  ASSERT_EQ(PortSetting::TCP, s.com[2].kind);
  EXPECT_EQ(2400u, s.com[2].rate);
  ASSERT_EQ(PortSetting::TCP, s.com[3].kind);
  ASSERT_EQ(1u, s.com[3].listeners.size());
  EXPECT_EQ(Listener::SSH, s.com[3].listeners[0].kind);
  // A port reached by SSH alone is a built-in modem too.
  ASSERT_EQ(PortSetting::TCP, s.com[4].kind);
  EXPECT_EQ(2201, s.com[4].listeners.at(0).port);
}

// Every rate the file takes is one the board connects at, by the modem's
// numeric code (#DUMB_MODEM 0) or its verbal CONNECT (#DUMB_MODEM 3); any
// other is reported, naming the rate, and 2400 is taken.
TEST(ModemVelTest, EveryRateTakenConnectsAtThatRate) {
  struct Case {
    const char* rate;
    bool numeric;
    uint32_t want;
    const char* warning;   // nullptr: none
  } cases[] = {
      {"300", true, 300, nullptr},
      {"1200", true, 1200, nullptr},
      {"2400", true, 2400, nullptr},
      {"9600", true, 9600, nullptr},
      {"4800", true, 2400, "line rate 4800 has no numeric result"},
      {"19200", true, 2400, "line rate 19200 has no numeric result"},
      {"38400", true, 2400, "line rate 38400 has no numeric result the board reads with "
                            "#DUMB_MODEM 0 (300, 1200, 2400 or 9600), 2400 taken"},
      {"300", false, 300, nullptr},
      {"4800", false, 4800, nullptr},
      {"19200", false, 19200, nullptr},
      {"38400", false, 38400, nullptr},
      {"1234", false, 2400, "line rate 1234 unknown"},
      {"57600", true, 2400, "line rate 57600 unknown"},
      {"fast", false, 2400, "line rate fast unknown"},
  };
  for (const Case& c : cases) {
    std::string console;
    std::string text = std::string("#COM1 TCP 127.0.0.1 2323 TELNET ") + c.rate + "\n";
    std::FILE* f = ::fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    core::setConsoleSink([&](std::string_view t) { console += t; });
    platform::ModemSettings s = platform::parseModemVel(f, c.numeric);
    core::setConsoleSink(nullptr);
    std::fclose(f);
    EXPECT_EQ(c.want, s.com[1].rate) << c.rate << " numeric " << c.numeric;
    if (c.warning) {
      EXPECT_NE(std::string::npos, console.find(std::string("MODEM.VEL (1) Warning: ") + c.warning))
          << c.rate << " -> " << console;
    } else {
      EXPECT_EQ("", console) << c.rate;
    }
    if (c.warning) continue;
    // What the built-in modem answers at this rate connects the board there.
    std::string code = platform::resultText(platform::connectCode(c.want));
    if (c.numeric) {
      terminal::ResultAction a = terminal::numericResult(std::to_string(platform::connectCode(c.want)));
      ASSERT_EQ(terminal::RESULT_CONNECT, a.kind) << c.rate;
      EXPECT_EQ(int32_t(c.want), terminal::rateOf(a.baudIndex)) << c.rate;
    } else {
      terminal::VerbalScanner scan;
      int found = -1;
      for (char b : code + "\r") {
        if (found < 0) found = scan.feed(uint8_t(b));
      }
      EXPECT_EQ(int32_t(c.want), terminal::rateOf(found)) << c.rate << " " << code;
    }
  }
}

TEST(ModemVelTest, MissingFileMeansTheBuiltInModemOnCom1) {
  ScratchDir dir;
  core::resetState();
  core::state().startDir = dir.path();
  auto s = platform::readModemVel();
  EXPECT_EQ(PortSetting::TCP, s.com[1].kind);
  ASSERT_EQ(1u, s.com[1].listeners.size());
  EXPECT_EQ("127.0.0.1", s.com[1].listeners[0].host);
  EXPECT_EQ(2323, s.com[1].listeners[0].port);
  EXPECT_EQ(Listener::TELNET, s.com[1].listeners[0].kind);
  EXPECT_EQ(2400u, s.com[1].rate);
  EXPECT_EQ(PortSetting::NONE, s.com[2].kind);

  // An existing file without a COM1 line leaves COM1 empty: openPort
  // then finds no device, as for a missing UART.
  dir.write("MODEM.VEL", "#COM2 TTY /nonexistent/tty\n");
  platform::resetSerialState();
  EXPECT_EQ(2, platform::openPort(1));
  EXPECT_EQ(2, platform::openPort(2));   // the device cannot be opened
  core::resetState();
}

// A port that cannot be had says which it is and the system's reason; the
// next open tries the device again, without reading MODEM.VEL anew.
TEST(ModemVelTest, OpenFailuresNameTheDeviceAndTheReason) {
  ScratchDir dir;
  core::resetState();
  core::state().startDir = dir.path();
  int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, ::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a));
  ASSERT_EQ(0, ::listen(holder, 1));
  socklen_t len = sizeof a;
  ::getsockname(holder, reinterpret_cast<sockaddr*>(&a), &len);
  std::string taken = std::to_string(ntohs(a.sin_port));
  dir.write("plain.txt", "not a terminal\n");
  dir.write("MODEM.VEL", "#COM1 TCP 127.0.0.1 " + taken + "\n"
                         "#COM2 TTY /nonexistent/tty\n"
                         "#COM3 TTY " + (dir / "plain.txt") + "\n"
                         "#COM4 TCP 192.0.2.1 2323\n");
  struct Case {
    int port;
    std::string error;
  } cases[] = {
      {1, "COM1 TCP 127.0.0.1 port " + taken + ": Address already in use"},
      {2, "COM2 TTY /nonexistent/tty: No such file or directory"},
      {3, "COM3 TTY " + (dir / "plain.txt") + ": Inappropriate ioctl for device"},
      {4, "COM4 TCP 192.0.2.1 port 2323: Cannot assign requested address"},
      {7, "port 7: no such port (COM1 to COM4)"},
  };
  platform::resetSerialState();
  for (const Case& c : cases) {
    EXPECT_NE(0, platform::openPort(c.port)) << c.port;
    EXPECT_EQ(c.error, platform::portOpenError()) << c.port;
  }
  // The other program lets go: the same backend opens at the next try.
  dir.write("MODEM.VEL", "#COM1 TTY /nonexistent/tty\n");
  ::close(holder);
  EXPECT_EQ(0, platform::openPort(1));
  EXPECT_EQ("", platform::portOpenError());
  platform::resetSerialState();
  core::resetState();
}

}  // namespace
