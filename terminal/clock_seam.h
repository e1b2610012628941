// "Now" for the input layer, in whole seconds of a clock that never goes
// back: the board's seconds clock unless a test installs one it moves by
// hand.
#pragma once

#include <cstdint>
#include <functional>

namespace terminal {

using SecondsSource = std::function<int32_t()>;
// An empty source puts the monotonic clock back.
void setSecondsSource(SecondsSource source);
int32_t clockSeconds();

}  // namespace terminal
