// The crash report names its time through the date formatter, which is
// built beside this module. Until both are linked into one tree the tests
// of the table and configuration code (which can reach systemCrash) link
// against this weak stand-in; the real formatter, once present, replaces it.
#include <ctime>
#include <string>

#include "core/datetime.h"

namespace core {

__attribute__((weak)) std::string formatDate(size_t n, const char*, time_t time) {
  if (time == 0) time = std::time(nullptr);
  char buf[64];
  struct tm t {};
  localtime_r(&time, &t);
  size_t len = std::strftime(buf, sizeof buf, "%d %b %Y %H:%M:%S", &t);
  return std::string(buf, len < n ? len : n);
}

}  // namespace core
