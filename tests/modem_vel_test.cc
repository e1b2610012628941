// MODEM.VEL: the backend of each port and the phone book.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/system.h"
#include "platform/modem_vel.h"
#include "platform/serial_port.h"
#include "scratch_dir.h"

namespace {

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
  // An empty console means that the note line, the trailing comments, the lower-case keywords and
  // the CR LF ending were all taken without a warning.
  EXPECT_EQ("", console);
  EXPECT_EQ(PortSetting::TCP, s.com[1].kind);
  EXPECT_EQ("0.0.0.0", s.com[1].host);
  EXPECT_EQ(2323, s.com[1].port);
  EXPECT_TRUE(s.com[1].telnet);
  EXPECT_EQ(9600u, s.com[1].rate);
  EXPECT_EQ(PortSetting::TTY, s.com[2].kind);
  EXPECT_EQ("/dev/ttyUSB0", s.com[2].device);
  EXPECT_FALSE(s.com[3].telnet);
  // COM3 and COM4 give no rate and get 2400. COM4 also names neither TELNET nor RAW, and it ends
  // up with telnet on.
  EXPECT_EQ(2400u, s.com[3].rate);
  EXPECT_TRUE(s.com[4].telnet);
  EXPECT_EQ(2400u, s.com[4].rate);
  ASSERT_EQ(2u, s.dials.size());
  // Punctuation and blanks are dropped from a dial number, so 555-1234 is kept as 5551234. Quotes
  // let a number that contains blanks count as one word.
  EXPECT_EQ("5551234", s.dials[0].number);
  EXPECT_EQ(2324, s.dials[0].port);
  EXPECT_EQ("18005550000", s.dials[1].number);
  EXPECT_EQ("node.example", s.dials[1].host);
}

TEST(ModemVelTest, BadLinesAreReportedAndSkipped) {
  // 70000 is above the highest TCP port, 65535; 2x3 has a letter among its digits; --- leaves no
  // digit once the punctuation is dropped.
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
    // A rejected line must not leave a half-filled port or dial entry behind.
    EXPECT_EQ(PortSetting::NONE, s.com[1].kind) << c.line;
    EXPECT_TRUE(s.dials.empty()) << c.line;
  }
  std::string console;
  auto s = parse("#COM1 TCP 127.0.0.1 2323 TELNET 1234\n", &console);
  // A rate that is not known gives a warning, and the rate stays at its default.
  EXPECT_NE(std::string::npos, console.find("unknown line rate"));
  EXPECT_EQ(2400u, s.com[1].rate);
}

TEST(ModemVelTest, MissingFileMeansTheBuiltInModemOnCom1) {
  ScratchDir dir;
  core::resetState();
  core::state().startDir = dir.path();
  auto s = platform::readModemVel();
  EXPECT_EQ(PortSetting::TCP, s.com[1].kind);
  EXPECT_EQ("127.0.0.1", s.com[1].host);
  EXPECT_EQ(2323, s.com[1].port);
  EXPECT_TRUE(s.com[1].telnet);
  EXPECT_EQ(2400u, s.com[1].rate);
  EXPECT_EQ(PortSetting::NONE, s.com[2].kind);

  // An existing file without a COM1 line leaves COM1 empty: openPort
  // then finds no device, as for a missing UART.
  dir.write("MODEM.VEL", "#COM2 TTY /nonexistent/tty\n");
  // openPort is given just a port number, so the file has to be in startDir and the serial state
  // reset before the first call.
  platform::resetSerialState();
  EXPECT_EQ(2, platform::openPort(1));
  EXPECT_EQ(2, platform::openPort(2));   // the device cannot be opened
  core::resetState();
}

}  // namespace
