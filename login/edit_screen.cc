// The shared pieces of the options screen and the user edit screen.
#include "login/edit_screen.h"

#include <cctype>

#include "terminal/carrier.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "login/login_internal.h"

namespace users::screen {

using terminal::newLine;
using terminal::userPrintf;

const char* onOff(bool b) { return b ? "On" : "Off"; }
const char* yesNo(bool b) { return b ? "Yes" : "No"; }

void listLine(const std::string& label, const std::string& value) {
  terminal::markedPrintf("%s%s", label.c_str(), value.c_str());
  newLine();
}

// The flag is flipped first and only the printed word is inverted: with shownInverted, a flag
// going from false to true prints "Off" or "No".
void toggle(bool& b, const char* text, bool yesNoWords, bool shownInverted) {
  b = !b;
  const bool shown = shownInverted ? !b : b;
  userPrintf("%s %s", text, yesNoWords ? yesNo(shown) : onOff(shown));
  newLine();
}

void menuWord() {
  userPrintf("Menu");
  newLine();
}

void unknownKey(int key) {
  userPrintf("%c ? for help", key ? key : ' ');
  newLine();
}

int changeKey() {
  terminal::output::State& o = terminal::output::state();
  o.outputState = terminal::OUT_NOSTOP;
  newLine();
  userPrintf("Change: ");
  // The caller's echo mode is put back right after the key, ahead of the returns below, so a lost
  // call can't leave echo off.
  const uint8_t savedEcho = o.echoMode;
  o.echoMode = terminal::ECHO_NONE;
  int key = terminal::getChar();
  o.echoMode = savedEcho;
  const terminal::carrier::State& c = terminal::carrier::state();
  // Both tests for a vanished caller come before the one for key 0; otherwise a dropped line could
  // pass for kNoKey. The console needs no carrier.
  if ((!c.haveCarrier || c.justLostCarrier) && !atConsole()) return kCallGone;
  if (!callUp()) return kCallGone;
  if (key == 0) return kNoKey;
  // The mask keeps the argument within the unsigned char range that toupper requires.
  return std::toupper(key & 0xFF);
}

}  // namespace users::screen
