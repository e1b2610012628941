// File and text helpers every module leans on: the checked directory change,
// the DOS-like lookup of a file name, the data-file opener, NUL-terminated
// texts in streams, colour-code stripping and the overlapping block move.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace core {

// Makes the directory current. 1 on success; -1 on failure, when the user is
// told so and a note naming the path (and the room, when a user is logged
// in) is posted in Aide. There are no drives: the path is used as written and
// the note shows its first character where the drive letter stood.
int changeDir(const std::string& path);

// The name under which the file is found as DOS would find it: the exact
// name when present, else the one entry of its directory whose name equals
// it ignoring case. Empty when there is none.
std::string dosFindName(const std::string& path);

// True when the file exists (under dosFindName) and may be read.
bool fileExists(const std::string& name);

// Opens an existing data file for update ("r+b"); a missing one is fatal.
std::FILE* openDataFile(const std::string& name);

// Reads one NUL-terminated text of at most n characters. CR and the byte 255
// are skipped; reading stops after a NUL, at the end of the file, or when n
// characters (the NUL counted) are stored. The result ends before the NUL.
std::string readNulString(std::FILE* stream, size_t n);

// Writes the text (up to any NUL inside it) and its terminating NUL. False
// when the write failed; a device failure has been reported then.
bool writeNulString(std::FILE* stream, std::string_view text);

// Removes each colour code (Ctrl-A and the character after it); a Ctrl-A at
// the very end goes alone.
void stripColours(std::string& text);

// Moves exactly count bytes, also more than 64 KB, between blocks that may
// overlap (copying from the end when the destination lies above the source).
void blockMove(void* dest, const void* src, uint32_t count);

}  // namespace core
