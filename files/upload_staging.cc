// The staging directory of an upload and the checks between it and the
// room. Entries are looked at with fstatat(AT_SYMLINK_NOFOLLOW) and
// directories opened with O_NOFOLLOW; a path below the staging directory is
// made only of directories seen so, in a directory no other program may
// enter (mode 0700) once the receiving program has ended, so no link is
// ever followed.
// Trees are walked by path from one open directory, so a deep tree the
// program made costs stack, not file handles.
#include "files/upload_staging.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "base/config_record.h"
#include "base/misc.h"
#include "base/syslog.h"
#include "base/text.h"
#include "rooms/dir_scan.h"
#include "terminal/output.h"

namespace files {

namespace {

// The staging directories' names begin so; no name a file of the room may
// have does (a new file's name never begins with a dot).
constexpr std::string_view kPrefix = ".upload-";

struct Entry {
  std::string name;
  mode_t mode = 0;
};

std::string below(const std::string& dir, const std::string& name) {
  return dir.empty() ? name : dir + "/" + name;
}

// The entries of the directory at rel below root ("" for root itself).
std::vector<Entry> readEntries(int root, const std::string& rel) {
  std::vector<Entry> out;
  int fd = ::openat(root, rel.empty() ? "." : rel.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return out;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return out;
  }
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    out.push_back({std::move(name), st.st_mode});
  }
  ::closedir(dir);
  return out;
}

// Removes the directory at rel below root with everything in it.
void removeTree(int root, const std::string& rel) {
  for (const Entry& e : readEntries(root, rel)) {
    std::string path = below(rel, e.name);
    if (S_ISDIR(e.mode)) removeTree(root, path);
    else ::unlinkat(root, path.c_str(), 0);
  }
  ::unlinkat(root, rel.c_str(), AT_REMOVEDIR);
}

void collect(int root, const std::string& rel, std::vector<Arrival>& out) {
  for (const Entry& e : readEntries(root, rel)) {
    std::string path = below(rel, e.name);
    if (S_ISDIR(e.mode)) collect(root, path, out);
    else out.push_back({path, S_ISREG(e.mode)});
  }
}

// What a file the board makes gets: read and write as the umask allows,
// never an execute or set-id bit, never read-only (which is the DOS
// attribute here). The sender's program sends the mode its file had.
mode_t newFileMode() {
  static const mode_t mode = [] {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mode_t(0666 & ~mask);
  }();
  return mode;
}

// A name from the sender, fit to be shown: control bytes and bytes above
// 0x7E (Ctrl-A colour codes, escape sequences) become '?', and a very long
// one is cut.
std::string shownName(std::string_view name) {
  std::string out;
  for (char ch : name.substr(0, 40)) {
    uint8_t c = uint8_t(ch);
    out += c < 0x20 || c > 0x7E ? '?' : ch;
  }
  if (name.size() > 40) out += "...";
  return out;
}

// The caller is told, and the trap file keeps it beside the uploads.
void refuse(const std::string& path, Refusal r, const std::string& protocol, const std::string& room) {
  const std::string shown = shownName(path);
  terminal::userPrintf("\n %s: %s Not kept.", shown.c_str(), refusalText(r));
  core::logLine(core::textf("%s upload of file %s in room %s] not kept: %s", protocol.c_str(), shown.c_str(),
                            room.c_str(), refusalText(r)),
                core::TRAP_UPLOAD);
}

bool takenInRoom(const std::string& name) { return !core::dosFindName(name).empty(); }

}  // namespace

const char* refusalText(Refusal r) {
  switch (r) {
    case Refusal::none: return "";
    case Refusal::invalidName: return "Invalid filename.";
    case Refusal::fileExists: return "File exists.";
    case Refusal::notBatch: return "Not a batch protocol.";
    case Refusal::notAFile: return "Not a file.";
    case Refusal::notStored: return "Cannot store it.";
  }
  return "";
}

Refusal batchRefusal(const Arrival& a, const std::function<bool(const std::string&)>& taken) {
  if (!a.regular) return Refusal::notAFile;
  if (!validNewFileName(a.path)) return Refusal::invalidName;
  if (taken(a.path)) return Refusal::fileExists;
  return Refusal::none;
}

int singleChoice(const std::vector<Arrival>& arrivals, std::string_view typed) {
  int only = -1, named = -1, files = 0;
  for (size_t i = 0; i < arrivals.size(); ++i) {
    if (!arrivals[i].regular) continue;
    ++files;
    only = int(i);
    if (named < 0 && core::sameName(arrivals[i].path, typed)) named = int(i);
  }
  return files == 1 ? only : named;
}

UploadStaging::UploadStaging(const std::string& roomDir) {
  std::error_code ec;
  std::filesystem::path room = std::filesystem::absolute(roomDir, ec);
  if (ec) return;
  roomFd_ = ::open(room.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (roomFd_ < 0) return;
  // What a board that went down in the middle of a transfer left.
  for (const Entry& e : readEntries(roomFd_, ""))
    if (S_ISDIR(e.mode) && e.name.compare(0, kPrefix.size(), kPrefix) == 0) removeTree(roomFd_, e.name);
  std::string tmpl = (room / (std::string(kPrefix) + "XXXXXX")).string();
  if (::mkdtemp(tmpl.data()) == nullptr) return;   // made with mode 0700
  path_ = tmpl;
  fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd_ < 0) ::rmdir(path_.c_str());
}

UploadStaging::~UploadStaging() {
  if (fd_ >= 0) {
    ::close(fd_);
    removeTree(roomFd_, std::filesystem::path(path_).filename().string());
  }
  if (roomFd_ >= 0) ::close(roomFd_);
}

std::vector<Arrival> UploadStaging::arrivals() const {
  std::vector<Arrival> out;
  if (fd_ >= 0) collect(fd_, "", out);
  std::sort(out.begin(), out.end(), [](const Arrival& a, const Arrival& b) { return a.path < b.path; });
  return out;
}

bool UploadStaging::moveIn(const std::string& path, const std::string& name) {
  if (!ok()) return false;
  // Looked at, not opened: the sender's mode may deny the board reading
  // the file until it has set its own.
  struct stat st {};
  if (::fstatat(fd_, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
  if (::fchmodat(fd_, path.c_str(), newFileMode(), 0) != 0) return false;
  if (::renameat2(fd_, path.c_str(), roomFd_, name.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the rename that never replaces: a new link never
  // replaces either, and one without links (FAT) gets a plain rename after
  // a look; nothing else writes in the room meanwhile.
  if (::linkat(fd_, path.c_str(), roomFd_, name.c_str(), 0) == 0) {
    ::unlinkat(fd_, path.c_str(), 0);
    return true;
  }
  if (errno != EPERM && errno != EOPNOTSUPP) return false;
  if (::faccessat(roomFd_, name.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return false;
  return ::renameat(fd_, path.c_str(), roomFd_, name.c_str()) == 0;
}

std::vector<std::string> takeArrivals(UploadStaging& staging, const std::string& typed, const std::string& protocol,
                                      const std::string& room) {
  auto tellRefusal = [&](const std::string& path, Refusal r) { refuse(path, r, protocol, room); };
  std::vector<std::string> stored;
  const std::vector<Arrival> got = staging.arrivals();
  if (typed.empty()) {
    for (const Arrival& a : got) {
      Refusal r = batchRefusal(a, takenInRoom);
      if (r == Refusal::none && !staging.moveIn(a.path, a.path)) r = Refusal::notStored;
      if (r != Refusal::none) tellRefusal(a.path, r);
      else stored.push_back(a.path);
    }
    return stored;
  }
  // One file was named: whatever the sender called it, it is stored under
  // the name the caller typed (and gave his comments for), which has
  // passed every check. Anything more is not his to send here.
  const int keep = singleChoice(got, typed);
  for (size_t i = 0; i < got.size(); ++i)
    if (int(i) != keep) tellRefusal(got[i].path, got[i].regular ? Refusal::notBatch : Refusal::notAFile);
  if (keep < 0) return stored;
  const Arrival& a = got[size_t(keep)];
  Refusal r = !validNewFileName(typed) ? Refusal::invalidName : takenInRoom(typed) ? Refusal::fileExists : Refusal::none;
  if (r == Refusal::none && !staging.moveIn(a.path, typed)) r = Refusal::notStored;
  if (r != Refusal::none) {
    tellRefusal(a.path, r);
    return stored;
  }
  if (a.path != typed) terminal::userPrintf("\n %s kept as %s.", shownName(a.path).c_str(), typed.c_str());
  stored.push_back(typed);
  return stored;
}

}  // namespace files
