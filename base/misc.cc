// File and text helpers shared by every module.
#include "base/misc.h"

#include <dirent.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/crash.h"
#include "base/syslog.h"
#include "base/system.h"
#include "base/device_error.h"

namespace core {

namespace {
// Gives the program DOS-like file handling on a POSIX system, along with small text and memory
// helpers. dosFindName does the lookup without regard to case that fileExists builds on.
// changeDir, openDataFile and writeNulString hand errno to the device error handler as soon as an
// operation fails, so no other call may come between that could change it.
constexpr char kColourCode = 1;  // Ctrl-A
}

int changeDir(const std::string& path) {
  std::string where = resolvePath(path);
  if (!where.empty() && ::chdir(where.c_str()) == 0) return 1;
  // A failing device has its own report first, as it had under DOS.
  terminal::deviceErrorHandler(errno, terminal::DeviceOp::Open, where);
  userText(" \n Directory path invalid.");
  char drive = path.empty() ? ' ' : path[0];
  aideMessage(" \n Invalid directory '%s' on drive '%c:'", path.c_str(), drive);
  std::string room = loggedInRoomName();
  if (!room.empty()) aideMessage(" in room '%s'", room.c_str());
  postAideMessage();
  return -1;
}

std::string dosFindName(const std::string& path) {
  if (path.empty()) return {};
  if (::access(path.c_str(), F_OK) == 0) return path;
  size_t slash = path.rfind('/');
  // "data/X" is searched in "data", a bare "X" in "." and "/X" in "/", where cutting at the slash
  // would leave nothing.
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.empty()) return {};
  DIR* d = ::opendir(dir.c_str());
  if (!d) return {};
  std::string found;
  int matches = 0;
  while (dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, base.c_str()) == 0) {
      ++matches;
      found = e->d_name;
    }
  }
  ::closedir(d);
  // Two names that differ only in case cannot both be meant: DOS never had
  // them, so neither is taken.
  if (matches != 1) return {};
  // Only the last component is corrected: "data/log.dat" may become "data/LOG.DAT", but the
  // directory part must already match exactly.
  return slash == std::string::npos ? found : path.substr(0, slash + 1) + found;
}

bool fileExists(const std::string& name) {
  std::string real = dosFindName(name);
  return !real.empty() && ::access(real.c_str(), R_OK) == 0;
}

std::FILE* openDataFile(const std::string& name) {
  std::FILE* f = std::fopen(name.c_str(), "r+b");
  if (f) return f;
  terminal::deviceErrorHandler(errno, terminal::DeviceOp::Open, name);
  systemCrash("misc", __LINE__, ".DAT file missing!");
}

std::string readNulString(std::FILE* stream, size_t n) {
  std::string out;
  while (out.size() < n) {
    // Kept as an int so that EOF stays distinct from the byte 255, which is skipped. Skipped bytes
    // do not count towards n: with n at 2, "a", CR, "b" gives "ab".
    int c = std::fgetc(stream);
    if (c == EOF) break;
    if (c == '\r' || c == 255) continue;
    if (c == 0) break;
    out += char(c);
  }
  return out;
}

bool writeNulString(std::FILE* stream, std::string_view text) {
  size_t len = text.find('\0');
  if (len == std::string_view::npos) len = text.size();
  // Cleared so that a failure that sets no errno is not reported under an older error.
  errno = 0;
  bool ok = std::fwrite(text.data(), 1, len, stream) == len && std::fputc(0, stream) != EOF;
  if (!ok) terminal::deviceErrorHandler(errno, terminal::DeviceOp::Write, "", ::fileno(stream));
  return ok;
}

void stripColours(std::string& text) {
  // Compacts in place; out never passes i, so no unread character is overwritten. "a", Ctrl-A,
  // "1", "b" becomes "ab".
  size_t out = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == kColourCode) {
      ++i;  // its character goes too (none when the code ends the text)
      continue;
    }
    text[out++] = text[i];
  }
  text.resize(out);
}

void blockMove(void* dest, const void* src, uint32_t count) {
  // With a count of 0 the pointers are not used and may be null.
  if (count) std::memmove(dest, src, count);
}

}  // namespace core
