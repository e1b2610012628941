// Telnet negotiation and stream coding for the built-in modem.
#include "platform/telnet.h"

#include <cstring>

#include "platform/byte_scan.h"

namespace platform {

namespace {
void command(std::string& out, uint8_t verb, uint8_t opt) {
  out.push_back(char(tn::IAC));
  out.push_back(char(verb));
  out.push_back(char(opt));
}
}  // namespace

void Telnet::reset() {
  opts_ = {};
  rx_ = DATA;
  crOpen_ = false;
  verb_ = 0;
  sb_.clear();
  sbLast_.clear();
  heard_ = ttypeDone_ = envDone_ = false;
  ttype_.clear();
  lcAll_.clear();
  lcCtype_.clear();
  lang_.clear();
}

bool Telnet::weWill(uint8_t opt) {
  return opt == tn::ECHO || opt == tn::SGA || opt == tn::BINARY;
}

bool Telnet::heMay(uint8_t opt) {
  return opt == tn::SGA || opt == tn::BINARY || opt == tn::TTYPE || opt == tn::NEW_ENVIRON;
}

namespace {
constexpr uint8_t kIs = 0, kSend = 1, kInfo = 2;
constexpr uint8_t kVar = 0, kValue = 1, kEsc = 2, kUserVar = 3;
}  // namespace

void Telnet::start(std::string& toNet, bool answering) {
  if (!active_) return;
  if (!answering) {
    // Our own call out: nobody on our side reads what the far end is.
    ttypeDone_ = envDone_ = true;
  }
  // A client started with an explicit port waits to be asked: ECHO and SGA
  // together put it into character mode, BINARY carries every byte.
  askUs(tn::ECHO, toNet);
  askUs(tn::SGA, toNet);
  askHim(tn::SGA, toNet);
  askUs(tn::BINARY, toNet);
  askHim(tn::BINARY, toNet);
  if (answering) {
    askHim(tn::TTYPE, toNet);
    askHim(tn::NEW_ENVIRON, toNet);
  }
}

bool Telnet::clientOwesAnswer() const {
  if (!active_ || !heard_) return false;
  auto owes = [&](uint8_t opt, bool done) {
    const Q him = opts_[opt].him;
    return !done && (him == WANTYES || him == YES);
  };
  return owes(tn::TTYPE, ttypeDone_) || owes(tn::NEW_ENVIRON, envDone_);
}

// Once he agrees to tell, the question itself.
void Telnet::askWhatClient(uint8_t opt, std::string& toNet) {
  if (opt == tn::TTYPE && !ttypeDone_) {
    toNet += std::string{char(tn::IAC), char(tn::SB), char(tn::TTYPE), char(kSend), char(tn::IAC),
                         char(tn::SE)};
  } else if (opt == tn::NEW_ENVIRON && !envDone_) {
    toNet += std::string{char(tn::IAC), char(tn::SB), char(tn::NEW_ENVIRON), char(kSend)};
    // Clients file the locale under either kind of name.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      toNet += char(kUserVar);
      toNet += name;
      toNet += char(kVar);
      toNet += name;
    }
    toNet += std::string{char(tn::IAC), char(tn::SE)};
  }
}

namespace {
// Printable ASCII only, and not too much of it: a client's words are shown
// nowhere but are compared, and a peer may send anything.
std::string word(const std::string& s) {
  std::string out;
  for (char ch : s) {
    if (out.size() >= Telnet::kMaxWord) break;
    if (ch > ' ' && ch < 0x7F) out += ch;
  }
  return out;
}
}  // namespace

void Telnet::onSubneg(const std::string& sb) {
  if (sb.size() < 2) return;
  const uint8_t opt = uint8_t(sb[0]), verb = uint8_t(sb[1]);
  if (opt == tn::TTYPE && verb == kIs && !ttypeDone_) {
    ttype_ = word(sb.substr(2));
    ttypeDone_ = true;
  } else if (opt == tn::NEW_ENVIRON && (verb == kIs || verb == kInfo)) {
    readEnvironment(sb);
    if (verb == kIs) envDone_ = true;
  }
}

// VAR or USERVAR, a name, then VALUE and its value (none: not defined);
// ESC makes the next byte plain.
void Telnet::readEnvironment(const std::string& sb) {
  std::string name, value;
  bool inValue = false, haveName = false;
  auto finish = [&] {
    if (haveName && inValue) {
      std::string v = word(value);
      if (name == "LC_ALL") lcAll_ = v;
      else if (name == "LC_CTYPE") lcCtype_ = v;
      else if (name == "LANG") lang_ = v;
    }
    name.clear();
    value.clear();
    inValue = haveName = false;
  };
  for (size_t i = 2; i < sb.size(); ++i) {
    uint8_t c = uint8_t(sb[i]);
    if (c == kVar || c == kUserVar) {
      finish();
      haveName = true;
    } else if (c == kValue) {
      inValue = true;
    } else {
      if (c == kEsc && i + 1 < sb.size()) c = uint8_t(sb[++i]);
      std::string& to = inValue ? value : name;
      if (to.size() < 64) to += char(c);
    }
  }
  finish();
}

void Telnet::askHim(uint8_t opt, std::string& toNet) {
  Opt& o = opts_[opt];
  switch (o.him) {
    case NO: o.him = WANTYES; command(toNet, tn::DO, opt); break;
    case WANTNO: o.himOpposite = true; break;
    case WANTYES: o.himOpposite = false; break;
    case YES: break;
  }
}

void Telnet::askUs(uint8_t opt, std::string& toNet) {
  Opt& o = opts_[opt];
  switch (o.us) {
    case NO: o.us = WANTYES; command(toNet, tn::WILL, opt); break;
    case WANTNO: o.usOpposite = true; break;
    case WANTYES: o.usOpposite = false; break;
    case YES: break;
  }
}

void Telnet::onWill(uint8_t opt, std::string& toNet) {
  Opt& o = opts_[opt];
  switch (o.him) {
    case NO:
      if (heMay(opt)) {
        o.him = YES;
        command(toNet, tn::DO, opt);
        askWhatClient(opt, toNet);
      } else {
        command(toNet, tn::DONT, opt);
      }
      break;
    case YES: break;
    case WANTNO:
      // A WILL answering our DONT is the peer's error; take it as refused.
      if (o.himOpposite) { o.him = YES; o.himOpposite = false; } else { o.him = NO; }
      break;
    case WANTYES:
      if (o.himOpposite) {
        o.him = WANTNO;
        o.himOpposite = false;
        command(toNet, tn::DONT, opt);
      } else {
        o.him = YES;
        askWhatClient(opt, toNet);
      }
      break;
  }
}

void Telnet::onWont(uint8_t opt, std::string& toNet) {
  Opt& o = opts_[opt];
  switch (o.him) {
    case NO: break;
    case YES: o.him = NO; command(toNet, tn::DONT, opt); break;
    case WANTNO:
      if (o.himOpposite) {
        o.him = WANTYES;
        o.himOpposite = false;
        command(toNet, tn::DO, opt);
      } else {
        o.him = NO;
      }
      break;
    case WANTYES: o.him = NO; o.himOpposite = false; break;
  }
}

void Telnet::onDo(uint8_t opt, std::string& toNet) {
  Opt& o = opts_[opt];
  switch (o.us) {
    case NO:
      if (weWill(opt)) {
        o.us = YES;
        command(toNet, tn::WILL, opt);
      } else {
        command(toNet, tn::WONT, opt);
      }
      break;
    case YES: break;
    case WANTNO:
      if (o.usOpposite) { o.us = YES; o.usOpposite = false; } else { o.us = NO; }
      break;
    case WANTYES:
      if (o.usOpposite) {
        o.us = WANTNO;
        o.usOpposite = false;
        command(toNet, tn::WONT, opt);
      } else {
        o.us = YES;
      }
      break;
  }
}

void Telnet::onDont(uint8_t opt, std::string& toNet) {
  Opt& o = opts_[opt];
  switch (o.us) {
    case NO: break;
    case YES: o.us = NO; command(toNet, tn::WONT, opt); break;
    case WANTNO:
      if (o.usOpposite) {
        o.us = WANTYES;
        o.usOpposite = false;
        command(toNet, tn::WILL, opt);
      } else {
        o.us = NO;
      }
      break;
    case WANTYES: o.us = NO; o.usOpposite = false; break;
  }
}

void Telnet::receive(const uint8_t* p, size_t n, std::string& data, std::string& toNet) {
  if (!active_) {
    data.append(reinterpret_cast<const char*>(p), n);
    return;
  }
  // In BINARY from the peer a CR is just a byte; otherwise CR NUL and CR LF
  // both stand for the one CR the board reads as the end of a line.
  const bool binary = opts_[tn::BINARY].him == YES;
  for (size_t i = 0; i < n; ++i) {
    uint8_t c = p[i];
    switch (rx_) {
      case CR:
        rx_ = DATA;
        if (c == 0 || c == '\n') break;
        [[fallthrough]];
      case DATA:
        if (c == tn::IAC) {
          rx_ = IAC_SEEN;
        } else {
          data.push_back(char(c));
          if (c == '\r' && !binary) rx_ = CR;
        }
        break;
      case IAC_SEEN:
        if (c == tn::IAC) {
          data.push_back(char(0xFF));
          rx_ = DATA;
        } else if (c >= tn::WILL) {
          verb_ = c;
          rx_ = OPT;
        } else if (c == tn::SB) {
          sb_.clear();
          rx_ = SUB;
        } else {
          rx_ = DATA;   // NOP, GA, AYT, BRK ...: nothing for the board
        }
        break;
      case OPT:
        heard_ = true;
        switch (verb_) {
          case tn::WILL: onWill(c, toNet); break;
          case tn::WONT: onWont(c, toNet); break;
          case tn::DO: onDo(c, toNet); break;
          default: onDont(c, toNet); break;
        }
        rx_ = DATA;
        break;
      case SUB:
        if (c == tn::IAC) {
          rx_ = SUB_IAC;
        } else if (sb_.size() < tn::kMaxSubneg) {
          sb_.push_back(char(c));
        }
        break;
      case SUB_IAC:
        if (c == tn::SE) {
          sbLast_ = sb_;
          onSubneg(sb_);
          sb_.clear();
          rx_ = DATA;
        } else {
          // IAC IAC inside is a data 0xFF; anything else is the peer's error
          // and is kept as data of the subnegotiation until its IAC SE.
          if (sb_.size() < tn::kMaxSubneg) sb_.push_back(char(c));
          rx_ = SUB;
        }
        break;
    }
  }
}

void Telnet::send(const uint8_t* p, size_t n, std::string& toNet) {
  if (!active_) {
    toNet.append(reinterpret_cast<const char*>(p), n);
    return;
  }
  const bool binary = opts_[tn::BINARY].us == YES;
  size_t i = 0;
  if (crOpen_ && n) {
    crOpen_ = false;
    if (p[0] != '\n') toNet.push_back('\0');
  }
  // Text goes out in runs up to the next byte that needs a change: an IAC
  // (doubled) or a CR that no LF follows (a NUL after it).
  for (;;) {
    size_t k = findTelnetBreak(p, i, n, !binary);
    toNet.append(reinterpret_cast<const char*>(p + i), k == n ? n - i : k + 1 - i);
    if (k == n) return;
    i = k + 1;
    if (p[k] == tn::IAC) {
      toNet.push_back(char(tn::IAC));
    } else if (i < n) {
      toNet.push_back('\0');
    } else {
      crOpen_ = true;   // the next byte decides
    }
  }
}

void Telnet::endOutput(std::string& toNet) {
  if (crOpen_) toNet.push_back('\0');
  crOpen_ = false;
}

}  // namespace platform
