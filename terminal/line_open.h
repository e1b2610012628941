// A line that cannot be opened (its TCP address taken by another program or
// not this machine's, a serial device missing or not ours): the board runs
// on without it, tells the sysop why, and keeps trying.
#pragma once

namespace terminal {

// How often a line that could not be opened is tried again.
inline constexpr int kLineRetryMs = 5000;

// Run on every pass of the input wait. While the port could not be opened,
// the reason is shown on the console and written to the trap file, once for
// each distinct failure, and the port is tried again every kLineRetryMs;
// once it opens, that is told too and the modem is initialised, so that
// the line answers at once.
void keepLineOpen();
// Forgets what was told (tests).
void resetLineOpen();

}  // namespace terminal
