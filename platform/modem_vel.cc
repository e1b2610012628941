// Reader of MODEM.VEL and the choice of backend for a port.
#include "platform/modem_vel.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "base/config_reader.h"
#include "base/system.h"
#include "base/text.h"
#include "platform/hayes_modem.h"
#include "platform/tty_backend.h"

namespace platform {

namespace {

bool rateKnown(long rate) {
  for (long r : {300L, 1200L, 2400L, 4800L, 9600L, 19200L, 38400L}) {
    if (r == rate) return true;
  }
  return false;
}

// The rates whose numeric CONNECT the board's result table reads (1, 5, 10,
// 13). The modem's codes for 4800, 19200 and 38400 differ from maker to
// maker, and the board never learnt them: a call at such a rate was
// answered by the modem and never connected by the board.
bool numericRate(long rate) {
  for (long r : {300L, 1200L, 2400L, 9600L}) {
    if (r == rate) return true;
  }
  return false;
}

// A TCP port number: digits only, 1 to 65535; 0 when it is not one.
uint16_t portNumber(const char* text) {
  // Five characters at most keep the value within 99999, so strtol cannot overflow and the range
  // test below settles the rest: 65536 gives 0, while 00080 passes as 80.
  if (!*text || std::strlen(text) > 5) return 0;
  for (const char* p = text; *p; ++p) {
    if (!std::isdigit(static_cast<unsigned char>(*p))) return 0;
  }
  long v = std::strtol(text, nullptr, 10);
  return v >= 1 && v <= 65535 ? uint16_t(v) : 0;
}

void warn(int lineNo, const std::string& what) {
  core::consolePrintf("%s (%d) Warning: %s", kModemFile, lineNo, what.c_str());
  core::consoleText("\n");
}

}  // namespace

const char* listenerWord(Listener::Kind kind) {
  switch (kind) {
    case Listener::TELNET: return "TELNET";
    case Listener::RAW: return "RAW";
    case Listener::SSH: return "SSH";
    case Listener::WEB: return "WEB";
  }
  return "TELNET";
}

ModemSettings defaultModemSettings() {
  ModemSettings s;
  PortSetting& c = s.com[1];
  c.kind = PortSetting::TCP;
  // Used when MODEM.VEL cannot be opened: COM1 alone gets a listener, reachable only from this
  // machine. A file that opens but defines no port yields no ports instead.
  c.listeners.push_back(Listener{Listener::TELNET, "127.0.0.1", 2323});
  return s;
}

// Drops the punctuation of a written number, so 555-1234 becomes 5551234. An empty result means
// there was nothing to dial, which the #DIAL check relies on.
std::string dialDigits(const std::string& number) {
  std::string out;
  for (char c : number) {
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '*' || c == '#') out.push_back(c);
  }
  return out;
}

// Builds the settings line by line; a line that cannot be used is warned about and skipped, and
// reading goes on. Order matters, since later lines see what earlier ones left in the port's
// entry.
ModemSettings parseModemVel(std::FILE* f, bool numericResults) {
  ModemSettings s;
  char line[core::kVelLineBytes + 1];
  char* args[core::kMaxArgs];
  for (int lineNo = 1; core::readVelLine(f, line); ++lineNo) {
    // Only a # in the first column makes a setting; other lines are passed over without a warning.
    if (line[0] != '#') continue;
    int argc = core::splitArgs(args, line);
    for (int i = 0; i < argc; ++i) {
      // A semicolon starts a comment only at the beginning of a word: in "#COM1 TCP host 23 ;old"
      // four words remain, but "a;b" stays whole.
      if (args[i][0] == ';') {
        argc = i;
        break;
      }
    }
    if (argc == 0) continue;
    const char* key = args[0];
    if (core::sameWord(key, "#DIAL")) {
      if (argc < 4 || dialDigits(args[1]).empty() || !portNumber(args[3])) {
        warn(lineNo, "bad #DIAL line");
        continue;
      }
      s.dials.push_back(DialEntry{dialDigits(args[1]), args[2], portNumber(args[3])});
      continue;
    }
    int n = 0;
    // The port number itself is the index into s.com, so #COM1 fills com[1].
    for (int k = 1; k <= 4; ++k) {
      char name[6] = {'#', 'C', 'O', 'M', char('0' + k), 0};
      if (core::sameWord(key, name)) n = k;
    }
    if (n == 0) {
      warn(lineNo, "Unknown variable");
      continue;
    }
    PortSetting& have = s.com[size_t(n)];
    if (argc >= 3 && core::sameWord(args[1], "TTY")) {
      if (have.kind != PortSetting::NONE) warn(lineNo, "port multiply defined!");
      // The last TTY line wins: the reset also discards listeners and a rate collected from
      // earlier TCP or SSH lines.
      have = PortSetting{};
      have.kind = PortSetting::TTY;
      have.device = args[2];
      continue;
    }
    // A port keyword alone on its line has no kind to compare.
    const bool tcp = argc >= 2 && core::sameWord(args[1], "TCP");
    const bool ssh = argc >= 2 && core::sameWord(args[1], "SSH");
    const bool web = argc >= 2 && core::sameWord(args[1], "WEB");
    if (!(tcp || ssh || web) || argc < 4 || !portNumber(args[3])) {
      warn(lineNo, "bad port line");
      continue;
    }
    Listener l;
    l.kind = ssh ? Listener::SSH : web ? Listener::WEB : Listener::TELNET;
    l.host = args[2];
    l.port = portNumber(args[3]);
    int i = 4;
    // The protocol word is optional and belongs to TCP alone. Stepping i past it leaves the rate
    // as the next word; after SSH or WEB the word behind the port is taken as the rate directly.
    if (tcp && i < argc && core::sameWord(args[i], "RAW")) {
      l.kind = Listener::RAW;
      ++i;
    } else if (tcp && i < argc && core::sameWord(args[i], "TELNET")) {
      ++i;
    }
    // Zero means that this line gave no usable rate, whether it was absent or refused below.
    uint32_t rate = 0;
    if (i < argc) {
      long r = core::decimalValue(args[i]);
      std::string named = "line rate " + std::string(args[i]);
      if (!rateKnown(r)) {
        warn(lineNo, named + " unknown (300, 1200, 2400, 4800, 9600, 19200 or 38400), 2400 taken");
      } else if (numericResults && !numericRate(r)) {
        warn(lineNo, named + " has no numeric result the board reads with #DUMB_MODEM 0 "
                     "(300, 1200, 2400 or 9600), 2400 taken");
      } else {
        rate = uint32_t(r);
      }
    }
    // Skipped before the port's entry is touched, so a WEB line cannot displace a TTY or add a
    // listener.
    if (web) {
      warn(lineNo, "WEB callers are not served yet, line skipped");
      continue;
    }
    if (have.kind == PortSetting::TTY) {
      warn(lineNo, "port multiply defined!");
      // Back to NONE, so that the rate choice below treats this line as the port's first.
      have = PortSetting{};
    }
    bool twice = false;
    for (const Listener& o : have.listeners) {
      // The protocol is not compared: a TELNET and a RAW listener on the same host and port count
      // as duplicates, and the first stays.
      if (o.port == l.port && core::sameWord(o.host.c_str(), l.host.c_str())) twice = true;
    }
    if (twice) {
      warn(lineNo, "listener multiply defined!");
      continue;
    }
    // One modem, one rate: the first line that names one sets it.
    if (have.kind == PortSetting::NONE || (rate != 0 && !have.rateGiven)) {
      // With three lines giving no rate, 9600 and 1200, the port first takes the default with
      // rateGiven false, then 9600, and the third line only draws the warning below.
      have.rate = rate != 0 ? rate : kDefaultLineRate;
      have.rateGiven = rate != 0;
    } else if (rate != 0 && rate != have.rate) {
      warn(lineNo, "line rate " + std::to_string(rate) + " differs from the port's, " +
                   std::to_string(have.rate) + " kept");
    }
    have.kind = PortSetting::TCP;
    have.listeners.push_back(l);
  }
  return s;
}

ModemSettings readModemVel() {
  std::string path = core::state().startDir.empty()
                         ? std::string(kModemFile)
                         : core::state().startDir + "/" + kModemFile;
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return defaultModemSettings();
  // With dumbModem at 0 the parser also refuses rates outside the numeric table.
  ModemSettings s = parseModemVel(f, core::cfg().dumbModem == 0);
  std::fclose(f);
  return s;
}

// Reads the file afresh on each call with a valid port and returns a backend the caller owns and
// has yet to start. Null means a port outside 1 to 4 or one without a setting.
std::unique_ptr<PortBackend> backendFromModemVel(int port) {
  if (port < 1 || port > 4) return nullptr;
  ModemSettings s = readModemVel();
  const PortSetting& p = s.com[size_t(port)];
  switch (p.kind) {
    case PortSetting::TTY: return std::make_unique<TtyBackend>(p.device);
    case PortSetting::TCP: return std::make_unique<HayesModem>(p, s.dials);
    case PortSetting::NONE: break;
  }
  return nullptr;
}

}  // namespace platform
