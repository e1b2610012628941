// The console keyboard as the input layer sees it. The console module
// installs its key source here (the console's consoleKey()); without one no
// key ever arrives, as on a board run as a service. Tests install a script.
#pragma once

#include <cstdint>

namespace terminal {

class ConsoleInput {
 public:
  virtual ~ConsoleInput() = default;
  // True when a key can be read. Checking also carries out the console's
  // function keys, which never reach the caller's input.
  virtual bool keyWaiting() { return false; }
  virtual int getKey() { return 0; }
  // The keyboard's shift, control and alt flags (held keys count as
  // activity for the screen saver).
  virtual uint16_t shiftFlags() { return 0; }
  // Readable when keys may have arrived; -1 when there is nothing to wait on.
  virtual int pollFd() { return -1; }
  // False when no key can ever come (no terminal to type on): nothing may
  // wait for one.
  virtual bool canType() { return true; }
};

// nullptr puts the silent keyboard back. The caller keeps ownership.
void installConsoleInput(ConsoleInput* source);
ConsoleInput& consoleInput();

}  // namespace terminal
