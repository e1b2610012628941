// Process-wide state of the core: the configuration record, the start
// directory, the debug switch and the exit request; the build stamp; and the
// path resolution every module needs. changeDir and fileExists live in
// base/misc.h, included here so that their callers need nothing more.
//
// Text meant for the console before the console layer is up goes through
// consoleText(), whose sink the console replaces once it runs.
#pragma once

#include <cstdint>
#include <functional>
#include <ctime>
#include <string>
#include <string_view>

#include "base/config_record.h"
#include "base/login_limits.h"
#include "base/misc.h"

namespace core {

inline constexpr const char* kProgramName = "Quorvel";
inline constexpr const char* kFamilyName = "Vellora";
inline constexpr const char* kVersion = "41x";
// The stamp stored in etc.tab. It names the layout of the record and of the
// table files, not the moment of compilation: change it whenever one of those
// layouts changes, so that an old etc.tab leads to a full configuration.
inline constexpr const char* kBuildDate = "Dec 22 2026";
inline constexpr const char* kBuildTime = "15:00:01";

struct State {
  ConfigRecord cfg;
  LoginLimits limits;        // the CONFIG.VEL settings etc.tab does not hold
  std::string startDir;      // directory current at start-up (etc.tab, CONFIG.VEL)
  bool debugMode = false;
  uint8_t exitRequest = 0;
  time_t startTime = 0;      // when initSystem finished ("Up time")
};
State& state();
void resetState();
inline ConfigRecord& cfg() { return state().cfg; }
inline LoginLimits& loginLimits() { return state().limits; }

// A configured path as the system uses it: a relative one is taken relative
// to startDir, so that the many directory changes all land where the sysop
// meant. An empty startDir leaves the path as written.
std::string resolvePath(std::string_view path);

// Where text for the console goes (standard output until the console runs).
using TextSink = std::function<void(std::string_view)>;
void setConsoleSink(TextSink sink);
void consoleText(std::string_view text);
// printf-style convenience over consoleText.
void consolePrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Where text for the user goes (changeDir's message, device errors) until
// the output layer installs userPrintf here; the console meanwhile.
void setUserSink(TextSink sink);
void userText(std::string_view text);

}  // namespace core
