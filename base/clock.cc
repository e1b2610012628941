// The seconds clock over a replaceable source. On the PC the count came from
// the BIOS tick and wrapped at midnight, which needed a day offset and a
// resynchronisation each night; the monotonic clock of Linux never wraps, so
// all that is left of that is the guard that the count never goes back, even
// when a source (a test's, say) does.
//
// The calendar time is the same count plus whole seconds. Taking those from
// two readings cut to whole seconds was off by up to a second either way,
// and each new synchronisation (the input wait makes one at every idle
// start) could move it back by one: trap lines and message dates stepped
// back. So the clocks are compared to the nanosecond and the seconds count
// is put in step with the calendar's seconds.
#include "base/clock.h"

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace platform {

namespace {

int64_t monotonicNanos() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// QVEL_FAKE_TIME as a number, or false when unset or not a plain number.
bool fakeTimeFromEnv(time_t* value) {
  const char* text = std::getenv("QVEL_FAKE_TIME");
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(text, &end, 10);
  if (errno != 0 || *end != '\0' || v < 0) return false;
  *value = time_t(v);
  return true;
}

constexpr int64_t kNsPerSecond = 1000000000;

ClockSource& activeSource() {
  ClockState& s = clockState();
  if (!s.source.monotonic || !s.source.calendar) s.source = systemClockSource();
  return s.source;
}

int64_t monotonicNow(ClockSource& c) {
  return c.monotonicNs ? c.monotonicNs() : int64_t(c.monotonic()) * kNsPerSecond;
}

int64_t calendarNow(ClockSource& c) {
  return c.calendarNs ? c.calendarNs() : int64_t(c.calendar()) * kNsPerSecond;
}

int64_t floorDiv(int64_t a, int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }

}  // namespace

ClockSource systemClockSource() {
  ClockSource source;
  source.monotonicNs = monotonicNanos;
  source.monotonic = [] { return uint32_t(monotonicNanos() / kNsPerSecond); };
  time_t fake = 0;
  if (fakeTimeFromEnv(&fake)) {
    // Counted in nanoseconds from the start, so that a program that runs
    // for a few milliseconds sees exactly the value it was given.
    int64_t start = monotonicNanos();
    source.calendarNs = [fake, start] {
      return int64_t(fake) * kNsPerSecond + (monotonicNanos() - start);
    };
  } else {
    source.calendarNs = [] {
      struct timespec ts {};
      clock_gettime(CLOCK_REALTIME, &ts);
      return int64_t(ts.tv_sec) * kNsPerSecond + ts.tv_nsec;
    };
  }
  source.calendar = [cal = source.calendarNs] { return time_t(floorDiv(cal(), kNsPerSecond)); };
  return source;
}

ClockState& clockState() {
  static ClockState s;
  return s;
}

void resetClockState() { clockState() = ClockState{}; }

void setClockSource(ClockSource source) {
  resetClockState();
  clockState().source = std::move(source);
}

uint32_t seconds() {
  ClockState& s = clockState();
  uint32_t now = uint32_t(floorDiv(monotonicNow(activeSource()) + s.phaseNs, kNsPerSecond));
  if (s.haveReading && now < s.lastReading) now = s.lastReading;
  s.lastReading = now;
  s.haveReading = true;
  return now;
}

void syncClock() {
  ClockSource& c = activeSource();
  // The pair read closest together: a reading that was interrupted between
  // the two clocks would put the calendar too far ahead.
  int64_t apart = 0, took = -1;
  for (int i = 0; i < 3; ++i) {
    int64_t before = monotonicNow(c);
    int64_t calendar = calendarNow(c);
    int64_t after = monotonicNow(c);
    if (took < 0 || after - before < took) {
      took = after - before;
      apart = calendar - (before + (after - before) / 2);
    }
  }
  ClockState& s = clockState();
  int64_t current = s.todOffset * kNsPerSecond + s.phaseNs;
  int64_t moved = apart - current;
  if (s.synced && moved > -kNsPerSecond && moved < kNsPerSecond) return;
  s.todOffset = floorDiv(apart, kNsPerSecond);
  s.phaseNs = apart - s.todOffset * kNsPerSecond;
  s.synced = true;
  // The count may have to wait for the new phase: it never goes back.
  seconds();
}

time_t timeOfDay() {
  if (!clockState().synced) syncClock();
  uint32_t secs = seconds();
  return time_t(int64_t(secs) + clockState().todOffset);
}

time_t calendarTime() { return time_t(floorDiv(calendarNow(activeSource()), kNsPerSecond)); }

}  // namespace platform
