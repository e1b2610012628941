// The reader of CONFIG.VEL: one "#KEYWORD value" per line, compiled into the
// ConfigRecord (core::cfg()). Every one of its 73 keywords must be present;
// the login limits (base/login_limits.h) are read with them but optional.
// configError is the fatal exit shared by all the .VEL readers.
#pragma once

#include <cstdio>
#include <string>

#include "base/text.h"

namespace core {

constexpr const char* kConfigFile = "CONFIG.VEL";
constexpr int kConfigKeywords = 73;

// Reads CONFIG.VEL in the current directory into cfg(). With resize false
// (a re-read while the board runs) the settings that size tables are checked
// but not taken. Ends the program with exit code 3 when the file is missing
// and 7 on a fatal error; leaves #HOMEPATH as the current directory.
void readConfig(bool resize);

// Prints text and the fatal line on the console and exits with code 7.
[[noreturn]] void configError(const std::string& text);

// Makes path current; a path that does not exist ends the program through
// systemCrash ("No path %s"), once.
void checkPath(const std::string& path);

// The decimal conversion the .VEL readers share: leading blanks and a sign,
// digits up to the first other character, 0 when there are none. Values far
// out of range saturate rather than overflow; callers keep the low bits.
long decimalValue(const char* text);

// The .VEL files are read in pieces of at most 89 characters, each piece
// counting as one line (what a 90-byte line buffer gives). A CR before the
// line end is dropped. The buffer has one byte more for splitArgs. False at
// the end of the file.
constexpr size_t kVelLineBytes = 90;
bool readVelLine(std::FILE* f, char (&buf)[kVelLineBytes + 1]);
// The next line that begins with '#' and holds a word, split into args
// (args[0] is the keyword); its word count, or 0 at the end of the file.
int readVelKeywordLine(std::FILE* f, char (&buf)[kVelLineBytes + 1], char* (&args)[kMaxArgs]);

// Keyword and name comparison of the .VEL files: exact, ignoring case.
bool sameWord(const char* a, const char* b);

}  // namespace core
