// The millisecond clock and sleeps of modem control.
#include "terminal/line_timing.h"

#include <poll.h>

#include <chrono>

#include "terminal/line.h"

namespace terminal {

namespace {
LineTiming gTiming;
// How long a sleep on a line that stays readable lies down at a time.
constexpr int kStuckSliceMs = 10;
}  // namespace

void setLineTiming(LineTiming timing) { gTiming = std::move(timing); }

int64_t lineNowMs() {
  if (gTiming.nowMs) return gTiming.nowMs();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool sleepOnLine(int ms, std::initializer_list<int> others) {
  if (ms < 0) ms = 0;
  pollfd fds[4];
  nfds_t n = 0;
  // The line's descriptor is asked for first: that also hands the device
  // what the board queued, so nothing waits in our buffers meanwhile.
  const int lineFd = linePollFd();
  if (lineFd >= 0) fds[n++] = pollfd{lineFd, POLLIN, 0};
  for (int fd : others) {
    if (fd >= 0 && n < 4) fds[n++] = pollfd{fd, POLLIN, 0};
  }
  const int ready = ::poll(n ? fds : nullptr, n, ms);
  lineService();
  bool other = false;
  for (nfds_t i = lineFd >= 0 ? 1 : 0; ready > 0 && i < n; ++i)
    other = other || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  if (ready > 0 && lineFd >= 0 && fds[0].revents != 0 && !other) {
    // Asked again, the line first hands on what the pump queued (output
    // waiting for the socket keeps the descriptor readable too).
    pollfd again{linePollFd(), POLLIN, 0};
    if (again.fd >= 0 && ::poll(&again, 1, 0) > 0)
      ::poll(nullptr, 0, ms < kStuckSliceMs ? ms : kStuckSliceMs);
  }
  return other;
}

void lineSleep(int ms) {
  if (ms <= 0) return;
  const int64_t end = lineNowMs() + ms;
  for (int64_t left = ms; left > 0; left = end - lineNowMs()) {
    if (!gTiming.sleepMs) {
      // poll() may return early on a signal or news from the line; the
      // pause sleeps out the rest.
      sleepOnLine(int(left));
      continue;
    }
    const int64_t before = lineNowMs();
    gTiming.sleepMs(int(left));
    lineService();
    if (lineNowMs() == before) break;
  }
}

void lineWait(int ms) {
  if (ms <= 0) return;
  if (gTiming.waitMs) {
    gTiming.waitMs(ms);
    lineService();
    return;
  }
  sleepOnLine(ms);
}

}  // namespace terminal
