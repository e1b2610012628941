// The board's signals. Ctrl-C (SIGINT) never ends the program: it only sets
// breakFlag, which the input layer, the chat and the dialler read and clear.
// SIGTERM, and SIGHUP when the sysop's terminal goes away, ask for the
// orderly shutdown, so the saved tables are never lost to a service
// manager. SIGPIPE is ignored: a vanished peer is seen as a failed write.
//
// The handlers only set flags (anything more is not safe in a handler) and
// write a byte to a pipe, so a wait in poll() wakes at once.
#pragma once

#include <csignal>

namespace core {

// 1 after Ctrl-C until the reader clears it.
extern volatile std::sig_atomic_t breakFlag;

void installSignalHandlers();

// The read end of the wake-up pipe, for poll(); -1 before installation.
int signalWakeFd();
// Empties the wake-up pipe (after poll() reported it readable).
void drainSignalWake();

// True once SIGTERM or SIGHUP has arrived. applyShutdownRequest turns it into
// state().exitRequest (the command loop's orderly end) and clears it; it
// returns whether it did.
bool shutdownRequested();
bool applyShutdownRequest();

}  // namespace core
