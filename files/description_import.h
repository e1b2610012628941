// DESCRIPT.ION, the description list other programs keep beside the files
// of a directory (one line per file: the name, a blank, the description),
// and its import into FILEINFO.VEL records. The descimport tool is a thin
// main over this; the reader is shared so that it is tested and fuzzed as
// the tool runs it.
#pragma once

#include <cstdio>

#include "files/file_info.h"

namespace files {

inline constexpr const char* kDescriptionName = "DESCRIPT.ION";
// A longer line is read as several.
inline constexpr int kDescriptionLine = 126;

// One description line as a record: the name runs while the characters are
// printable ASCII beyond the blank (cut to the name field's 13 bytes); one
// blank after it is skipped; the description ends at the line end.
FileInfoRecord descriptionRecord(const char* line);

// A FILEINFO.VEL cut inside a record would put every record appended after
// it out of step; it is padded to a whole record first ("FILEINFO.VEL
// corrupted, adjusting file length" on stderr). False when that fails.
bool padToWholeRecord(std::FILE* out);

// Appends one record to out for every line of in, each shown on `shown`
// (the tool's standard output; nullptr for none) as it is stored. False when
// out could not be written; errno then tells why.
bool importDescriptions(std::FILE* in, std::FILE* out, std::FILE* shown);

}  // namespace files
