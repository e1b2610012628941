// Milliseconds for modem control: the pauses a modem needs (DTR held low,
// the set-up string digested, a carrier drop ridden out) and the bounded
// waits for bytes from the line. The waits sleep in poll() on the line's
// descriptor, so nothing here spins; tests install a clock they move by hand
// and a fake modem that answers as that clock advances.
#pragma once

#include <cstdint>
#include <functional>

namespace terminal {

struct LineTiming {
  std::function<int64_t()> nowMs;       // a clock that never goes back
  std::function<void(int ms)> sleepMs;  // a fixed pause
  std::function<void(int ms)> waitMs;   // until the line has data, or ms have passed
};
// Empty members fall back to the monotonic clock and poll().
void setLineTiming(LineTiming timing);

int64_t lineNowMs();
void lineSleep(int ms);
void lineWait(int ms);

}  // namespace terminal
