// The file-name check and the directory scan. On Linux the directory is read
// with readdir, where DOS had find-first/find-next over "*.*"; the attribute
// bits DOS reported come from platform/file_attr.h.
#include "files/dir_scan.h"

#include <dirent.h>
#include <strings.h>

#include <algorithm>
#include <cstdio>

#include "core/syslog.h"
#include "core/system.h"
#include "core/text.h"
#include "platform/file_attr.h"
#include "rooms/room_record.h"
#include "terminal/output.h"
#include "users/call_vars.h"

namespace files {

namespace {

// Checks typed file names and turns the current directory into sorted text lines. scanFileDir
// filters what readdir returns by attribute and pattern, and has briefEntry or extendedEntry build
// each line; scanDirectory passes on the lines alone. The scan reads ".", so the caller must have
// changed into the wanted directory first. validFilename stands apart from the scan and consults
// the test held here, which setBatchProtocolTest replaces.
std::function<bool(int)> gBatchTest;

// The wildcards are not in this set, so a pattern such as *.txt passes validFilename; a caller
// that needs one single file asks hasWildcards as well.
constexpr std::string_view kForbidden = "'\"/\\[]:|&^<>+=;,";

// Compared with the part of a name before its first dot, at most five
// characters of it, so CONSOLE.TXT passes while COM1.ANY does not.
constexpr const char* kDevices[] = {"CON",  "AUX", "COM1", "COM2", "COM3", "COM4",
                                    "LPT1", "PRN", "LPT2", "LPT3", "NUL"};

// The system's own files, compared whole.
constexpr const char* kReserved[] = {"LOG.DAT",  "MSG.DAT",  "GRP.DAT",      "CONFIG.VEL",
                                     "HALL.DAT", "ROOM.DAT", "FILEINFO.VEL", "CLOCK$"};

bool sameIgnoringCase(std::string_view a, const char* b) {
  // strcasecmp needs a terminated string, which a view into a longer name does not give, hence the
  // copy.
  std::string s(a);
  return ::strcasecmp(s.c_str(), b) == 0;
}

std::string lowerCase(std::string s) {
  // Only ASCII letters change, so bytes of a multibyte character in a name on disk stay intact.
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return s;
}

}  // namespace

bool hasWildcards(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

void setBatchProtocolTest(std::function<bool(int)> test) { gBatchTest = std::move(test); }

int validFilename(std::string_view name, int protocol) {
  bool batch = protocol > 0 && gBatchTest && gBatchTest(protocol);
  for (char ch : name) {
    uint8_t c = uint8_t(ch);
    if (c < 0x20 || c >= 0x80) return -1;
    if (c == ' ' && !batch) return -1;
    if (kForbidden.find(ch) != std::string_view::npos) return -1;
  }
  std::string_view stem = name.substr(0, std::min(name.find('.'), size_t(5)));
  for (const char* device : kDevices)
    if (sameIgnoringCase(stem, device)) return -1;
  for (const char* reserved : kReserved)
    if (sameIgnoringCase(name, reserved)) return -1;
  return 1;
}

std::string briefEntry(std::string_view name) {
  char line[91];
  // The precision bounds the read, as a string_view need not be terminated, and at 76 characters
  // plus the blank and the NUL the text fits the buffer.
  std::snprintf(line, sizeof line, "%-12.*s ", int(std::min(name.size(), size_t(76))), name.data());
  return line;
}

std::string briefEntryName(std::string_view entry) {
  size_t end = entry.find_last_not_of(' ');
  return std::string(entry.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

std::vector<std::string> scanDirectory(const std::string& pattern) {
  std::vector<std::string> fileDir;
  DIR* dir = ::opendir(".");
  if (!dir) return fileDir;
  const int maxFiles = core::cfg().maxFiles;
  const bool aide = users::callVars().userAide;
  while (dirent* e = ::readdir(dir)) {
    std::string real = e->d_name;
    if (real == "." || real == "..") continue;
    int attr = platform::getFileAttributes(real);
    if (attr < 0) continue;  // gone since readdir saw it
    if (attr & (platform::kAttrDirectory | platform::kAttrSystem)) continue;
    if ((attr & platform::kAttrHidden) && !aide) continue;
    // What DOS would have found from here on: the table is full and the
    // directory holds more.
    if (int(fileDir.size()) >= maxFiles - 1) {
      const std::string& room = rooms::state().roomBuf.name;
      core::aideMessage(" \n More then %d files in room %s. \n", maxFiles, room.c_str());
      core::postAideMessage();
      terminal::colourPrintf('3', "\n Warning: more then %d files.\n\n", maxFiles);
      break;
    }
    std::string name = lowerCase(real);
    std::string tested = name.find('.') == std::string::npos ? name + "." : name;
    if (!core::wildMatch(tested.c_str(), pattern.c_str())) continue;
    if (sameIgnoringCase(name, "FILEINFO.VEL")) continue;
    fileDir.push_back(briefEntry(name));
  }
  ::closedir(dir);
  std::sort(fileDir.begin(), fileDir.end());
  return fileDir;
}

}  // namespace files
