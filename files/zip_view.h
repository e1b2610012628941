// The ZIP viewer of directory rooms: lists the members of archives from
// their central directory (the end-of-central-directory record and the file
// headers it leads to), briefly or with method, compressed size and ratio.
// Nothing is extracted or checked. An archive is outside input: every length
// and offset in it is checked against the file before it is used.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace files {

// The Read menu's Z command: asks for a name or pattern ("*.zip" for an
// empty answer, ".zip" added to a name without a dot) and views each
// matching archive of the room's directory.
void zipCommand(bool verbose);

// Lists one archive of the current directory. 1: listed with totals; 0: no
// readable archive, or the reader stopped the listing; -1: the file could not
// be opened.
int viewZip(const std::string& name, bool verbose);

// The seven-character name of a compression method.
const char* zipMethodName(uint16_t method);
// The saving of compression in tenths of a percent, as "%2d.%1.1d". A member
// that grew shows 0.0: nothing was saved.
std::string zipRatioText(uint32_t uncompressed, uint32_t compressed);

}  // namespace files
