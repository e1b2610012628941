// DOS attribute byte <-> owner write bit + one-byte extended attribute.
#include "platform/file_attr.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>

namespace platform {

namespace {

// The bits that live in the extended attribute.
constexpr uint8_t kStoredBits = kAttrHidden | kAttrSystem | kAttrArchive;

// Failing here means the file system keeps no extended attributes (or
// refuses them to us): the bits are then simply not kept, as documented.
void storeBits(const std::string& name, uint8_t stored) {
  if (stored != 0) {
    setxattr(name.c_str(), kAttrXattrName, &stored, 1, 0);
  } else {
    // A plain file carries no attribute at all.
    removexattr(name.c_str(), kAttrXattrName);
  }
}

}  // namespace

int getFileAttributes(const std::string& name) {
  struct stat st {};
  if (stat(name.c_str(), &st) != 0) return -1;
  int attr = 0;
  if (!(st.st_mode & S_IWUSR)) attr |= kAttrReadOnly;
  if (S_ISDIR(st.st_mode)) attr |= kAttrDirectory;
  uint8_t stored = 0;
  // No attribute, no support for them, or a value of another size (not
  // ours): the bits read as clear.
  if (getxattr(name.c_str(), kAttrXattrName, &stored, 1) == 1) attr |= stored & kStoredBits;
  return attr;
}

int setFileAttributes(const std::string& name, uint8_t attr) {
  struct stat st {};
  if (stat(name.c_str(), &st) != 0) return -1;
  mode_t mode = st.st_mode & 07777;
  mode_t want = (attr & kAttrReadOnly) ? (mode & ~S_IWUSR) : (mode | S_IWUSR);
  // Writing an extended attribute needs write access to the file, so it is
  // written while the file is still (or already) writable.
  bool lockFirst = !(want & S_IWUSR);
  if (!lockFirst && want != mode && chmod(name.c_str(), want) != 0) return -1;
  storeBits(name, attr & kStoredBits);
  if (lockFirst && want != mode && chmod(name.c_str(), want) != 0) return -1;
  return 0;
}

int64_t diskFree(const std::string& path) {
  struct statvfs fs {};
  if (statvfs(path.c_str(), &fs) != 0) return -1;
  return int64_t(fs.f_bavail) * int64_t(fs.f_frsize);
}

}  // namespace platform
