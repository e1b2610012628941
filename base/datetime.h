// Date and time formatting with the system's own format letters (#DATESTAMP,
// #VDATESTAMP, the trap file, the crash report, datefmt), durations, and the
// packed date and time words of directory entries.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace core {

// Whether %R gives the year in Roman numerals (the board) or, like any
// unknown letter, nothing (datefmt).
enum class RomanYear { kShown, kUnknown };

// The formatted text, at most n characters; time 0 means now (timeOfDay).
// A piece (a plain character or a letter's text) is appended only while the
// whole still fits in n; the first piece that does not fit ends the text.
std::string formatDate(size_t n, const char* format, time_t time = 0,
                       RomanYear roman = RomanYear::kShown);
int dayOfWeek();          // today, 0 = Sunday
int hourOfDay();          // 0..23
// Time elapsed since `since`, as " %d day(s) " and " hh:mm:ss".
std::string formatDuration(time_t since);
std::string formatFileDate(uint16_t packedDate);  // yyMmmdd
std::string formatFileTime(uint16_t packedTime);  // hh:mm:ss

}  // namespace core
