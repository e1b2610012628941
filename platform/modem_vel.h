// MODEM.VEL: which device stands behind each of COM1 to COM4, and the
// phone book of the built-in modem. Same syntax as the other .VEL files
// (only lines that begin with '#' count, split with splitArgs); an argument
// that begins with ';' starts a comment.
//
//   #COM1 TCP 127.0.0.1 2323 TELNET 2400   built-in modem on TCP, its line rate
//   #COM1 SSH 127.0.0.1 2222               the same modem, also reached by SSH
//   #COM2 TTY /dev/ttyUSB0                 a real serial port
//   #DIAL 5551234 127.0.0.1 2324           number -> host and port for ATD
//
// A missing file means "#COM1 TCP 127.0.0.1 2323 TELNET 2400". Lines of
// TCP and SSH kind for one port add listeners to its modem; the same
// address and port twice, or a TTY beside them, is reported.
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

// One way onto a built-in modem's line. A port may have several: every
// one of them feeds the same modem, so whoever comes first has the line.
struct Listener {
  // WEB is read from the file but not served yet: its line is reported.
  enum Kind : uint8_t { TELNET, RAW, SSH, WEB } kind = TELNET;
  std::string host;      // address to listen on
  uint16_t port = 0;     // port to listen on (0: any free one, for tests)
};

struct PortSetting {
  enum Kind : uint8_t { NONE, TCP, TTY } kind = NONE;
  // TCP (the built-in modem): where callers reach it, in file order.
  std::vector<Listener> listeners;
  uint32_t rate = kDefaultLineRate;  // TCP: the rate CONNECT reports
  bool rateGiven = false;            // TCP: a line named the rate
  std::string device;    // TTY: the device path
};

// The kind's word in MODEM.VEL: "TELNET", "RAW", "SSH", "WEB".
const char* listenerWord(Listener::Kind kind);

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
