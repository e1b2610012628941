// Shared pieces of the room, hall and group tests: a scratch directory that
// is the current directory for the test, the console captured, the module
// states reset, and byte images built from (offset, hex) pieces so that the
// expected layout is written out independently of the codecs' constants.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/system.h"
#include "rooms/halls.h"
#include "rooms/room_record.h"

namespace roomsTest {

struct Piece {
  size_t offset;
  const char* hex;   // pairs of hex digits, blanks allowed
};

inline std::vector<uint8_t> image(size_t size, std::initializer_list<Piece> pieces) {
  std::vector<uint8_t> out(size, 0);
  for (const Piece& p : pieces) {
    size_t at = p.offset;
    std::string digits;
    for (const char* c = p.hex; *c; ++c)
      if (*c != ' ') digits += *c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
      out.at(at++) = uint8_t(std::stoul(digits.substr(i, 2), nullptr, 16));
  }
  return out;
}

inline std::vector<uint8_t> readFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::string readText(const std::string& name) {
  std::vector<uint8_t> b = readFile(name);
  return std::string(b.begin(), b.end());
}

// A crash ends the process with a non-zero code.
inline bool crashed(int status) { return WIFEXITED(status) && WEXITSTATUS(status) != 0; }

// Inside a death test: the console goes to standard error, where the test
// framework reads what the child printed.
inline void consoleToStderr() {
  core::setConsoleSink([](std::string_view t) { std::fwrite(t.data(), 1, t.size(), stderr); });
}

class Scratch : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qvel-rooms-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(tmpl));
    dir_ = tmpl;
    char here[4096];
    ASSERT_NE(nullptr, ::getcwd(here, sizeof here));
    back_ = here;
    ASSERT_EQ(0, ::chdir(dir_.c_str()));
    rooms::resetState();
    halls::resetState();
    core::setConsoleSink([this](std::string_view t) { console_ += t; });
  }
  void TearDown() override {
    rooms::resetState();
    halls::resetState();
    core::setConsoleSink(nullptr);
    ASSERT_EQ(0, ::chdir(back_.c_str()));
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(0, std::system(cmd.c_str()));
  }

  std::string console_;

 private:
  std::string dir_, back_;
};

}  // namespace roomsTest
