// The seconds clock over a replaceable source. On the PC the count came from
// the BIOS tick and wrapped at midnight, which needed a day offset and a
// resynchronisation each night; the monotonic clock of Linux never wraps, so
// all that is left of that is the guard that the count never goes back, even
// when a source (a test's, say) does.
#include "platform/clock.h"

#include <cstdlib>
#include <cerrno>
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

ClockSource& activeSource() {
  ClockState& s = clockState();
  if (!s.source.monotonic || !s.source.calendar) s.source = systemClockSource();
  return s.source;
}

}  // namespace

ClockSource systemClockSource() {
  ClockSource source;
  source.monotonic = [] { return uint32_t(monotonicNanos() / 1000000000); };
  time_t fake = 0;
  if (fakeTimeFromEnv(&fake)) {
    // Counted in nanoseconds from the start, so that a program that runs
    // for a few milliseconds sees exactly the value it was given.
    int64_t start = monotonicNanos();
    source.calendar = [fake, start] {
      return time_t(fake + (monotonicNanos() - start) / 1000000000);
    };
  } else {
    source.calendar = [] { return std::time(nullptr); };
  }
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
  uint32_t now = activeSource().monotonic();
  if (s.haveReading && now < s.lastReading) now = s.lastReading;
  s.lastReading = now;
  s.haveReading = true;
  return now;
}

void syncClock() {
  time_t calendar = activeSource().calendar();
  uint32_t secs = seconds();
  ClockState& s = clockState();
  s.todOffset = int64_t(calendar) - int64_t(secs);
  s.synced = true;
}

time_t timeOfDay() {
  if (!clockState().synced) syncClock();
  uint32_t secs = seconds();
  return time_t(int64_t(secs) + clockState().todOffset);
}

time_t calendarTime() { return activeSource().calendar(); }

}  // namespace platform
