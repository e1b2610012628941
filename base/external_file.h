// EXTERNAL.VEL: the outside programs the board can run for its callers and
// its sysop. File-transfer protocols (chosen by one letter in the transfer
// menus), external message editors (one letter in the editor's menu), extra
// one-key commands of the main prompt, the default group of network
// messages and the two advertisement settings (kept in the ConfigRecord).
//
// The tables live in memory only and are filled at start-up and on the
// sysop's re-read. A re-read starts the counts afresh but does not wipe the
// entries: the selection letters (protocolKeys, editorKeys) and the command
// count say how many are in force.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace core {

constexpr const char* kExternalFile = "EXTERNAL.VEL";

constexpr int MAXPROTOCOLS = 30;
constexpr int MAXEDITORS = 20;       // 30 entries are allocated, 20 may be used
constexpr int MAXEXTERNALS = 30;

// Longest texts each field takes (the stored widths less the NUL).
constexpr size_t kProtoNameMax = 19, kProtoCommandMax = 39;
constexpr size_t kEditorNameMax = 19, kEditorCommandMax = 29;
constexpr size_t kExternalNameMax = 30, kExternalCommandMax = 39;
constexpr size_t kDefaultGroupMax = 19;
constexpr long kMaxBlock = 10240;

struct Protocol {
  std::string name;          // its first letter, lower case, selects it
  std::string receive;       // command template for uploads
  std::string send;          // command template for downloads
  uint8_t batch = 0;         // 1: takes several files at once
  uint16_t block = 0;        // block size, for time estimates
  uint16_t netConsole = 0;   // the net/console switch of the transfer code
};

struct Editor {
  std::string name;
  std::string command;
  uint8_t local = 0;         // 1: only at the console
};

struct ExternalEntry {
  std::string name;          // its first letter is the key at the main prompt
  std::string command;
  uint8_t local = 0;
};

namespace external {
struct State {
  std::array<Protocol, MAXPROTOCOLS> protocols{};
  std::string protocolKeys;          // one lower-case letter per protocol in force
  std::array<Editor, 30> editors{};
  std::string editorKeys;
  std::array<ExternalEntry, MAXEXTERNALS> commands{};
  int commandCount = 0;
  std::string defaultGroup;          // empty: no default group
};
State& state();
void resetState();
}  // namespace external

// Reads EXTERNAL.VEL in #HOMEPATH. A missing file prints "Can't find %s!"
// and exits with code 1; a line that breaks a limit is a fatal
// configuration error (exit code 7).
void readExternalFile();
// The sysop's re-read while the board runs: the same reading, leaving the
// directory that was current as it was.
void rereadExternalFile();

// The protocol a letter selects (the first whose key it is, ignoring case):
// 1-based, 0 for none.
int protocolNumber(int letter);
// Protocol n (1-based), or nullptr when n is not in force.
const Protocol* protocolAt(int n);
bool isBatchProtocol(int n);
// The editor a letter selects, or nullptr.
const Editor* editorFor(int letter);
// The external commands in force, in file order.
std::vector<ExternalEntry> externalCommandList();

// The board puts these tables behind the command loop's external commands,
// the message editor's external editors and the directory scan's batch test
// (installExternalTables in board/command_hooks.h).

}  // namespace core
