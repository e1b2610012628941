// The mapping from errno to the device errors and their report.
#include "base/device_error.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "base/system.h"

namespace terminal {

namespace {

constexpr const char* kMessages[16] = {
    "write protect",     "unknown unit",     "drive not ready",      "unknown command",
    "data error (CRC)",  "bad request",      "seek error",           "unknown media type",
    "sector not found",  "printer out of paper", "write fault",      "read fault",
    "general failure",   "reserved",         "reserved",             "invalid disk change",
};

enum : int {
  kWriteProtect = 0, kNotReady = 2, kDataError = 4, kUnknownMedia = 7, kOutOfPaper = 9,
  kWriteFault = 10, kReadFault = 11, kGeneralFailure = 12, kDiskChange = 15,
};

bool isCharDevice(std::string_view path, int fd) {
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) == 0) return S_ISCHR(st.st_mode);
  if (!path.empty() && ::stat(std::string(path).c_str(), &st) == 0) return S_ISCHR(st.st_mode);
  return false;
}

// The name of an open file, for the drive character of the report.
std::string nameOfFd(int fd) {
  if (fd < 0) return {};
  char buf[4096];
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
  return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

}  // namespace

const char* deviceErrorMessage(int code) {
  return code >= 0 && code < 16 ? kMessages[code] : nullptr;
}

int deviceErrorCode(int err, DeviceOp op, bool onCharDevice) {
  switch (err) {
    case EROFS:
      return kWriteProtect;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return kNotReady;
    case EMEDIUMTYPE:
      return kUnknownMedia;
    case EBADMSG:  // a checksum the file system found wrong
      return kDataError;
    case ESTALE:  // the medium under an open file went away and came back
      return kDiskChange;
    case EUCLEAN:  // file system structure damaged
      return kGeneralFailure;
    case ENOSPC:
    case EDQUOT:
      // The printer driver says "no space" when the paper runs out.
      return onCharDevice ? kOutOfPaper : kWriteFault;
    case EIO:
      if (op == DeviceOp::Write) return kWriteFault;
      if (op == DeviceOp::Read) return kReadFault;
      return kGeneralFailure;
    default:
      return -1;
  }
}

int deviceErrorHandler(int err, DeviceOp op, std::string_view path, int fd) {
  bool charDev = isCharDevice(path, fd);
  int code = deviceErrorCode(err, op, charDev);
  if (code < 0) return 0;
  if (charDev) {
    core::userText("\nDevice error\n");
  } else {
    std::string name = path.empty() ? nameOfFd(fd) : std::string(path);
    char drive = name.empty() ? ' ' : name[0];
    char buf[80];
    std::snprintf(buf, sizeof buf, "\nError: %s on drive %c\n", deviceErrorMessage(code), drive);
    core::userText(buf);
  }
  return kDeviceErrorResult;
}

}  // namespace terminal
