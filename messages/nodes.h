// The network's configuration as the board reads it: the node blocks of
// NODES.VEL, the routes, aliases and default route of ROUTE.VEL, and the
// walk over the rooms a node shares with us.
//
// Both files live in #HOMEPATH and are read afresh on every lookup, so a
// sysop's edit takes effect at once; nothing is kept but the node loaded last
// (netNode), the default route seen last, and the open file of a room walk.
// docs/formats.md describes both files.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

namespace network {

constexpr int kMaxNodeGroups = 64;

// One #GROUP line of a node: the local group and its name on the node. An
// empty local name marks a free entry.
struct GroupMap {
  std::string local;
  std::string remote;
};

// The settings of one node, filled from its block of NODES.VEL.
struct NodeRecord {
  std::string name;            // at most 29 characters
  std::string region;          // at most 29
  uint16_t baud = 0;           // index 0 .. 4: 300, 1200, 2400, 4800, 9600
  int16_t dialTimeout = 0;     // seconds to wait for a connection
  int16_t redial = 0;          // redial count (one attempt is made)
  int16_t waitTimeout = 0;     // seconds for each wait of the login script
  int16_t expire = 0;          // age limit in days of messages received
  std::string protocol;        // the transfer protocol, at most 29
  std::string phone;           // at most 29
  std::string mailFile;        // #MAIL_TMP in #HOMEPATH, at most 29
  std::string login;           // the whole #LOGIN line, at most 89
  std::array<GroupMap, kMaxNodeGroups> groups{};
  long roomPos = 0;            // file position of the first #ROOM line, 0 none
};

struct State {                  // the reset values live here and nowhere else
  NodeRecord netNode;
  std::string defaultRoute;     // the last #DEFAULT_ROUTE read, at most 30
  std::FILE* roomFile = nullptr;  // NODES.VEL while firstRoom/nextRoom walk it
  bool routeFileNoted = false;  // the missing ROUTE.VEL has been reported in Aide
  // Set by any step of an exchange that met a problem; the pending aide
  // message is then posted in Aide when the received files are incorporated.
  bool netError = false;
};
State& state();
// Closes the room walk's file and starts from State{}.
void resetState();

inline constexpr const char* kNodesFile = "NODES.VEL";
inline constexpr const char* kRouteFile = "ROUTE.VEL";

// Loads the block of the named node (case ignored) into netNode; false when
// the file has none or is missing ("Can't find NODES.VEL!").
bool readNode(const std::string& name);

// Looks for a ROUTE.VEL line "keyword name X" (keyword and name case
// ignored); on a match name becomes X and the result is true. Every
// #DEFAULT_ROUTE line read on the way sets defaultRoute. A missing ROUTE.VEL
// is read as a file without lines, and the sysop is told once in Aide.
bool lookupRoute(std::string& name, const char* keyword);
// The node an alias stands for.
bool nodeAlias(std::string& name);
// The node mail for `name` goes through; when there is no #ROUTE for it, the
// default route is itself translated through its #ROUTE line (if any) and
// that result is returned, `name` left alone.
bool nodeRoute(std::string& name);

// The first #ROOM pair of netNode (local room, room on the node); false when
// the node shares none. Leaves #TEMPPATH the current directory.
bool firstRoom(std::string& local, std::string& remote);
// The next pair of the same block; false (the file closed) at the next #NODE
// or the end of the file.
bool nextRoom(std::string& local, std::string& remote);

// The baud index of a #BAUD value: 300 .. 9600 give 0 .. 4, anything else 1.
uint16_t baudIndex(long value);

}  // namespace network
