// The directory-permission check: the #DIRECTORY lines of EXTERNAL.VEL name
// the paths (with wildcards) that no directory room may be pointed at from
// the modem.
//
// EXTERNAL.VEL is read here on its own, for its #DIRECTORY lines only; the
// external-programs reader owns the rest of the file and can take these
// lines over through readDirectoryPatterns.
#include "admin/room_edit.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "base/crash.h"
#include "base/system.h"
#include "base/text.h"

namespace rooms {

namespace {

constexpr const char* kExternalFile = "EXTERNAL.VEL";
constexpr size_t kLineLength = 90;   // lines are read in pieces of this size

std::string externalPath() {
  const std::string& home = core::cfg().homePath;
  std::string dir = home.empty() ? std::string(".") : core::resolvePath(home);
  if (dir.back() != '/') dir += '/';
  std::string found = core::dosFindName(dir + kExternalFile);
  return found.empty() ? dir + kExternalFile : found;
}

// The forms under which a typed path is tested: as typed, and as the
// directory it really names. Without the second, "/srv/./secret" or
// "//srv/secret" would slip past a pattern written for "/srv/secret".
std::vector<std::string> pathForms(const std::string& path) {
  std::vector<std::string> forms{path};
  if (path.empty()) return forms;
  std::error_code ec;
  std::filesystem::path p = core::resolvePath(path);
  std::filesystem::path abs = std::filesystem::weakly_canonical(std::filesystem::absolute(p, ec), ec);
  if (ec) abs = std::filesystem::absolute(p, ec).lexically_normal();
  std::string s = abs.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  if (!ec && s != path) forms.push_back(s);
  return forms;
}

}  // namespace

bool directoryPatternOf(std::string_view line, std::string& pattern) {
  if (line.size() < 5 || line[0] != '#') return false;
  static const char kKey[] = "#DIRE";
  for (size_t i = 0; i < 5; ++i)
    if (std::toupper(uint8_t(line[i])) != kKey[i]) return false;
  std::string buf(line);
  buf.push_back('\0');
  buf.push_back('\0');   // splitArgs writes one NUL past the text's own
  char* args[core::kMaxArgs];
  int n = core::splitArgs(args, buf.data());
  if (n < 2) return false;
  pattern = args[1];
  return true;
}

bool readDirectoryPatterns(std::vector<std::string>& patterns) {
  std::FILE* f = std::fopen(externalPath().c_str(), "r");
  if (!f) return false;
  char line[kLineLength];
  std::string pattern;
  while (std::fgets(line, sizeof line, f)) {
    size_t len = std::strlen(line);
    while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r')) line[--len] = '\0';
    if (directoryPatternOf(std::string_view(line, len), pattern)) patterns.push_back(pattern);
  }
  std::fclose(f);
  return true;
}

bool dirForbidden(const std::string& path) {
  std::vector<std::string> patterns;
  if (!readDirectoryPatterns(patterns)) {
    core::systemCrash("roomb", 829, std::string("Can't find ") + kExternalFile + "!");
  }
  const std::vector<std::string> forms = pathForms(path);
  for (const std::string& pattern : patterns)
    for (const std::string& form : forms)
      if (core::wildMatch(form.c_str(), pattern.c_str())) return true;
  return false;
}

}  // namespace rooms
