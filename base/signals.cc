// Signal handlers: flags and a self-pipe, nothing else.
#include "base/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/system.h"

namespace core {

volatile std::sig_atomic_t breakFlag = 0;

namespace {
volatile std::sig_atomic_t gShutdown = 0;
int gWake[2] = {-1, -1};

void wake() {
  if (gWake[1] < 0) return;
  int saved = errno;
  char b = 1;
  ssize_t r = ::write(gWake[1], &b, 1);  // a full pipe already wakes the wait
  (void)r;
  errno = saved;
}

void onBreak(int) {
  breakFlag = 1;
  wake();
}

void onTerminate(int) {
  gShutdown = 1;
  wake();
}

void install(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: a wait in poll() or read() returns with EINTR and sees
  // the flag at once. No SA_RESETHAND: the handler stays for the next one.
  sa.sa_flags = 0;
  ::sigaction(sig, &sa, nullptr);
}
}  // namespace

void installSignalHandlers() {
  if (gWake[0] < 0 && ::pipe2(gWake, O_NONBLOCK | O_CLOEXEC) != 0) gWake[0] = gWake[1] = -1;
  install(SIGINT, onBreak);
  install(SIGTERM, onTerminate);
  install(SIGHUP, onTerminate);
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  ::sigaction(SIGPIPE, &ign, nullptr);
}

int signalWakeFd() { return gWake[0]; }

void drainSignalWake() {
  if (gWake[0] < 0) return;
  char buf[64];
  while (::read(gWake[0], buf, sizeof buf) > 0) {
  }
}

bool shutdownRequested() { return gShutdown != 0; }

bool applyShutdownRequest() {
  if (!gShutdown) return false;
  gShutdown = 0;
  if (!state().exitRequest) state().exitRequest = 1;
  return true;
}

}  // namespace core
