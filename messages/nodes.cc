// NODES.VEL and ROUTE.VEL: the node loader, the route and alias lookups and
// the shared-room walk. Lines are read the way every .VEL file is read (at
// most 89 characters, '#' lines only, split by the argument splitter), and
// every value is bounded before it is kept: a value that does not fit is
// ignored and the field keeps what it had.
#include "messages/nodes.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <strings.h>

#include "base/config_reader.h"
#include "base/misc.h"
#include "base/syslog.h"
#include "base/system.h"
#include "base/text.h"
#include "messages/msg_file.h"
#include "terminal/output.h"

namespace network {

namespace {

State gState;

constexpr size_t kNameMax = 29;      // node, region, phone, protocol, mail file, group
constexpr size_t kRouteMax = 30;     // a name in ROUTE.VEL, a room name
constexpr size_t kLoginMax = 89;

std::string homeFile(const char* name) {
  std::string path = core::resolvePath(core::cfg().homePath) + "/" + name;
  std::string found = core::dosFindName(path);
  return found.empty() ? path : found;
}

// A note for the sysop in Aide. When an operation is already collecting an
// aide message (a network exchange), the note joins it and is posted with
// it; otherwise it is posted now, and the message being composed in curMsg
// is kept, since the note is stored through the same buffer.
void noteInAide(const std::string& text) {
  if (core::aideMessagePending()) {
    core::aideMessage("%s", text.c_str());
    return;
  }
  messages::MessageRecord saved = messages::state().curMsg;
  core::aideMessage("%s", text.c_str());
  core::postAideMessage();
  messages::state().curMsg = std::move(saved);
}

// Numbers of NODES.VEL, cut to the 16 bits they are kept in.
int16_t number16(const char* s) {
  long v = std::strtol(s, nullptr, 10);
  if (v > SHRT_MAX) v = SHRT_MAX;
  if (v < SHRT_MIN) v = SHRT_MIN;
  return int16_t(v);
}

void keepIfShort(std::string& field, const char* value, size_t max) {
  if (std::strlen(value) <= max) field = value;
}

std::string withoutLineEnd(const char* line) {
  std::string s = line;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

void addGroup(NodeRecord& n, const char* local, const char* remote) {
  if (std::strlen(local) > kNameMax || std::strlen(remote) > kNameMax) return;
  for (GroupMap& g : n.groups) {
    if (!g.local.empty()) continue;
    g.local = local;
    g.remote = remote;
    return;
  }
  terminal::userPrintf("Too many groups!!\n ");
}

// One keyword line inside the node's block.
void nodeKeyword(NodeRecord& n, int argc, char** args, const std::string& rawLine, long pos) {
  const char* key = args[0];
  const char* a1 = argc > 1 ? args[1] : nullptr;
  auto is = [key](const char* word) { return core::sameName(key, word); };
  if (is("#PHONE")) {
    if (a1) keepIfShort(n.phone, a1, kNameMax);
  } else if (is("#BAUD")) {
    if (a1) n.baud = baudIndex(std::strtol(a1, nullptr, 10));
  } else if (is("#PROTOCOL")) {
    if (a1) keepIfShort(n.protocol, a1, kNameMax);
  } else if (is("#MAIL_TMP")) {
    if (a1) keepIfShort(n.mailFile, a1, kNameMax);
  } else if (is("#LOGIN")) {
    n.login = rawLine.substr(0, kLoginMax);
  } else if (is("#REDIAL")) {
    if (a1) n.redial = number16(a1);
  } else if (is("#DIAL_TIMEOUT")) {
    if (a1) n.dialTimeout = number16(a1);
  } else if (is("#WAIT_TIMEOUT")) {
    if (a1) n.waitTimeout = number16(a1);
  } else if (is("#EXPIRE")) {
    if (a1) n.expire = number16(a1);
  } else if (is("#ROOM")) {
    if (n.roomPos == 0) n.roomPos = pos;
  } else if (is("#GROUP")) {
    if (a1) addGroup(n, a1, argc > 2 ? args[2] : a1);
  } else {
    // #DISCARD and #DISCARD_USER are reserved words with no meaning in a
    // node block: they are warned about like a misspelt keyword.
    terminal::userPrintf("%s - Warning: Unknown variable %s", kNodesFile, key);
    terminal::newLine();
  }
}

}  // namespace

State& state() { return gState; }

void resetState() {
  if (gState.roomFile) std::fclose(gState.roomFile);
  gState = State{};
}

uint16_t baudIndex(long value) {
  switch (value) {
    case 300: return 0;
    case 1200: return 1;
    case 2400: return 2;
    case 4800: return 3;
    case 9600: return 4;
    default: return 1;
  }
}

bool readNode(const std::string& name) {
  std::FILE* f = std::fopen(homeFile(kNodesFile).c_str(), "r");
  if (f == nullptr) {
    terminal::userPrintf("Can't find %s!", kNodesFile);
    terminal::newLine();
    return false;
  }
  NodeRecord& n = gState.netNode;
  bool inBlock = false;
  char line[core::kVelLineBytes + 1];
  char* args[core::kMaxArgs];
  for (;;) {
    long pos = std::ftell(f);
    if (!core::readVelLine(f, line)) break;
    if (line[0] != '#') continue;
    if (!inBlock) {
      if (::strncasecmp(line, "#NODE", 5) != 0) continue;
      int argc = core::splitArgs(args, line);
      if (argc < 2 || !core::sameName(args[0], "#NODE") || !core::sameName(args[1], name)) continue;
      inBlock = true;
      n.groups = {};
      n.roomPos = 0;
      keepIfShort(n.name, args[1], kNameMax);
      if (argc > 2) keepIfShort(n.region, args[2], kNameMax);
      continue;
    }
    std::string raw = withoutLineEnd(line);
    int argc = core::splitArgs(args, line);
    if (argc == 0) continue;
    if (core::sameName(args[0], "#NODE")) break;
    nodeKeyword(n, argc, args, raw, pos);
  }
  std::fclose(f);
  return inBlock;
}

bool lookupRoute(std::string& name, const char* keyword) {
  std::FILE* f = std::fopen(homeFile(kRouteFile).c_str(), "r");
  if (f == nullptr) {
    // A sysop who has not written the file yet: no routes, no aliases, and
    // a word in Aide once per run rather than a board that stops.
    if (!gState.routeFileNoted) {
      gState.routeFileNoted = true;
      noteInAide(" \n Can't find " + homeFile(kRouteFile) +
                 "!\n Mail routes, aliases and the default route are not used until it is there.\n");
    }
    return false;
  }
  gState.routeFileNoted = false;
  const std::string sought = name;
  bool found = false;
  char line[core::kVelLineBytes + 1];
  char* args[core::kMaxArgs];
  while (!found && core::readVelLine(f, line)) {
    if (line[0] != '#') continue;
    if (::strncasecmp(line, "#DEFAULT_ROUTE", 14) == 0) {
      int argc = core::splitArgs(args, line);
      if (argc > 1 && core::sameName(args[0], "#DEFAULT_ROUTE") && std::strlen(args[1]) <= kRouteMax)
        gState.defaultRoute = args[1];
      continue;
    }
    if (::strncasecmp(line, keyword, 5) != 0) continue;
    int argc = core::splitArgs(args, line);
    if (argc < 3 || !core::sameName(args[0], keyword) || !core::sameName(args[1], sought)) continue;
    if (std::strlen(args[2]) > kRouteMax) continue;
    name = args[2];
    found = true;
  }
  std::fclose(f);
  return found;
}

bool nodeAlias(std::string& name) { return lookupRoute(name, "#ALIAS"); }

bool nodeRoute(std::string& name) {
  if (lookupRoute(name, "#ROUTE")) return true;
  // The default route node may itself be reached through another: mail
  // that falls back on it then goes that way.
  std::string via = gState.defaultRoute;
  if (via.empty() || !lookupRoute(via, "#ROUTE")) return false;
  gState.defaultRoute = via;
  return true;
}

bool nextRoom(std::string& local, std::string& remote) {
  std::FILE*& f = gState.roomFile;
  if (f == nullptr) return false;
  char line[core::kVelLineBytes + 1];
  char* args[core::kMaxArgs];
  while (core::readVelLine(f, line)) {
    if (line[0] != '#') continue;
    int argc = core::splitArgs(args, line);
    if (argc == 0) continue;
    if (core::sameName(args[0], "#NODE")) break;
    if (!core::sameName(args[0], "#ROOM") || argc < 3) continue;
    if (std::strlen(args[1]) > kRouteMax || std::strlen(args[2]) > kRouteMax) continue;
    local = args[1];
    remote = args[2];
    return true;
  }
  std::fclose(f);
  f = nullptr;
  return false;
}

bool firstRoom(std::string& local, std::string& remote) {
  if (gState.netNode.roomPos == 0) return false;
  if (gState.roomFile) std::fclose(gState.roomFile);
  gState.roomFile = std::fopen(homeFile(kNodesFile).c_str(), "r");
  if (gState.roomFile == nullptr) {
    // The node was read a moment ago; a file gone since then shares no
    // rooms this time, and the sysop hears of it.
    noteInAide(" \n Can't find " + homeFile(kNodesFile) + "!\n No rooms were shared with " +
               gState.netNode.name + ".\n");
    return false;
  }
  core::changeDir(core::resolvePath(core::cfg().tempPath));
  if (std::fseek(gState.roomFile, gState.netNode.roomPos, SEEK_SET) != 0) {
    std::fclose(gState.roomFile);
    gState.roomFile = nullptr;
    return false;
  }
  return nextRoom(local, remote);
}

}  // namespace network
