// The seconds clock used by the input layer's time-outs.
#include "terminal/clock_seam.h"

#include "base/clock.h"

namespace terminal {

namespace {
SecondsSource gSource;
}

void setSecondsSource(SecondsSource source) { gSource = std::move(source); }

int32_t clockSeconds() { return gSource ? gSource() : int32_t(platform::seconds()); }

}  // namespace terminal
