// The caller's terminal as the output and input layers use it: the width,
// the nulls after each line end, upper case only, the line feeds and tabs,
// ANSI colour, IBM graphics, whether he is an expert (fewer prompts and
// menus) and an aide (the pause prompt's extra keys), and how many lines come
// between pauses. Login fills these from the user's record (the users store keeps its per-call variables in
// the same object; see users/call_vars.h), and the caller's own switches
// change them during the call.
#pragma once

#include <cstdint>

#include "platform/call_link.h"

namespace terminal {

struct Settings {
  uint8_t termWidth = 0;
  uint8_t termNulls = 0;
  bool termUpper = false;
  bool termLinefeeds = false;
  bool termTabs = false;
  bool termAnsi = false;
  bool termIBM = false;
  bool userExpert = false;
  bool userAide = false;   // the pause prompt offers him the aide's keys
  // The lines between pauses, read where the login keeps them (the caller's
  // record, which the options screen and the sysop change during the call);
  // none, or 0 there: no pauses.
  const uint8_t* pageLines = nullptr;
};

// The settings in effect. Until something adopts its own, the terminal
// keeps a set of its own with the values above.
Settings& settings();

// Makes `own` the settings in effect, carrying over what was set so far;
// nullptr goes back to the terminal's own set (with the current values).
void adoptSettings(Settings* own);

// What the caller's client said of his terminal: its type and size, from an
// SSH caller's pty request and kept up to date by his window changes; empty
// and 0 for a caller whose client said nothing. Read at the moment it
// matters, as the size may change during the call.
platform::ClientTerminal clientTerminal();

}  // namespace terminal
