// "Now" for the input layer, in whole seconds of a clock that never goes
// back. The platform clock installs its seconds() here when it starts; until
// then the monotonic clock of the system is read directly. Tests install a
// clock they move by hand.
#pragma once

#include <cstdint>
#include <functional>

namespace terminal {

using SecondsSource = std::function<int32_t()>;
// An empty source puts the monotonic clock back.
void setSecondsSource(SecondsSource source);
int32_t clockSeconds();

}  // namespace terminal
