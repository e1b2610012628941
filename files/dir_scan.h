// File names a user types and the scan of a directory: the check that keeps
// a typed name inside the directory it is meant for and away from DOS
// devices and the system's own data files, and the scan that collects the
// entries of the current directory matching a pattern into FILEDIR, one
// ready-made text line per file, in name order.
//
// The directory rooms list these lines; the help files walk them for a
// wildcard request.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace files {

// True when the name holds `*` or `?`.
bool hasWildcards(std::string_view name);

// 1 when the name may be used as a file name, -1 when not. protocol is the
// 1-based index of a transfer protocol, 0 for none; only a batch protocol
// allows a space in the name.
int validFilename(std::string_view name, int protocol);

// Whether protocol n (1-based) is a batch protocol. The protocol table
// installs its test here; until then no protocol is one.
void setBatchProtocolTest(std::function<bool(int)> test);

// The brief form of a FILEDIR entry: the name in 12 columns and a blank.
std::string briefEntry(std::string_view name);
// The file name of a brief entry (the blanks behind it removed).
std::string briefEntryName(std::string_view entry);

// Scans the current directory for files matching pattern (wildMatch; a name
// without a dot is tested with one appended, so "*.*" finds it) and returns
// their brief entries sorted by text. Names are lower case. Directories,
// system files and FILEINFO.VEL are left out, hidden files for anybody but
// an aide. At most #MAXFILES - 1 entries are taken; a directory with more
// files is reported to the user and the aides.
std::vector<std::string> scanDirectory(const std::string& pattern);

}  // namespace files
