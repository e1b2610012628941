#include "base/datetime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "base/clock.h"

namespace {

time_t utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  struct tm t {};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  return timegm(&t);
}

// Every test formats in a zone given here, and "now" is a fixed clock.
class DateTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    hadTz_ = tz != nullptr;
    if (hadTz_) oldTz_ = tz;
    useZone("UTC0");
    fixNow(utc(2005, 2, 15, 13, 52, 57));
  }
  void TearDown() override {
    if (hadTz_) setenv("TZ", oldTz_.c_str(), 1); else unsetenv("TZ");
    tzset();
    platform::resetClockState();
  }
  static void useZone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  void fixNow(time_t now) {
    now_ = now;
    platform::setClockSource({[] { return uint32_t(1000); }, [this] { return now_; }});
  }
  time_t now_ = 0;

 private:
  bool hadTz_ = false;
  std::string oldTz_;
};

TEST_F(DateTest, LettersAndFitRule) {
  const time_t feb15_2005 = utc(2005, 2, 15, 13, 52, 57);   // a Tuesday
  const time_t feb17_2005 = utc(2005, 2, 17, 9, 5, 3);      // a Thursday
  const time_t feb15_1992 = utc(1992, 2, 15, 13, 52, 57);   // a Saturday
  const time_t feb01_1992 = utc(1992, 2, 1, 0, 30, 0);
  const time_t dec31_2024 = utc(2024, 12, 31, 23, 59, 59);  // day 366
  struct Case {
    const char* format;
    time_t time;
    size_t n;
    const char* want;
  } cases[] = {
      {"%a %A %b %B", feb15_2005, 79, "Tue Tuesday Feb February"},
      {"%a", feb17_2005, 79, "Thur"},
      {"%A", feb17_2005, 79, "Thursday"},
      {"%c", feb17_2005, 79, "Thu Feb 17 09:05:03 2005"},
      {"%c", feb15_1992, 28, "Sat Feb 15 13:52:57 1992"},
      {"%c", feb01_1992, 79, "Sat Feb 01 00:30:00 1992"},
      {"%d|%D", feb01_1992, 79, "1|01"},
      {"%d|%D", feb15_2005, 79, "15|15"},
      {"%H:%M", feb17_2005, 79, "9:05"},
      {"%I%p", feb01_1992, 79, "12AM"},
      {"%I%p", utc(2005, 2, 15, 13, 0, 0), 79, "1PM"},
      {"%I%p", utc(2005, 2, 15, 12, 0, 0), 79, "12PM"},
      {"%I%p", utc(2005, 2, 15, 11, 59, 0), 79, "11AM"},
      {"%j", feb01_1992, 79, "32"},
      {"%j", dec31_2024, 79, "366"},
      {"%m/%M/%S", feb17_2005, 79, "2/05/03"},
      {"%R", feb15_1992, 79, "MCMXCII"},
      {"%R", feb15_2005, 79, "MMV"},
      {"%R", utc(1988, 6, 1), 79, "MCMLXXXVIII"},
      {"%R", utc(1999, 6, 1), 79, "MCMXCIX"},
      {"%w", feb15_1992, 79, "6"},
      {"%w", utc(2005, 2, 13), 79, "0"},
      {"%x", feb15_2005, 79, "02/15/05"},
      {"%x", feb15_1992, 79, "02/15/92"},
      {"%X", feb17_2005, 79, "09:05:03"},
      {"%y", feb15_2005, 79, "05"},
      {"%Y %Y", feb15_2005, 79, "2005 2005"},
      {"%Y %y", utc(2105, 3, 1), 79, "2105 05"},
      {"%y%b%D %X", feb15_1992, 79, "92Feb15 13:52:57"},
      // Unknown letters give nothing; %% one %; a % at the end ends it.
      {"%q%E%1x", feb15_2005, 79, "x"},
      {"100%%", feb15_2005, 79, "100%"},
      {"abc%", feb15_2005, 79, "abc"},
      {"", feb15_2005, 79, ""},
      {"plain text", feb15_2005, 79, "plain text"},
      // The fit rule: a piece goes in only while the whole fits, and the
      // first that does not ends the text, even when later ones would fit.
      {"%B %d", feb15_2005, 5, ""},
      {"%b %d", feb01_1992, 5, "Feb 1"},
      {"%b %d", feb15_2005, 5, "Feb "},
      {"%X%d", feb15_2005, 4, ""},
      {"ab%q%%cd", feb15_2005, 3, "ab%"},
      {"%c", feb15_1992, 23, ""},
      {"%c", feb15_1992, 24, "Sat Feb 15 13:52:57 1992"},
      {"%Y", feb15_2005, 0, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.want, core::formatDate(c.n, c.format, c.time))
        << "format \"" << c.format << "\" n=" << c.n;
}

TEST_F(DateTest, LongPlainTextIsCutAtTheLimit) {
  std::string format(100, 'z');
  EXPECT_EQ(std::string(79, 'z'), core::formatDate(79, format.c_str(), utc(2005, 1, 1)));
}

TEST_F(DateTest, RomanYearCanBeUnknown) {
  time_t t = utc(1992, 2, 15);
  EXPECT_EQ("[]", core::formatDate(79, "[%R]", t, core::RomanYear::kUnknown));
  EXPECT_EQ("92", core::formatDate(79, "%y", t, core::RomanYear::kUnknown));
}

// Weeks counted from the first Sunday (U) or Monday (W) of the year, the
// days before it being week 0; checked around new year for every weekday
// that 1 January can fall on.
TEST_F(DateTest, WeekNumbersAroundNewYear) {
  struct Case {
    int y, m, d;
    int u, w;
  } cases[] = {
      {2017, 1, 1, 0, 0},     // Sunday 1 January
      {2017, 1, 2, 0, 0},     // the first Monday
      {2017, 1, 8, 1, 0},
      {2017, 1, 9, 1, 1},
      {2018, 1, 1, 0, 0},     // Monday 1 January
      {2018, 1, 7, 0, 0},     // the first Sunday
      {2018, 1, 8, 0, 1},
      {2018, 1, 14, 1, 1},
      {2019, 1, 1, 0, 0},     // Tuesday
      {2019, 1, 6, 0, 0},     // first Sunday
      {2019, 1, 7, 0, 0},     // first Monday
      {2019, 1, 13, 1, 0},
      {2019, 1, 14, 1, 1},
      {2020, 1, 4, 0, 0},     // Wednesday 1 January; Saturday 4th
      {2020, 1, 5, 0, 0},
      {2020, 1, 12, 1, 0},
      {2021, 1, 1, 0, 0},     // Friday
      {2021, 1, 3, 0, 0},
      {2021, 1, 10, 1, 0},
      {2021, 1, 11, 1, 1},
      {2022, 1, 1, 0, 0},     // Saturday
      {2022, 1, 9, 1, 0},
      {2022, 1, 10, 1, 1},
      {2026, 1, 1, 0, 0},     // Thursday
      {2026, 12, 31, 51, 51},
      {2024, 12, 31, 51, 52}, // leap year that began on a Monday
      {2023, 12, 31, 52, 51}, // Sunday 31 December of a year begun on Sunday
  };
  for (const Case& c : cases) {
    time_t t = utc(c.y, c.m, c.d, 12);
    EXPECT_EQ(std::to_string(c.u) + " " + std::to_string(c.w), core::formatDate(79, "%U %W", t))
        << c.y << "-" << c.m << "-" << c.d;
  }
}

TEST_F(DateTest, ZoneNameFollowsDaylightSaving) {
  useZone("EST5EDT,M3.2.0,M11.1.0");
  EXPECT_EQ("EST 8", core::formatDate(79, "%Z %H", utc(2005, 1, 10, 13)));
  EXPECT_EQ("EDT 9", core::formatDate(79, "%Z %H", utc(2005, 7, 10, 13)));
}

TEST_F(DateTest, TimeZeroIsNowFromTheClock) {
  EXPECT_EQ("05Feb15 13:52:57", core::formatDate(79, "%y%b%D %X"));
  fixNow(utc(1992, 2, 13, 23, 0, 0));  // a Thursday
  EXPECT_EQ(4, core::dayOfWeek());
  EXPECT_EQ(23, core::hourOfDay());
  fixNow(utc(1992, 2, 16, 0, 10, 0));
  EXPECT_EQ(0, core::dayOfWeek());
  EXPECT_EQ(0, core::hourOfDay());
  useZone("EST5EDT,M3.2.0,M11.1.0");  // the local day, not the UTC one
  EXPECT_EQ(6, core::dayOfWeek());
  EXPECT_EQ(19, core::hourOfDay());
}

TEST_F(DateTest, Durations) {
  struct Case {
    long long elapsed;
    const char* want;
  } cases[] = {
      {90061, " 1 day  01:01:01"},
      {2 * 86400 + 5, " 2 days  00:00:05"},
      {86399, " 23:59:59"},
      {59, " 00:00:59"},
      {0, " 00:00:00"},
      {-100, " 00:00:00"},  // the clock was set back since
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.want, core::formatDuration(time_t(now_ - c.elapsed))) << c.elapsed;
}

TEST_F(DateTest, PackedFileDatesAndTimes) {
  auto date = [](int y, int m, int d) { return uint16_t((y - 1980) << 9 | m << 5 | d); };
  EXPECT_EQ("92Feb15", core::formatFileDate(date(1992, 2, 15)));
  EXPECT_EQ("80Jan01", core::formatFileDate(date(1980, 1, 1)));
  EXPECT_EQ("05Dec31", core::formatFileDate(date(2005, 12, 31)));
  EXPECT_EQ("07Jul04", core::formatFileDate(date(2107, 7, 4)));
  EXPECT_EQ("80Jan01", core::formatFileDate(date(1992, 0, 15)));
  EXPECT_EQ("80Jan01", core::formatFileDate(date(1992, 13, 15)));
  EXPECT_EQ("80Jan01", core::formatFileDate(date(1992, 2, 0)));
  EXPECT_EQ("80Jan01", core::formatFileDate(0));

  EXPECT_EQ("13:52:56", core::formatFileTime(uint16_t(13 << 11 | 52 << 5 | 28)));
  EXPECT_EQ("00:00:00", core::formatFileTime(0));
  EXPECT_EQ("31:63:62", core::formatFileTime(0xFFFF));  // no check, as DOS gives it
}

}  // namespace
