#include "terminal/settings.h"

#include "terminal/port_seam.h"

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

platform::ClientTerminal clientTerminal() {
  const PortOps& p = portOps();
  return p.clientTerminal ? p.clientTerminal() : platform::ClientTerminal();
}
void setClientCharset(ClientCharset c) { settings().clientCharset = c; }

}  // namespace terminal
