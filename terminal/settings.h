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

// What the caller's client says of the characters it shows, for this call.
// `none` while no caller's call is on the line (between calls, a network
// call, the sysop's dial-out terminal): nothing is translated then.
enum class ClientCharset : uint8_t { none, unknown, cp437, utf8 };

// The caller's own choice, kept in his record; a code from the record is
// checked before it is taken (charsetChoiceOf).
constexpr uint8_t kCharsetAsClient = 0;   // what his client says; CP437 when it says nothing
constexpr uint8_t kCharsetCp437 = 1;
constexpr uint8_t kCharsetUtf8 = 2;
inline uint8_t charsetChoiceOf(uint8_t stored) { return stored <= kCharsetUtf8 ? stored : kCharsetAsClient; }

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
  uint8_t charsetChoice = kCharsetAsClient;
  ClientCharset clientCharset = ClientCharset::none;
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
// What the client of the call now on the line says it shows: the telnet
// layer's answers reach here through modem control, and a line that knows
// it from its own side (an SSH pty's LANG, a web page that is always UTF-8)
// sets it the same way once its caller is connected.
void setClientCharset(ClientCharset c);

// True when what the board sends the caller goes out as UTF-8 and what he
// types is read as UTF-8: a caller's call is on the line, and he chose
// UTF-8 or left it to a client that says UTF-8.
inline bool callerUsesUtf8() {
  const Settings& s = settings();
  if (s.clientCharset == ClientCharset::none) return false;
  return s.charsetChoice == kCharsetUtf8 ||
         (s.charsetChoice == kCharsetAsClient && s.clientCharset == ClientCharset::utf8);
}

}  // namespace terminal
