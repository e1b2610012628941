// The file-name check and the directory scan. On Linux the directory is read
// with readdir, where DOS had find-first/find-next over "*.*"; the attribute
// bits DOS reported come from platform/file_attr.h.
#include "rooms/dir_scan.h"

#include <dirent.h>
#include <sys/stat.h>
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "base/datetime.h"
#include "base/syslog.h"
#include "base/system.h"
#include "base/text.h"
#include "platform/file_attr.h"
#include "rooms/room_record.h"
#include "terminal/modem.h"
#include "terminal/output.h"
#include "users/call_vars.h"

namespace files {

namespace {

// Checks file names and turns the current directory into sorted lines of text. scanFileDir filters
// what readdir yields by attribute and pattern, formats each file with briefEntry or extendedEntry
// and sorts on that text; scanDirectory keeps only the texts. The results also depend on state
// outside the arguments: the working directory, the configured file limit, the caller's aide flag
// and, for transfer times, the modem's line speed. The batch test held here has to be installed
// before validFilename can accept a space.
std::function<bool(int)> gBatchTest;

constexpr std::string_view kForbidden = "'\"/\\[]:|&^<>+=;,";

// Compared with the part of a name before its first dot, at most five
// characters of it, so CONSOLE.TXT passes while COM1.ANY does not.
constexpr const char* kDevices[] = {"CON",  "AUX", "COM1", "COM2", "COM3", "COM4",
                                    "LPT1", "PRN", "LPT2", "LPT3", "NUL"};

// The system's own files, compared whole.
constexpr const char* kReserved[] = {"LOG.DAT",  "MSG.DAT",  "GRP.DAT",      "CONFIG.VEL",
                                     "HALL.DAT", "ROOM.DAT", "FILEINFO.VEL", "CLOCK$"};

bool sameIgnoringCase(std::string_view a, const char* b) {
  // A string_view need not end in NUL, which strcasecmp requires, hence the copy.
  std::string s(a);
  return ::strcasecmp(s.c_str(), b) == 0;
}

std::string lowerCase(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return s;
}

// Bytes a minute by line speed index (ten bits a byte).
constexpr int32_t kBytesPerMinute[terminal::kRateCount] = {1800, 7200, 14400, 28800, 57600, 115200, 230400};

}  // namespace

double transferMinutes(int64_t size) {
  // Example: index 2 moves 14400 bytes a minute, so a file of 36000 bytes gives 2.5.
  int index = terminal::modem::state().baudIndex;
  // An index outside the table counts as 2400, as the line speed does.
  int32_t rate = index >= 0 && index < terminal::kRateCount ? kBytesPerMinute[index] : kBytesPerMinute[2];
  return double(size) / double(rate);
}

bool hasWildcards(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

void setBatchProtocolTest(std::function<bool(int)> test) { gBatchTest = std::move(test); }

// Returns 1 or -1, never 0, so the result must be compared and not used as a truth value. The
// wildcards * and ? pass here; validNewFileName rejects them separately.
int validFilename(std::string_view name, int protocol) {
  if (name.empty() || name.front() == '-') return -1;
  if (name.find_first_not_of('.') == std::string_view::npos) return -1;
  // Spaces are allowed only for a positive protocol number that the installed test accepts; with
  // no test set they are refused.
  bool batch = protocol > 0 && gBatchTest && gBatchTest(protocol);
  for (char ch : name) {
    uint8_t c = uint8_t(ch);
    if (c < 0x20 || c >= 0x80) return -1;
    if (c == ' ' && !batch) return -1;
    if (kForbidden.find(ch) != std::string_view::npos) return -1;
  }
  // Without a dot, find gives npos and min settles on five. Five characters are one more than the
  // longest device name, so COM10 differs from COM1 and passes.
  std::string_view stem = name.substr(0, std::min(name.find('.'), size_t(5)));
  for (const char* device : kDevices)
    if (sameIgnoringCase(stem, device)) return -1;
  for (const char* reserved : kReserved)
    if (sameIgnoringCase(name, reserved)) return -1;
  return 1;
}

bool isShortName(std::string_view name) {
  const size_t dot = name.find('.');
  // With no dot this is the whole name, since substr cuts npos to the length.
  const std::string_view stem = name.substr(0, dot);
  if (stem.empty() || stem.size() > 8) return false;
  if (dot == std::string_view::npos) return true;
  const std::string_view ext = name.substr(dot + 1);
  // Refuses a trailing dot (README.) and a second dot (A.B.C).
  return !ext.empty() && ext.size() <= 3 && ext.find('.') == std::string_view::npos;
}

bool validNewFileName(std::string_view name) {
  return validFilename(name, 0) == 1 && !hasWildcards(name) && isShortName(name);
}

std::string briefEntry(std::string_view name) {
  char line[91];
  // The precision bounds the read, as the view may lack a NUL, and cuts the name at 76 characters.
  // Shorter names are padded to 12 and a space follows, so a.txt gives 13 characters.
  std::snprintf(line, sizeof line, "%-12.*s ", int(std::min(name.size(), size_t(76))), name.data());
  return line;
}

std::string briefEntryName(std::string_view entry) {
  // Undoes the padding of briefEntry. An entry of nothing but spaces gives an empty name.
  size_t end = entry.find_last_not_of(' ');
  return std::string(entry.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

std::string extendedEntry(std::string_view name, bool hidden, uint16_t dosDate, uint16_t dosTime,
                          int64_t size) {
  std::string date = core::formatFileDate(dosDate);
  std::string time = core::formatFileTime(dosTime);
  char tail[64];
  std::snprintf(tail, sizeof tail, " %7lld %9.2f %s ", static_cast<long long>(size), transferMinutes(size),
                time.c_str());
  std::string entry = " " + std::string(name);
  // A leading space and a name of up to 12 characters fill 13 columns, and the hidden marker comes
  // next. Longer names are not cut but push the marker right; markerColumn computes the same
  // position and must change along with this.
  if (entry.size() < 13) entry.resize(13, ' ');
  entry += hidden ? '*' : ' ';
  return entry + date + tail;
}

size_t markerColumn(std::string_view name) { return 1 + std::max(name.size(), size_t(12)); }

uint16_t dosDateOf(time_t when) {
  std::tm t{};
  if (!::localtime_r(&when, &t)) return 0;
  int year = t.tm_year + 1900 - 1980;
  // The year has seven bits counted from 1980, so dates outside 1980 to 2107 give 0. Example: 5
  // March 2024 is 44 << 9 | 3 << 5 | 5 = 22629.
  if (year < 0 || year > 127) return 0;
  return uint16_t(year << 9 | (t.tm_mon + 1) << 5 | t.tm_mday);
}

uint16_t dosTimeOf(time_t when) {
  std::tm t{};
  if (!::localtime_r(&when, &t)) return 0;
  // A leap second (tm_sec 60) still fits the five bits as 30.
  return uint16_t(t.tm_hour << 11 | t.tm_min << 5 | t.tm_sec / 2);
}

std::vector<FileDirEntry> scanFileDir(const std::string& pattern, bool extended) {
  std::vector<FileDirEntry> fileDir;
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
    // The added dot lets a name without an extension match a pattern that contains one, such as
    // *.*.
    std::string tested = name.find('.') == std::string::npos ? name + "." : name;
    if (!core::wildMatch(tested.c_str(), pattern.c_str())) continue;
    if (sameIgnoringCase(name, "FILEINFO.VEL")) continue;
    FileDirEntry entry;
    // The name keeps its case on disk, which a case-sensitive file system needs to find the file
    // again; the text shows it in lower case.
    entry.name = real;
    entry.hidden = (attr & platform::kAttrHidden) != 0;
    if (extended) {
      struct stat st {};
      // A file removed since its attributes were read is left out.
      if (::stat(real.c_str(), &st) != 0) continue;
      entry.text = extendedEntry(name, entry.hidden, dosDateOf(st.st_mtime), dosTimeOf(st.st_mtime),
                                 int64_t(st.st_size));
    } else {
      entry.text = briefEntry(name);
    }
    fileDir.push_back(std::move(entry));
  }
  ::closedir(dir);
  std::sort(fileDir.begin(), fileDir.end(),
            [](const FileDirEntry& a, const FileDirEntry& b) { return a.text < b.text; });
  return fileDir;
}

std::vector<std::string> scanDirectory(const std::string& pattern, bool extended) {
  std::vector<std::string> texts;
  for (FileDirEntry& e : scanFileDir(pattern, extended)) texts.push_back(std::move(e.text));
  return texts;
}

std::vector<std::string> scanDirectory(const std::string& pattern) { return scanDirectory(pattern, false); }

}  // namespace files
