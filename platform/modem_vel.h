// MODEM.VEL: which device stands behind each of COM1 to COM4, and the
// phone book of the built-in modem. Same syntax as the other .VEL files
// (only lines that begin with '#' count, split with splitArgs); an argument
// that begins with ';' starts a comment.
//
//   #COM1 TCP 127.0.0.1 2323 TELNET 2400   built-in modem on TCP, its line rate
//   #COM2 TTY /dev/ttyUSB0                 a real serial port
//   #DIAL 5551234 127.0.0.1 2324           number -> host and port for ATD
//
// A missing file means "#COM1 TCP 127.0.0.1 2323 TELNET 2400".
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class PortBackend;

constexpr const char* kModemFile = "MODEM.VEL";
constexpr uint32_t kDefaultLineRate = 2400;

struct DialEntry {
  std::string number;   // as dialled, modifiers removed (dialDigits)
  std::string host;
  uint16_t port = 0;
};

struct PortSetting {
  enum Kind : uint8_t { NONE, TCP, TTY } kind = NONE;
  std::string host;      // TCP: address to listen on
  uint16_t port = 0;     // TCP: port to listen on
  bool telnet = true;    // TCP: TELNET (default) or RAW
  uint32_t rate = kDefaultLineRate;  // TCP: the rate CONNECT reports
  std::string device;    // TTY: the device path
};

struct ModemSettings {
  std::array<PortSetting, 5> com{};   // indexed 1 to 4
  std::vector<DialEntry> dials;
};

// The settings of a missing MODEM.VEL.
ModemSettings defaultModemSettings();
// Reads an open MODEM.VEL. A bad line is reported on the console with its
// number ("MODEM.VEL (3) Warning: ...") and skipped. With numericResults
// (the board reads numeric result codes, #DUMB_MODEM 0) a built-in modem's
// rate must be one whose CONNECT code the board knows; another is reported
// and 2400 is taken, as for a rate that is no rate at all.
ModemSettings parseModemVel(std::FILE* f, bool numericResults = false);
// MODEM.VEL of the start directory, or the defaults when there is none.
ModemSettings readModemVel();

// The digits, '*' and '#' of a dial string: what the phone book is keyed on.
std::string dialDigits(const std::string& number);

// The backend MODEM.VEL puts behind the port, or nullptr when it names none.
std::unique_ptr<PortBackend> backendFromModemVel(int port);

}  // namespace platform
