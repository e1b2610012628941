#include "terminal/settings.h"

namespace terminal {

namespace {
Settings gOwn;
Settings* gInEffect = &gOwn;
}  // namespace

Settings& settings() { return *gInEffect; }

void adoptSettings(Settings* own) {
  Settings* next = own ? own : &gOwn;
  if (next == gInEffect) return;
  *next = *gInEffect;
  gInEffect = next;
}

}  // namespace terminal
