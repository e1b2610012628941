// A fresh directory for a test that touches files: made under the system's
// temporary directory, current for the test's lifetime, removed afterwards
// (and the previous current directory restored).
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Moves the process into a private directory for the lifetime of one object, so code under test
// can use relative names without touching the real working tree. The constructor remembers the old
// directory before entering the new one; the destructor undoes both steps. Every file helper
// builds its path from the stored directory, so it still works if a test changes the current
// directory. That directory belongs to the whole process, so nested objects must end in reverse
// order.
class ScratchDir {
 public:
  ScratchDir() {
    old_ = std::filesystem::current_path();
    std::string tmpl = (std::filesystem::temp_directory_path() / "qvel-test-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
    std::filesystem::current_path(path_);
  }
  ~ScratchDir() {
    // The error_code overloads keep filesystem errors from throwing out of the destructor. Leaving
    // comes first, so the directory being removed is no longer the current one.
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
    std::filesystem::remove_all(path_, ec);
  }
  // A copy would remove the same directory a second time.
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  void write(const std::string& name, const std::string& text) const {
    std::ofstream(*this / name, std::ios::binary) << text;
  }
  void writeBytes(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream(*this / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  std::vector<uint8_t> read(const std::string& name) const {
    std::ifstream in(*this / name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string readText(const std::string& name) const {
    std::ifstream in(*this / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(*this / name); }
  void mkdir(const std::string& name) const { std::filesystem::create_directories(*this / name); }

 private:
  std::string old_;
  std::string path_;
};
