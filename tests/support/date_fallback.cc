// Stands in for the date module's formatDate while that module is not yet in
// this tree, so that the tests can link code that may end through
// systemCrash (whose report carries the date). tests/CMakeLists.txt adds this
// file only when core/datetime.cc is missing; the real one replaces it.
#include <ctime>
#include <string>

#include "core/datetime.h"

namespace core {

std::string formatDate(size_t n, const char* /*format*/, time_t time) {
  if (time == 0) time = std::time(nullptr);
  char buf[64];
  std::tm tm{};
  localtime_r(&time, &tm);
  size_t len = std::strftime(buf, sizeof buf, "%c", &tm);
  return std::string(buf, len < n ? len : n);
}

}  // namespace core
