// The sysop's date and time command: shows the clock and, when asked, sets
// the system clock from six number prompts.
#pragma once

#include <ctime>
#include <functional>

namespace core {

// Sets the machine's calendar time; returns 0 or an errno. On Linux only a
// process with the right to set the clock (CAP_SYS_TIME) succeeds; tests
// install their own.
using ClockSetter = std::function<int(time_t)>;
void setClockSetter(ClockSetter setter);

// The highest year the Year prompt takes. The old range stopped at 1999,
// which leaves no date of this century to be set.
constexpr int kLastSettableYear = 2099;

void setDateCommand();

}  // namespace core
