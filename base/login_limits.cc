// The optional CONFIG.VEL keywords of the login limits.
#include "base/login_limits.h"

#include <cstdio>

#include "base/config_reader.h"
#include "base/system.h"

namespace core {

namespace {

// A day: a longer lock or limit is no different for a caller, and the
// seconds arithmetic stays far from overflowing.
constexpr long kMostSeconds = 86400;

struct LimitKey {
  const char* name;
  int LoginLimits::*field;
};
constexpr LimitKey kLimitKeys[] = {
    {"#LOGINTRIES", &LoginLimits::tries},
    {"#LOGINDELAY", &LoginLimits::delay},
    {"#LOGINLOCK", &LoginLimits::lock},
    {"#UNLOGLIMIT", &LoginLimits::unlogLimit},
};

}  // namespace

LimitKeyword applyLoginLimit(int argc, char** args) {
  if (argc < 1) return LimitKeyword::NotOne;
  for (const LimitKey& k : kLimitKeys) {
    if (!sameWord(args[0], k.name)) continue;
    if (argc < 2) return LimitKeyword::NoValue;
    long n = decimalValue(args[1]);
    loginLimits().*k.field = int(n < 0 ? 0 : n > kMostSeconds ? kMostSeconds : n);
    return LimitKeyword::Applied;
  }
  return LimitKeyword::NotOne;
}

void readLoginLimits() {
  loginLimits() = LoginLimits{};
  std::FILE* f = std::fopen(kConfigFile, "r");
  if (f == nullptr) return;
  char line[kVelLineBytes + 1];
  char* args[kMaxArgs];
  // A line without its value was refused when the file was read whole; one
  // written since leaves its default.
  while (int argc = readVelKeywordLine(f, line, args)) applyLoginLimit(argc, args);
  std::fclose(f);
}

}  // namespace core
