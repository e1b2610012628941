// The installed console key source.
#include "terminal/console_input.h"

namespace terminal {

namespace {
class SilentKeyboard : public ConsoleInput {
 public:
  bool canType() override { return false; }
};
SilentKeyboard gSilent;
ConsoleInput* gSource = &gSilent;
}  // namespace

void installConsoleInput(ConsoleInput* source) { gSource = source ? source : &gSilent; }
ConsoleInput& consoleInput() { return *gSource; }

}  // namespace terminal
