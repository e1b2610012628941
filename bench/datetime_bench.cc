// The date formatter runs for every message header and log line, and the
// wildcard match for every file of a directory listing; these keep an eye
// on both.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>

#include "base/datetime.h"
#include "base/text.h"

namespace {

const time_t kWhen = 698161977;  // Sat Feb 15 13:52:57 1992 UTC

void useUtc() {
  setenv("TZ", "UTC0", 1);
  tzset();
}

void BM_FormatDate(benchmark::State& state, const char* format) {
  useUtc();
  for (auto _ : state) benchmark::DoNotOptimize(core::formatDate(79, format, kWhen));
}
BENCHMARK_CAPTURE(BM_FormatDate, trap_stamp, "%y%b%D %X");
BENCHMARK_CAPTURE(BM_FormatDate, standard_c, "%c");
BENCHMARK_CAPTURE(BM_FormatDate, long_header, "%A %B %d, %Y  %I:%M %p %Z");
BENCHMARK_CAPTURE(BM_FormatDate, weeks_roman, "%U %W %j %R");

void BM_WildMatch(benchmark::State& state, const char* text, const char* pattern) {
  for (auto _ : state) benchmark::DoNotOptimize(core::wildMatch(text, pattern));
}
BENCHMARK_CAPTURE(BM_WildMatch, star_ext, "qvel41x.zip", "*.ZIP");
BENCHMARK_CAPTURE(BM_WildMatch, all, "readme.txt", "*.*");
BENCHMARK_CAPTURE(BM_WildMatch, class_and_any, "mtest.txt", "[a-m]*.t?t");
BENCHMARK_CAPTURE(BM_WildMatch, many_stars_miss, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*c");

}  // namespace
