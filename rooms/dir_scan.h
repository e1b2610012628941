// File names a user types and the scan of a directory: the check that keeps
// a typed name inside the directory it is meant for and away from DOS
// devices and the system's own data files, and the scan that collects the
// entries of the current directory matching a pattern into FILEDIR, one
// ready-made text line per file, in name order.
//
// The directory rooms list these lines; the help files walk them for a
// wildcard request. The listings and aide commands of a directory room are
// files/directory.h.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace files {

// True when the name holds `*` or `?`.
bool hasWildcards(std::string_view name);

// 1 when the name may be used as a file name, -1 when not. protocol is the
// 1-based index of a transfer protocol, 0 for none; only a batch protocol
// allows a space in the name. A name made of dots only (".", "..") or
// beginning with `-` is refused too: the first would leave the directory,
// the second would be read as an option by a transfer program.
int validFilename(std::string_view name, int protocol);

// The DOS 8.3 form: one to eight characters, then at most one dot and one
// to three more. The records of FILEINFO.VEL hold twelve characters.
bool isShortName(std::string_view name);

// A name a new file of a room may be given, as the caller types it for an
// upload or his sender names it: one file's valid name (so no blank, whatever
// the protocol), without wildcards and in the 8.3 form.
bool validNewFileName(std::string_view name);

// Whether protocol n (1-based) is a batch protocol. The protocol table
// installs its test here; until then no protocol is one.
void setBatchProtocolTest(std::function<bool(int)> test);

// The brief form of a FILEDIR entry: the name in 12 columns and a blank.
std::string briefEntry(std::string_view name);
// The file name of a brief entry (the blanks behind it removed).
std::string briefEntryName(std::string_view entry);

// Minutes a transfer of size bytes takes at the current line speed (ten bits
// a byte).
double transferMinutes(int64_t size);

// The extended form of a FILEDIR entry, " %-12s %s %7ld %9.2f %s ": a marker
// column, the name, a blank (`*` for a hidden file), the file date, the size,
// the transfer time in minutes at the current line speed and the file time.
std::string extendedEntry(std::string_view name, bool hidden, uint16_t dosDate, uint16_t dosTime,
                          int64_t size);
// The column after the name in an extended entry of that name: where the
// hidden marker stands.
size_t markerColumn(std::string_view name);

// The packed DOS date and time words of a Unix time, in local time. A date
// before 1980 or past 2107 cannot be packed and gives date 0, which the date
// text shows as 80Jan01.
uint16_t dosDateOf(time_t when);
uint16_t dosTimeOf(time_t when);

// One entry of a scan: its ready-made text, and the name the file has on
// disk (the text shows it in lower case, and a long name may not fit).
struct FileDirEntry {
  std::string text;
  std::string name;
  bool hidden = false;
};

// Scans the current directory for files matching pattern (wildMatch; a name
// without a dot is tested with one appended, so "*.*" finds it) and returns
// their entries sorted by text. Names are lower case. Directories, system
// files and FILEINFO.VEL are left out, hidden files for anybody but an aide.
// At most #MAXFILES - 1 entries are taken; a directory with more files is
// reported to the user and the aides.
std::vector<FileDirEntry> scanFileDir(const std::string& pattern, bool extended);
// The texts of the entries alone, in the brief or the extended form.
std::vector<std::string> scanDirectory(const std::string& pattern, bool extended);
std::vector<std::string> scanDirectory(const std::string& pattern);   // brief

}  // namespace files
