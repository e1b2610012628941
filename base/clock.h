// The seconds clock: a count of whole seconds that only moves forward, used
// for every time-out, countdown and charging interval, and the calendar time
// (seconds since 1970) that the accounting, the logs and the date formatter
// use. The calendar time is the seconds count plus a whole number of seconds
// that syncClock takes from the operating system: one clock, so a trap line,
// a message date and the status line never step back against each other,
// and between two synchronisations a change of the system date cannot make
// an interval jump.
//
// The machine is read through a ClockSource, which tests replace.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>

namespace platform {

struct ClockSource {
  std::function<uint32_t()> monotonic;  // whole seconds; never goes back
  std::function<time_t()> calendar;     // seconds since 1 January 1970
  // The same two clocks to the nanosecond, when the source has them. The
  // whole seconds of two clocks tick at different moments; only these tell
  // how far apart the clocks really are.
  std::function<int64_t()> monotonicNs = nullptr;
  std::function<int64_t()> calendarNs = nullptr;
};

// The machine's clocks: CLOCK_MONOTONIC and the calendar time.
//
// Test aid: when the environment variable QVEL_FAKE_TIME holds a number of
// seconds since the epoch, the calendar starts at that value and runs on in
// real time from the moment the default source is first used (start-up);
// the variable is read only then. QVEL_FAKE_TIME=0 models a PC whose clock
// was never set (1 January 1970). A value that is not a plain number is
// ignored. The end-to-end tests use it to get fixed dates from the real
// programs.
ClockSource systemClockSource();

// Replaces the source and starts the clock afresh (no reading, no offset).
void setClockSource(ClockSource source);

struct ClockState {
  ClockSource source;        // empty until first use: then systemClockSource()
  uint32_t lastReading = 0;  // the previous result of seconds()
  bool haveReading = false;
  // Added to the monotonic nanoseconds before they are cut to seconds, so
  // that the seconds tick when the calendar's seconds do.
  int64_t phaseNs = 0;
  int64_t todOffset = 0;     // calendar time - seconds(), set by syncClock
  bool synced = false;
};
ClockState& clockState();
void resetClockState();  // back to the system source, unsynchronised

// Whole seconds that never go backwards.
uint32_t seconds();
// Takes the time-of-day offset from the operating system's calendar time.
// The clocks are compared to the nanosecond; a difference that has moved by
// less than a second since the last synchronisation is the same difference
// read again and changes nothing. A larger move is a change of the system
// date, which the clock follows, back as well as forward.
void syncClock();
// The calendar time of the seconds clock; synchronises on first use.
time_t timeOfDay();
// The operating system's calendar time as the source gives it, read now
// (for programs that keep no clock of their own).
time_t calendarTime();

// The machine's coarse monotonic clock in milliseconds, which costs almost
// nothing to read. For matters of cost only (when to send gathered output,
// when to look for news), never for the system's own timing: no source
// replaces it.
inline int64_t coarseMs() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace platform
