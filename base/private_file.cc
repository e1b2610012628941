#include "base/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

int openRetrying(const char* path, int flags, mode_t mode) {
  int fd;
  do fd = ::open(path, flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

int openPrivateFd(const std::string& path, int flags) {
  flags &= ~O_CREAT;
  // Created here, the file is ours to give 0600; the umask can only take
  // bits away from the open's mode, and a umask of 0177 or more would
  // take the owner's too, so the mode is set once more outright.
  int fd = openRetrying(path.c_str(), flags | O_CREAT | O_EXCL, 0600);
  if (fd >= 0) {
    if (::fchmod(fd, 0600) != 0) {
      int e = errno;
      ::close(fd);
      ::unlink(path.c_str());
      errno = e;
      return -1;
    }
    return fd;
  }
  if (errno != EEXIST || (flags & O_EXCL)) return -1;
  return openRetrying(path.c_str(), flags, 0600);
}

std::FILE* openPrivateFile(const std::string& path, const char* mode) {
  bool plus = std::strchr(mode, '+') != nullptr;
  int flags = plus ? O_RDWR : O_WRONLY;
  switch (mode[0]) {
    case 'a': flags |= O_APPEND; break;
    case 'w': flags |= O_TRUNC; break;
    case 'r':
      if (!plus) {
        errno = EINVAL;
        return nullptr;
      }
      break;
    default: errno = EINVAL; return nullptr;
  }
  if (std::strchr(mode, 'x')) flags |= O_EXCL;
  // "r+" opens only what is there, as std::fopen's does.
  int fd = mode[0] == 'r' ? openRetrying(path.c_str(), flags, 0) : openPrivateFd(path, flags);
  if (fd < 0) return nullptr;
  // fdopen knows no 'x'; the mode it is given only has to match the open.
  const char* streamMode = mode[0] == 'a' ? (plus ? "a+" : "a") : (plus ? "r+" : "w");
  std::FILE* f = ::fdopen(fd, streamMode);
  if (!f) {
    int e = errno;
    ::close(fd);
    errno = e;
  }
  return f;
}

bool syncDirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int fd = openRetrying(dir.c_str(), O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  int e = errno;
  ::close(fd);
  errno = e;
  return ok;
}

}  // namespace platform
