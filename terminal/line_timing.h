// Milliseconds for modem control: the pauses a modem needs (DTR held low,
// the set-up string digested, a carrier drop ridden out) and the bounded
// waits for bytes from the line. Every one of them sleeps in poll() on the
// line's descriptor and runs the line's pump after each wake, so nothing
// here spins and the device behind the line is looked after throughout: a
// caller who dials while the board pauses is answered or told BUSY at once,
// not when the pause is over. Tests install a clock they move by hand and a
// fake modem that answers as that clock advances.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>

namespace terminal {

struct LineTiming {
  std::function<int64_t()> nowMs;       // a clock that never goes back
  // One step of a pause: at most ms, and it may end early when the line
  // has news; the pause goes on until its time has passed. A fake step
  // moves the fake clock (one that does not move ends the pause).
  std::function<void(int ms)> sleepMs;
  std::function<void(int ms)> waitMs;   // until the line has data, or ms have passed
};
// Empty members fall back to the monotonic clock and poll().
void setLineTiming(LineTiming timing);

int64_t lineNowMs();
// A fixed pause during which the line is serviced.
void lineSleep(int ms);
// Until the line has data for the board, or ms have passed.
void lineWait(int ms);

// The one sleep on the line under all of the above and the input wait:
// poll() on the line's descriptor and on `others` (-1 entries are left
// out) for at most ms; then the line's pump runs. True when one of
// `others` is readable. A line descriptor that is still readable after
// the pump holds nothing the board can take now (a full ring); the rest of
// such a sleep is a short slice, so that a loop around it does not spin.
bool sleepOnLine(int ms, std::initializer_list<int> others = {});

}  // namespace terminal
