// The AP table: which value each letter of output.apl and input.apl names,
// how it is written, and how input.apl changes it. The message codes 200 to
// 203 of input.apl are here too.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "terminal/line_request.h"
#include "base/le.h"
#include "base/system.h"
#include "doors/door_files.h"
#include "messages/msg_file.h"
#include "rooms/halls.h"
#include "navigation/navigation.h"
#include "rooms/room_record.h"
#include "terminal/carrier.h"
#include "terminal/modem.h"
#include "terminal/modem_out.h"
#include "terminal/output.h"
#include "terminal/screen.h"
#include "users/call_vars.h"
#include "login/login.h"
#include "users/state.h"

namespace doors {

namespace {

// Ties the letters of the door files to live values of the user, the call and the configuration,
// writes a value as a line that starts with its letter, and sets a value from text. Each table
// entry has a kind and a function giving an ApPlace, which points at where the value lives; apLine
// reads through it and setApValue writes through it. Values with no such place are handled by
// letter in specialValue, setSpecial and changeGroup. Message fields are set by number instead,
// through setMessageCode.
users::LogRecord& cur() { return users::state().curUser; }
users::CallVars& vars() { return users::callVars(); }
core::ConfigRecord& cfg() { return core::cfg(); }

ApPlace none() { return {}; }
ApPlace flag(bool& v) { ApPlace p; p.flag = &v; return p; }
ApPlace byte(uint8_t& v) { ApPlace p; p.byte = &v; return p; }
ApPlace text(std::string& v) { ApPlace p; p.text = &v; return p; }

bool atConsole() { return terminal::carrier::state().onConsole; }

// The decimal value of a text as the C library reads it: leading blanks, a
// sign, digits; anything else ends it, and no digits give 0.
long decimal(const std::string& s) { return std::strtol(s.c_str(), nullptr, 10); }

constexpr uint16_t N = AP_NUMBER, T = AP_TEXT, F = AP_FLOAT, L = AP_LONG, S = AP_SPECIAL,
                   G = AP_GROUP;

// The places are functions run at each use, not while this vector is initialised, so building the
// table touches no other module's state. The row with letter 0xFF is an end mark, for which apLine
// writes nothing.
const std::vector<ApEntry> kApTable = {
    {' ', [] { return text(cur().name); }, T, 30, 0},
    {'!', [] { return text(cur().surname); }, T, 30, 1},
    {'"', [] { return text(cur().title); }, T, 30, 1},
    {'#', [] { return flag(vars().userSysop); }, N, 0, 1},
    {'$', [] { return flag(vars().userAide); }, N, 0, 1},
    {'%', [] { return flag(vars().userProblem); }, N, 0, 1},
    {'&', [] { return flag(vars().userExpert); }, N, 0, 1},
    {'\'', [] { ApPlace p; p.real = &cur().balance; return p; }, F, 0, 1},
    {'(', none, S, 0, 1},
    {')', none, S, 0, 1},
    {'*', none, S, 0, 1},
    {'+', none, S, 0, 1},
    {'2', [] { return byte(vars().termNulls); }, N, 0, 1},
    {'3', [] { return flag(vars().termLinefeeds); }, N, 0, 1},
    {'4', [] { return flag(vars().termUpper); }, N, 0, 1},
    {'5', [] { return flag(vars().termAnsi); }, N, 0, 1},
    {';', [] { return flag(vars().termIBM); }, N, 0, 1},
    {'6', [] { return byte(vars().termWidth); }, N, 0, 1},
    {'7', [] { return byte(cur().linesPerScreen); }, N, 0, 1},
    {'8', [] { return flag(vars().userUnlisted); }, N, 0, 1},
    {'9', none, S, 0, 0},
    {':', [] { return byte(terminal::modem::state().baudIndex); }, N, 0, 0},
    {'F', [] { return text(cfg().nodeName); }, T, 30, 0},
    {'G', [] { return text(cfg().nodeRegion); }, T, 30, 0},
    {'I', none, S, 0, 1},
    {'J', none, S, 0, 1},
    {'K', [] { return text(cfg().tempPath); }, T, 64, 0},
    {'T', [] { ApPlace p; p.bytes = cfg().reserved1518.data(); return p; }, T, 64, 0},
    {'L', [] { return text(cfg().application); }, T, 64, 0},
    {'M', [] { return text(cfg().helpPath); }, T, 64, 0},
    {'N', [] { return text(cfg().homePath); }, T, 64, 0},
    {'O', [] { return text(cfg().roomPath); }, T, 64, 0},
    {'P', [] { return text(cfg().msgPath); }, T, 64, 0},
    {'Q', [] { return text(cfg().printer); }, T, 64, 0},
    {'R', [] { return text(cfg().trapFile); }, T, 64, 0},
    {'S', none, S, 0, 0},
    {'Z', [] { return byte(cfg().attr); }, N, 0, 0},
    {'[', [] { return byte(cfg().wattr); }, N, 0, 0},
    {'\\', [] { return byte(cfg().cattr); }, N, 0, 0},
    {']', [] { return byte(cfg().uttr); }, N, 0, 0},
    {'^', [] { return byte(cfg().battr); }, N, 0, 0},
    {'_', [] { ApPlace p; p.counter = &terminal::modemout::state().charsSent; return p; }, L, 0, 1},
    {'`', [] { ApPlace p; p.counter = &terminal::carrier::state().charsReceived; return p; }, L, 0, 1},
    {'a', [] { return flag(core::cmd::state().systemRequest); }, N, 0, 1},
    // The console password is a secret: its line is written without a value.
    {'b', [] { return text(cfg().f6Password); }, T, 30, 0},
    {'c', [] { return flag(terminal::screen::state().grid.consoleEcho); }, N, 0, 1},
    {'d', none, S, 0, 1},
    {'e', none, S, 0, 1},
    {'f', [] { return flag(terminal::output::state().printerOn); }, N, 0, 1},
    {'o', none, G, 0, 1},
    {'p', none, G, 0, 1},
    {0xFF, none, 0, 0, 0},
};

std::string line(uint16_t letter, const std::string& value) {
  std::string s(1, char(letter));
  s += value;
  s += '\n';
  return s;
}


std::string specialValue(uint16_t letter) {
  const users::LogRecord& u = cur();
  switch (letter) {
    case '(': return u.permanent ? "1" : "0";
    case ')': return u.netUser ? "1" : "0";
    case '*': return u.noMail ? "1" : "0";
    // The letter gives the opposite of the stored field: an unverified user is written as 0. The
    // letters d and e are turned round in the same way, and setSpecial turns all three back.
    case '+': return u.unverified ? "0" : "1";
    case '9': return atConsole() ? "0 (LOCAL)" : core::textf("%d", int(cfg().mdata));
    case 'I': {
      // A hall number outside the array gives an empty name instead of an index past its end.
      int h = halls::state().curHallNo;
      return (h >= 0 && h < halls::MAXHALLS) ? halls::state().halls[size_t(h)].name : "";
    }
    case 'J': return rooms::state().roomBuf.name;
    case 'S': return users::accountingApplies() ? "1" : "0";
    case 'd': return cfg().chatOff ? "0" : "1";
    case 'e': return cfg().bellsOff ? "0" : "1";
  }
  return "";
}

void changeHall(const std::string& name) {
  halls::State& hs = halls::state();
  int cur = hs.curHallNo;
  // Naming the hall the user is already in ends here, without a lookup or a message.
  if (cur >= 0 && cur < halls::MAXHALLS && core::sameName(name, hs.halls[size_t(cur)].name)) return;
  int h = halls::findHall(name);
  if (h < 0) {
    terminal::consolePrintf(" AP: No such hall %s!\n", name.c_str());
    return;
  }
  terminal::userPrintf(" Hall change to: %s", name.c_str());
  terminal::newLine();
  hs.curHallNo = h;
}

// The room change leaves the current room as the goto does, marking it
// read but keeping where the user was for a jump back; no access rule is
// asked, the door is trusted with the caller.
void changeRoom(const std::string& name) {
  int r = rooms::lookupRoom(name);
  if (r < 0) {
    terminal::consolePrintf(" AP: No such room: %s!\n", name.c_str());
    return;
  }
  rooms::State& rs = rooms::state();
  if (r == rs.curRoomNo) return;
  terminal::userPrintf(" Room change to: %s", name.c_str());
  terminal::newLine();
  // This has to come before enterRoom, while curRoomNo and roomBuf still stand for the room being
  // left.
  cur().roomVisit[size_t(rs.curRoomNo)].gen = rs.roomBuf.gen;
  rooms::markRoomRead();
  rooms::enterRoom(r);
}

void changeGroup(uint16_t letter, const std::string& name) {
  int g = halls::findGroup(name);
  if (g < 0) {
    terminal::consolePrintf(" AP: No group \"%s\"!\n", name.c_str());
    return;
  }
  uint8_t gen = halls::state().groups[size_t(g)].gen;
  // Letter o gives the user the group's present gen; the other group letter, p, stores what
  // staleGen makes of it.
  cur().groupGen[size_t(g)] = letter == 'o' ? gen : halls::staleGen(gen);
}

void setSpecial(uint16_t letter, const std::string& text) {
  users::LogRecord& u = cur();
  long v = decimal(text);
  switch (letter) {
    // Only the lowest bit counts for these three letters, so 2 clears the field and 3 sets it. The
    // letters +, d and e test for zero instead, so there 2 acts like 1. Letters without a case,
    // such as 9 and S, change nothing.
    case '(': u.permanent = v & 1; break;
    case ')': u.netUser = v & 1; break;
    case '*': u.noMail = v & 1; break;
    case '+': u.unverified = v == 0; break;
    case 'd': cfg().chatOff = v == 0; break;
    case 'e': cfg().bellsOff = v == 0; break;
    case 'I': changeHall(text); break;
    case 'J': changeRoom(text); break;
  }
}

}  // namespace

const std::vector<ApEntry>& apTable() { return kApTable; }

std::string apLine(const ApEntry& e) {
  if (e.letter == 0xFF) return "";
  // An entry without a function gets an empty place, and the cases below then write 0 or an empty
  // text instead of following a null pointer.
  ApPlace p = e.place ? e.place() : ApPlace{};
  switch (e.kind) {
    case AP_NUMBER: {
      uint8_t v = p.flag ? uint8_t(*p.flag) : p.byte ? *p.byte : 0;
      // The byte is written as a signed number: 200 comes out as -56. setApValue turns -56 back
      // into 200, so a value written here survives the way back.
      return line(e.letter, core::textf("%d", int(int8_t(v))));
    }
    case AP_TEXT:
      if (e.letter == 'b') return line(e.letter, "");
      // This place is a raw byte field rather than a string, so the limit tells getText how far it
      // may read.
      if (p.bytes) return line(e.letter, le::getText(p.bytes, e.limit));
      return line(e.letter, p.text ? *p.text : "");
    case AP_FLOAT: return line(e.letter, core::textf("%f", double(p.real ? *p.real : 0)));
    case AP_LONG:
      // The counter is written as a signed 32-bit number, so 4294967295 appears as -1; setApValue
      // makes the reverse conversion.
      return line(e.letter, core::textf("%" PRId32, int32_t(p.counter ? *p.counter : 0)));
    case AP_SPECIAL: return line(e.letter, specialValue(e.letter));
    default: return "";   // groups are only ever set
  }
}

void setApValue(const ApEntry& e, const std::string& text) {
  ApPlace p = e.place ? e.place() : ApPlace{};
  switch (e.kind) {
    case AP_NUMBER: {
      // The number is cut to one byte before it is used, even for a flag: 300 stores 44, and 256
      // becomes 0 and clears a flag.
      uint8_t v = uint8_t(decimal(text));
      if (p.flag) *p.flag = v != 0;
      if (p.byte) *p.byte = v;
      break;
    }
    case AP_TEXT:
      // At most one character less than the limit is kept, so a limit of 30 stores 29. The test
      // for 0 stops the unsigned subtraction from wrapping to a huge length.
      if (p.text) *p.text = text.substr(0, e.limit > 0 ? e.limit - 1u : 0u);
      break;
    case AP_FLOAT:
      // Text that does not begin with a number gives 0, as strtod does.
      if (p.real) *p.real = float(std::strtod(text.c_str(), nullptr));
      break;
    case AP_LONG:
      if (p.counter) *p.counter = uint32_t(int32_t(decimal(text)));
      break;
    case AP_SPECIAL: setSpecial(e.letter, text); break;
    case AP_GROUP: changeGroup(e.letter, text); break;
  }
}

// The result tells whether the code is known, not whether the change was made: 203 with an unknown
// room reports it on the console, leaves the message's room alone and still returns true. Any
// other code prints a new line and returns false.
bool setMessageCode(int code, const std::string& text) {
  messages::MessageRecord& m = messages::state().curMsg;
  switch (code) {
    // These texts keep up to 30 characters, one more than setApValue keeps for a limit of 30.
    case 200: m.author = text.substr(0, 30); return true;
    case 201: m.to = text.substr(0, 30); return true;
    case 202: m.group = text.substr(0, 30); return true;
    case 203: {
      int r = rooms::lookupRoom(text);
      if (r < 0) terminal::consolePrintf(" AP: No room \"%s\"!\n", text.c_str());
      else m.room = uint8_t(r);
      return true;
    }
  }
  terminal::newLine();
  return false;
}

}  // namespace doors
