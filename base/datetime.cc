// The date formatter and its small companions. Every date the board shows or
// writes comes through formatDate, so the letters, the name tables and the
// fit rule live here once; datefmt links the same code.
#include "base/datetime.h"

#include <cstdio>

#include "base/clock.h"

namespace core {

namespace {

const char* const kMonthAbbrev[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kMonthName[12] = {"January", "February", "March",     "April",
                                    "May",     "June",     "July",      "August",
                                    "September", "October", "November", "December"};
// The system's own abbreviations: Thursday has four letters. %c keeps the
// C library's three (kDayAbbrevC).
const char* const kDayAbbrev[7] = {"Sun", "Mon", "Tue", "Wed", "Thur", "Fri", "Sat"};
const char* const kDayAbbrevC[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kDayName[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};

struct RomanDigit {
  int value;
  const char* text;
};
const RomanDigit kRoman[] = {{1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"},
                             {90, "XC"},  {50, "L"},   {40, "XL"}, {10, "X"},   {9, "IX"},
                             {5, "V"},    {4, "IV"},   {1, "I"}};

std::string romanNumeral(int value) {
  std::string out;
  for (const RomanDigit& d : kRoman)
    while (value >= d.value) {
      out += d.text;
      value -= d.value;
    }
  return out;
}

// k is the weekday of 1 January; weeks are counted from the first Sunday
// (U) or Monday (W), and the days before it are week 0.
int weekdayOfNewYear(const struct tm& t) { return ((t.tm_wday - t.tm_yday % 7) % 7 + 7) % 7; }

int weekOfYearSunday(const struct tm& t) {
  int k = weekdayOfNewYear(t);
  if (k == 0) return t.tm_yday / 7;
  int d = t.tm_yday - (7 - k);
  return d < 0 ? 0 : d / 7;
}

int weekOfYearMonday(const struct tm& t) {
  int k = weekdayOfNewYear(t);
  if (k == 1) return t.tm_yday / 7;
  if (k == 0) k = 7;
  int d = t.tm_yday - (8 - k);
  return d < 0 ? 0 : d / 7;
}

std::string printed(const char* fmt, int a, int b = 0, int c = 0) {
  char buf[32];
  std::snprintf(buf, sizeof buf, fmt, a, b, c);
  return buf;
}

// The text of one letter; empty for a letter the formatter does not know.
std::string letterText(char letter, const struct tm& t, RomanYear roman) {
  int year = t.tm_year + 1900;
  switch (letter) {
    case 'a': return kDayAbbrev[t.tm_wday];
    case 'A': return kDayName[t.tm_wday];
    case 'b': return kMonthAbbrev[t.tm_mon];
    case 'B': return kMonthName[t.tm_mon];
    case 'c': {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%s %s %02d %02d:%02d:%02d %4d", kDayAbbrevC[t.tm_wday],
                    kMonthAbbrev[t.tm_mon], t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, year);
      return buf;
    }
    case 'd': return printed("%d", t.tm_mday);
    case 'D': return printed("%02d", t.tm_mday);
    case 'H': return printed("%d", t.tm_hour);
    case 'I': return printed("%d", t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12);
    case 'j': return printed("%d", t.tm_yday + 1);
    case 'm': return printed("%d", t.tm_mon + 1);
    case 'M': return printed("%02d", t.tm_min);
    case 'p': return t.tm_hour < 12 ? "AM" : "PM";
    case 'R': return roman == RomanYear::kShown ? romanNumeral(year) : "";
    case 'S': return printed("%02d", t.tm_sec);
    case 'U': return printed("%d", weekOfYearSunday(t));
    case 'w': return printed("%d", t.tm_wday);
    case 'W': return printed("%d", weekOfYearMonday(t));
    case 'x': return printed("%02d/%02d/%02d", t.tm_mon + 1, t.tm_mday, year % 100);
    case 'X': return printed("%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
    case 'y': return printed("%02d", year % 100);
    // The full year, not "19" or "20" glued to two digits, which would be
    // wrong from 2100 on; the same text for every year before that.
    case 'Y': return printed("%04d", year);
    case 'Z': {
      char buf[64];
      if (std::strftime(buf, sizeof buf, "%Z", &t) == 0) return "";
      return buf;
    }
    case '%': return "%";
    default: return "";
  }
}

struct tm brokenDown(time_t time) {
  struct tm t {};
  if (localtime_r(&time, &t) == nullptr) {
    // Out of the C library's range: show the epoch rather than garbage.
    time_t zero = 0;
    localtime_r(&zero, &t);
  }
  return t;
}

}  // namespace

std::string formatDate(size_t n, const char* format, time_t time, RomanYear roman) {
  if (time == 0) time = platform::timeOfDay();
  const struct tm t = brokenDown(time);
  std::string out;
  if (format == nullptr) return out;
  for (const char* p = format; *p != '\0'; ++p) {
    std::string piece;
    if (*p != '%') {
      piece.assign(1, *p);
    } else {
      if (p[1] == '\0') break;  // a lone % at the end ends the format
      piece = letterText(*++p, t, roman);
    }
    if (out.size() + piece.size() > n) break;
    out += piece;
  }
  return out;
}

int dayOfWeek() { return brokenDown(platform::timeOfDay()).tm_wday; }

int hourOfDay() { return brokenDown(platform::timeOfDay()).tm_hour; }

std::string formatDuration(time_t since) {
  long long e = (long long)platform::timeOfDay() - (long long)since;
  // A clock set back since then would give negative fields; nothing has
  // elapsed as far as anyone can tell.
  if (e < 0) e = 0;
  std::string out;
  char buf[64];
  long long days = e / 86400;
  if (days >= 1) {
    std::snprintf(buf, sizeof buf, " %lld %s ", days, days == 1 ? "day" : "days");
    out += buf;
  }
  int rest = int(e % 86400);
  std::snprintf(buf, sizeof buf, " %02d:%02d:%02d", rest / 3600, rest / 60 % 60, rest % 60);
  out += buf;
  return out;
}

std::string formatFileDate(uint16_t packedDate) {
  int year = 1980 + (packedDate >> 9);
  int month = (packedDate >> 5) & 0x0F;
  int day = packedDate & 0x1F;
  if (month < 1 || month > 12 || day < 1) return "80Jan01";
  // Two digits for the year: 2005 is 05Feb15, never 5Feb15.
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d%s%02d", year % 100, kMonthAbbrev[month - 1], day);
  return buf;
}

std::string formatFileTime(uint16_t packedTime) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", packedTime >> 11, (packedTime >> 5) & 0x3F,
                (packedTime & 0x1F) * 2);
  return buf;
}

}  // namespace core
