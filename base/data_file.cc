#include "base/data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/system.h"
#include "base/private_file.h"

namespace core {

namespace {

struct NewFile {
  std::string name;       // as the caller named it
  std::string finalPath;  // both absolute: the directory may change
  std::string tempPath;
};

std::vector<NewFile> gNewFiles;
std::string gLastError;
bool gLastCreationFailed = false;

std::string absolute(const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return name;
  return std::string(cwd) + "/" + name;
}

std::string tempNameOf(const std::string& name) { return name + ".new"; }

std::string reason(const std::string& name, int err) { return name + ": " + std::strerror(err); }

std::string shortText(const std::string& name, uint64_t have, uint64_t want) {
  return name + " is short: " + std::to_string(have) + " of " + std::to_string(want) + " bytes";
}

// The opened file's own check: a file that is not whole would only end
// the run later with a read failure that does not say which file it was.
std::string openProblem(int fd, const std::string& name, uint64_t size) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return reason(name, errno);
  if (!S_ISREG(st.st_mode)) return name + ": Not a regular file";
  if (uint64_t(st.st_size) < size) return shortText(name, uint64_t(st.st_size), size);
  return {};
}

void forget(const std::string& finalPath) {
  for (size_t i = 0; i < gNewFiles.size(); ++i)
    if (gNewFiles[i].finalPath == finalPath) {
      gNewFiles.erase(gNewFiles.begin() + long(i));
      return;
    }
}

OpenedDataFile failure(std::string why, bool creating = false) {
  OpenedDataFile out;
  if (creating) consolePrintf(" %s \n", why.c_str());
  gLastError = why;
  gLastCreationFailed = creating;
  out.error = std::move(why);
  return out;
}

OpenedDataFile createDataFile(const std::string& name, uint64_t size) {
  consolePrintf(" %s not found, creating new file. \n", name.c_str());
  NewFile nf{name, absolute(name), absolute(tempNameOf(name))};
  forget(nf.finalPath);
  // A .new file left by a start that did not finish goes first: the file
  // made in its place is new, and the board's alone.
  ::unlink(nf.tempPath.c_str());
  int fd = platform::openPrivateFd(nf.tempPath, O_RDWR | O_EXCL);
  if (fd < 0) return failure(reason(name, errno), true);
  // The whole size at once: a disk without room for the file says so now,
  // not in the middle of its initialisation.
  int err = size > 0 ? ::posix_fallocate(fd, 0, off_t(size)) : 0;
  std::FILE* f = err == 0 ? ::fdopen(fd, "r+b") : nullptr;
  if (f == nullptr) {
    if (err == 0) err = errno;
    ::close(fd);
    ::unlink(nf.tempPath.c_str());
    return failure(reason(name, err), true);
  }
  gNewFiles.push_back(nf);
  consoleText(" It will be initialized. \n");
  OpenedDataFile out;
  out.how = DataFileOpen::created;
  out.file = f;
  return out;
}

}  // namespace

OpenedDataFile openOrCreateDataFile(const std::string& name, uint64_t size) {
  int fd;
  do fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // Only a file that is not there is created; one that is there but
    // cannot be opened (a permission, a directory of that name) is
    // reported and never replaced.
    if (errno != ENOENT) return failure(reason(name, errno));
    // A link whose target is gone (a disk not mounted) is not a missing
    // file: a new one would take the link's place and hide the real one.
    struct stat st;
    if (::lstat(name.c_str(), &st) == 0) return failure(reason(name, ENOENT));
    return createDataFile(name, size);
  }
  std::string problem = openProblem(fd, name, size);
  std::FILE* f = problem.empty() ? ::fdopen(fd, "r+b") : nullptr;
  if (f == nullptr) {
    if (problem.empty()) problem = reason(name, errno);
    ::close(fd);
    return failure(problem);
  }
  // The file is there: a .new beside it is a leftover of a start that
  // failed before the file was put back by hand or from a backup.
  forget(absolute(name));
  ::unlink(tempNameOf(name).c_str());
  OpenedDataFile out;
  out.how = DataFileOpen::opened;
  out.file = f;
  return out;
}

const std::string& lastDataFileError() { return gLastError; }
bool lastDataFileCreationFailed() { return gLastCreationFailed; }

std::string dataFileInUse(const std::string& name) {
  std::string full = absolute(name);
  for (const NewFile& nf : gNewFiles)
    if (nf.finalPath == full) return nf.tempPath;
  return name;
}

std::string dataFileProblem(const std::string& name, uint64_t size) {
  int fd;
  // Opened as the board opens it, for update, so that the reason is the
  // one its own open would meet; nothing is read or written.
  do fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return reason(name, errno);
  std::string problem = openProblem(fd, name, size);
  ::close(fd);
  return problem;
}

std::string commitNewDataFiles() {
  for (const NewFile& nf : gNewFiles) {
    int fd = ::open(nf.tempPath.c_str(), O_RDONLY | O_CLOEXEC);
    bool ok = fd >= 0 && ::fsync(fd) == 0;
    int err = errno;
    if (fd >= 0) ::close(fd);
    if (!ok) {
      abandonNewDataFiles();
      return reason(nf.name, err);
    }
  }
  std::vector<NewFile> done;
  for (const NewFile& nf : gNewFiles) {
    if (::rename(nf.tempPath.c_str(), nf.finalPath.c_str()) != 0) {
      int err = errno;
      abandonNewDataFiles();
      return reason(nf.name, err);
    }
    done.push_back(nf);
  }
  gNewFiles.clear();
  // The renames themselves are on disk only once their directories are.
  for (const NewFile& nf : done)
    if (!platform::syncDirectoryOf(nf.finalPath)) return reason(nf.name, errno);
  return {};
}

void abandonNewDataFiles() {
  for (const NewFile& nf : gNewFiles) ::unlink(nf.tempPath.c_str());
  gNewFiles.clear();
}

}  // namespace core
