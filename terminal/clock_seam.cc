// The seconds clock used by the input layer's time-outs.
#include "terminal/clock_seam.h"

#include <time.h>

namespace terminal {

namespace {
SecondsSource gSource;
}

void setSecondsSource(SecondsSource source) { gSource = std::move(source); }

int32_t clockSeconds() {
  if (gSource) return gSource();
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return int32_t(ts.tv_sec);
}

}  // namespace terminal
