// The millisecond clock and sleeps of modem control.
#include "terminal/line_timing.h"

#include <poll.h>

#include <chrono>

#include "terminal/line.h"

namespace terminal {

namespace {
LineTiming gTiming;
}

void setLineTiming(LineTiming timing) { gTiming = std::move(timing); }

int64_t lineNowMs() {
  if (gTiming.nowMs) return gTiming.nowMs();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void lineSleep(int ms) {
  if (ms <= 0) return;
  if (gTiming.sleepMs) {
    gTiming.sleepMs(ms);
    return;
  }
  int64_t end = lineNowMs() + ms;
  // poll() may return early on a signal; sleep out the rest.
  for (int64_t left = ms; left > 0; left = end - lineNowMs()) ::poll(nullptr, 0, int(left));
}

void lineWait(int ms) {
  if (ms <= 0) return;
  if (gTiming.waitMs) {
    gTiming.waitMs(ms);
    return;
  }
  pollfd fd{linePollFd(), POLLIN, 0};
  if (fd.fd < 0) {
    ::poll(nullptr, 0, ms);
    return;
  }
  // A descriptor that stays readable without giving us data (a closed peer,
  // telnet negotiation only) would make the callers' loops spin; such a wake
  // sleeps out a short slice instead.
  if (::poll(&fd, 1, ms) > 0 && rxEmpty()) ::poll(nullptr, 0, ms < 10 ? ms : 10);
}

}  // namespace terminal
