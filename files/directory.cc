// The directory room's listing, size display and aide commands. Names typed
// by the caller are checked with validFilename before anything is looked up,
// and a file is then found under its DOS name (exact, else the one entry
// equal ignoring case), so every command stays inside the room's directory.
#include "files/directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string_view>

#include "base/syslog.h"
#include "base/system.h"
#include "rooms/dir_scan.h"
#include "files/zip_view.h"
#include "messaging/maintenance.h"
#include "messages/msg_file.h"
#include "platform/file_attr.h"
#include "rooms/room_record.h"
#include "terminal/input.h"
#include "terminal/modem.h"
#include "terminal/output.h"
#include "users/state.h"

namespace files {

namespace {

using terminal::userPrintf;

bool enterRoomDir() { return core::changeDir(rooms::state().roomBuf.dirPathResolved()) == 1; }
void backHome() { core::changeDir(core::cfg().homePath); }

// Changes back to #HOMEPATH however the command ends.
struct BackHome {
  ~BackHome() { backHome(); }
};

const char* roomName() { return rooms::state().roomBuf.name.c_str(); }
const char* userName() { return users::state().curUser.name.c_str(); }

// Logs the text in the AIDE category and posts it as a note in Aide.
void logAndNote(const std::string& text) {
  core::logLine(text, core::TRAP_AIDE);
  messages::state().curMsg.text = text;
  messages::aideNote();
}

// A name typed by the caller that names exactly one file of the current
// directory: its name on disk, else empty.
std::string findTyped(const std::string& name) {
  if (validFilename(name, 0) != 1 || hasWildcards(name)) return {};
  std::string real = core::dosFindName(name);
  if (real.empty()) return {};
  struct stat st {};
  if (::stat(real.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return {};
  return real;
}

// DOS refused to delete a read-only file; the owner's write bit means the
// same here, though the file system would let us.
bool removeFile(const std::string& real) {
  int attr = platform::getFileAttributes(real);
  if (attr < 0 || (attr & platform::kAttrReadOnly)) return false;
  return ::unlink(real.c_str()) == 0;
}

}  // namespace

DirHooks& dirHooks() {
  static DirHooks h;
  return h;
}

int checkNewFile(const std::string& name) {
  if (hasWildcards(name)) return -1;
  if (!validNewFileName(name)) {
    userPrintf("\n Invalid filename.");
    return -1;
  }
  if (!enterRoomDir()) return 0;
  if (!core::dosFindName(name).empty()) {
    userPrintf("\n File exists.");
    backHome();
    return -1;
  }
  return 1;
}

void listDirectory(const std::string& pattern, bool extended) {
  terminal::output::State& o = terminal::output::state();
  o.outputState = terminal::OUT_NORMAL;
  if (!enterRoomDir()) return;
  BackHome back;
  std::vector<FileDirEntry> fileDir = scanFileDir(pattern, extended);
  const bool validPattern = validFilename(pattern, 0) == 1;
  int shown = 0;
  bool stopped = false;
  for (FileDirEntry& entry : fileDir) {
    if (o.outputState == terminal::OUT_STOP || terminal::checkOutputKeys() != 0) {
      stopped = true;
      break;
    }
    std::string text = entry.text;
    if (extended) {
      // The hidden marker moves to the front, and the time is left off.
      size_t marker = markerColumn(entry.name);
      if (entry.hidden && marker < text.size()) {
        text[0] = '*';
        text[marker] = ' ';
      }
      text.resize(std::min(text.size(), marker + 27));
      terminal::newLine();
    }
    if (!validPattern) continue;
    if (shown == 0) {
      if (extended) terminal::colourPrintf('3', "\n Filename     Date      Size   D/L Time\n");
      else terminal::newLine();
    }
    terminal::putString(text);
    ++shown;
  }
  if (o.outputState == terminal::OUT_STOP) stopped = true;
  if (shown == 0 && !stopped) userPrintf("\n No file %s", pattern.c_str());
  if (extended && !stopped) {
    terminal::newLine();
    int64_t free = platform::diskFree(".");
    terminal::colourPrintf('3', "        %d %s    %lld bytes free", shown, shown == 1 ? "File" : "Files",
                           static_cast<long long>(free < 0 ? 0 : free));
  }
}

void directoryCommand(bool extended) {
  std::string pattern = terminal::askCleanString("", 20, true);
  if (pattern.empty()) {
    if (!terminal::callGoesOn()) return;
    pattern = "*.*";
  }
  listDirectory(pattern, extended);
}

int deleteMatching(const std::string& pattern, bool inRoom) {
  if (inRoom && !enterRoomDir()) return 0;
  std::vector<FileDirEntry> fileDir = scanFileDir(pattern, true);
  for (const FileDirEntry& entry : fileDir) removeFile(entry.name);
  if (inRoom) backHome();
  return int(fileDir.size());
}

void showFileSize(const std::string& name, int blockSize) {
  terminal::output::state().outputState = terminal::OUT_NORMAL;
  std::string real = core::dosFindName(name);
  if (real.empty()) return;
  int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  bool known = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  if (!known) return;
  const long long size = st.st_size;
  const char* bytes = size == 1 ? "byte" : "bytes";
  terminal::newLine();
  if (blockSize > 0) {
    long long blocks = size / blockSize + 1;
    userPrintf("File Size: %lld %s, %lld %s", blocks, blocks == 1 ? "block" : "blocks", size, bytes);
  } else {
    userPrintf("File Size: %lld %s", size, bytes);
  }
  terminal::newLine();
  userPrintf("Transfer Time: %.0f minutes", transferMinutes(size));
  terminal::newLine();
}

void changeAttributes() {
  terminal::newLine();
  std::string name = terminal::askCleanString("filename", 20, true);
  if (name.empty()) return;
  if (!enterRoomDir()) return;
  BackHome back;
  if (validFilename(name, 0) != 1 || hasWildcards(name)) {
    userPrintf("\n Invalid filename.");
    return;
  }
  std::string real = findTyped(name);
  int attr = real.empty() ? -1 : platform::getFileAttributes(real);
  if (attr < 0) {
    userPrintf(" File not found\n");
    return;
  }
  int readOnly = terminal::askYesNo("Read only", (attr & platform::kAttrReadOnly) ? 1 : 0);
  if (readOnly < 0) return;   // the call ended: the file keeps what it had
  int hidden = terminal::askYesNo("Hidden", (attr & platform::kAttrHidden) ? 1 : 0);
  if (hidden < 0) return;
  uint8_t changed = uint8_t(attr & ~(platform::kAttrReadOnly | platform::kAttrHidden));
  if (readOnly == 1) changed |= platform::kAttrReadOnly;
  if (hidden == 1) changed |= platform::kAttrHidden;
  if (platform::setFileAttributes(real, changed) != 0) {
    userPrintf("\n Cannot change attributes of %s\n", name.c_str());
    return;
  }
  logAndNote(core::textf("Attributes of file %s changed in %s] by %s", name.c_str(), roomName(), userName()));
}

void renameFile() {
  std::string from = terminal::askCleanString("source filename", 20, true);
  if (from.empty()) return;
  std::string to = terminal::askCleanString("destination filename", 20, true);
  if (to.empty()) return;
  if (!enterRoomDir()) return;
  BackHome back;
  if (validFilename(from, 0) != 1 || hasWildcards(from) || validFilename(to, 0) != 1 || hasWildcards(to)) {
    userPrintf("\n Invalid filename.");
    return;
  }
  std::string real = findTyped(from);
  if (real.empty()) {
    userPrintf(" No file %s", from.c_str());
    return;
  }
  // A new name that differs from the old one only in case finds the file
  // itself: that is a rename, not a clash.
  std::string clash = core::dosFindName(to);
  if (!clash.empty() && !(clash == real && to != real)) {
    userPrintf("\n File exists.");
    return;
  }
  if (::renameat2(AT_FDCWD, real.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0 &&
      !(errno == EINVAL && ::rename(real.c_str(), to.c_str()) == 0)) {
    userPrintf("\n Cannot rename %s\n", from.c_str());
    return;
  }
  if (dirHooks().renameFileInfo) dirHooks().renameFileInfo(real, to);
  logAndNote(core::textf("File %s renamed to file %s in %s] by %s", from.c_str(), to.c_str(), roomName(), userName()));
}

void unlinkFile() {
  std::string name = terminal::askCleanString("filename", 20, true);
  if (name.empty()) return;
  if (!enterRoomDir()) return;
  BackHome back;
  std::string real = findTyped(name);
  if (real.empty()) {
    userPrintf(" No file %s", name.c_str());
    return;
  }
  if (!removeFile(real)) {
    userPrintf("\n Cannot unlink %s\n", name.c_str());
    return;
  }
  if (dirHooks().deleteFileInfo) dirHooks().deleteFileInfo(real);
  logAndNote(core::textf("File %s unlinked in %s] by %s", name.c_str(), roomName(), userName()));
}

}  // namespace files
