// What the fuzz targets share: a scratch directory made once per process
// (run_fuzz.sh names it; otherwise a fresh one under /tmp), quiet text
// sinks, and the fatal exits turned into an exception the target catches,
// so that a reader that ends the board on bad input can be run again.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/crash.h"
#include "base/system.h"

namespace fuzz {

struct FatalExit {
  int code;
  std::string why;
};

inline const std::string& scratch() {
  static const std::string dir = [] {
    std::string d;
    if (const char* env = std::getenv("QVEL_FUZZ_SCRATCH")) {
      d = env;
      std::filesystem::create_directories(d);
    } else {
      char tmpl[] = "/tmp/qvel-fuzz-XXXXXX";
      d = ::mkdtemp(tmpl);
    }
    return std::filesystem::canonical(d).string();
  }();
  return dir;
}

inline std::string inScratch(const std::string& name) { return scratch() + "/" + name; }

// Makes the scratch directory current (the readers work in the current
// directory) and silences the console and the user's output.
inline void enterScratch() {
  if (::chdir(scratch().c_str()) != 0) std::abort();
  core::setConsoleSink([](std::string_view) {});
  core::setUserSink([](std::string_view) {});
  core::fatalExitHook() = [](int code, const std::string& why) { throw FatalExit{code, why}; };
}

inline void writeFile(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

inline void writeFile(const std::string& path, std::string_view text) {
  writeFile(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// A fatal exit that bad input may lawfully cause (the configuration's fatal
// error) is caught by the target; any other is a finding.
[[noreturn]] inline void unexpectedExit(const FatalExit& e) {
  std::fprintf(stderr, "unexpected fatal exit %d: %s\n", e.code, e.why.c_str());
  std::abort();
}

}  // namespace fuzz

namespace fuzz {

// Splits an input that stands for several files at each line "%%%": the
// parts are the files in their order (missing ones empty).
inline std::string part(const uint8_t* data, size_t size, int which) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  for (int k = 0; k < which; ++k) {
    size_t at = all.find("%%%\n");
    if (at == std::string_view::npos) return "";
    all.remove_prefix(at + 4);
  }
  size_t end = all.find("%%%\n");
  return std::string(all.substr(0, end));
}

// A fresh core state whose start and home directory is the scratch
// directory, made current.
inline void freshCore() {
  core::resetState();
  enterScratch();
  core::state().startDir = scratch();
  core::cfg().homePath = scratch();
}

}  // namespace fuzz
