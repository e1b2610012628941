// Chat: the caller pages the sysop, the console rings, and the two type to
// each other, the sysop bright and the caller in the normal colour, each
// word moved whole to the next line when it reaches the margin.
#include <string>

#include "base/config_record.h"
#include "base/signals.h"
#include "board/status.h"
#include "base/syslog.h"
#include "base/system.h"
#include "rooms/help_files.h"
#include "base/clock.h"
#include "terminal/carrier.h"
#include "board/console.h"
#include "terminal/console_input.h"
#include "terminal/input.h"
#include "terminal/line.h"
#include "terminal/modem_out.h"
#include "terminal/output.h"
#include "terminal/screen.h"
#include "users/call_vars.h"

namespace terminal {

namespace {

constexpr uint8_t kBell = 7;
constexpr uint8_t kCtrlZ = 0x1A;
constexpr int kRingPauseMs = 1940;
// How long one look at the keys may sleep while the console rings or the
// chat waits; a key wakes the wait earlier.
constexpr int kSliceMs = 100;

enum Side { SIDE_NONE, SIDE_SYSOP, SIDE_CALLER };

void blurb(const char* name, files::BlurbCounter slot) {
  files::showBlurb(name, slot, false, files::KIND_BLURB);
}

bool callerKeyWaiting() { return carrier::state().haveCarrier && !rxEmpty(); }

bool boardEnding() {
  core::applyShutdownRequest();
  return core::state().exitRequest != 0;
}

// Pauses ms in slices; true when a key of the caller or the console, or
// the board's end, cut the pause short.
bool pauseForKey(int ms) {
  for (int waited = 0; waited < ms; waited += kSliceMs) {
    if (callerKeyWaiting() || consoleKeyWaiting() || boardEnding()) return true;
    consolePause(kSliceMs);
  }
  return callerKeyWaiting() || consoleKeyWaiting();
}

// The chat's word: the characters typed since the last blank, at most 50.
struct Word {
  std::string text;
  void feed(uint8_t c) {
    const users::CallVars& v = users::callVars();
    output::State& o = output::state();
    if (c == '\r' || c == '\n' || c == ' ' || c == '\t' || text.size() >= size_t(kChatWordMax)) {
      text.clear();
    } else if (v.termWidth > 1 && o.outColumn >= v.termWidth - 1) {
      // The word goes to the next line whole; the character that reached
      // the margin follows it there but starts nothing.
      for (size_t i = 0; i < text.size(); ++i) eraseChar();
      newLine();
      for (char ch : text) echoInput(uint8_t(ch));
    } else {
      text += char(c);
    }
    echoInput(c);
  }
};

}  // namespace

void consolePause(int ms) { inputWait(ms); }

void chatCommand() {
  console::state().callerChatRequest = true;
  userPrintf("\bChat\n");
  if (askYesNo("Confirm", 0) != 1) return;
  core::logLine("Chat request", core::TRAP_CHAT);
  if (core::cfg().chatOff) {
    blurb("nochat", files::BLURB_NOCHAT);
    return;
  }
  if (output::state().whichIO == IO_MODEM) ringConsoleBell();
  else chat();
}

void ringConsoleBell() {
  // A board without a keyboard at its console (a service) has no sysop to
  // answer: the caller is told so at once instead of after the rings.
  if (!consoleInput().canType()) {
    blurb("nosop", files::BLURB_NOSOP);
    return;
  }
  core::ConfigRecord& cfg = core::cfg();
  const bool savedBellsOff = cfg.bellsOff;
  cfg.bellsOff = false;
  userPrintf(" Ringing %s.", cfg.sysop.c_str());
  int k = 0;
  bool keyed = false;
  for (; k < kChatRings && carrierDetect(); ++k) {
    if (callerKeyWaiting() || consoleKeyWaiting()) {
      keyed = true;
      break;
    }
    modemPutChar(kBell);
    // F7 pressed while it rings silences the console from the next ring.
    if (!cfg.bellsOff) {
      screen::state().grid.bellPending = true;
      consoleFlush();
    }
    if (pauseForKey(kRingPauseMs)) {
      keyed = true;
      ++k;
      break;
    }
  }
  cfg.bellsOff = savedBellsOff;
  if (consoleKeyWaiting()) {
    chat();
  } else if (!keyed && k >= kChatRings) {
    blurb("nosop", files::BLURB_NOSOP);
  } else if (callerKeyWaiting()) {
    getChar();
  }
}

void chat() {
  console::State& s = console::state();
  input::State& in = input::state();
  output::State& o = output::state();
  in.chatRequest = false;
  s.callerChatRequest = false;
  if (!carrierDetect()) {
    core::dialOutTerminal();
    return;
  }
  blurb("chat", files::BLURB_CHAT);
  Side side = SIDE_NONE;
  Word word;
  for (;;) {
    o.outputState = OUT_NOSTOP;
    // A service stop must not wait for the chat to end.
    if (!carrierDetect() || boardEnding()) break;
    int c = -1;
    Side from = SIDE_NONE;
    if (consoleKeyWaiting()) {
      c = consoleInput().getKey() & 0xFF;
      from = SIDE_SYSOP;
    } else if (int k = typedKey(); k >= 0) {
      c = k;
      from = SIDE_CALLER;
    } else if (!rxEmpty()) {
      int b = portGetByte();
      if (b >= 0) {
        ++carrier::state().charsReceived;
        if (!carrier::state().onConsole) {
          c = callerKey(uint8_t(b));   // -1 while a UTF-8 character is half in
          if (c >= 0) from = SIDE_CALLER;
        }
      }
    }
    if (c < 0) {
      consolePause(kSliceMs);
      continue;
    }
    core::breakFlag = 0;
    if (c == 0xFF) c = kCtrlZ;
    else if (c < 0x80) c = inputXlat[size_t(c)];
    if (c == kCtrlZ) break;
    if (c == 0) continue;
    if (from != side) {
      setColour(from == SIDE_SYSOP ? '3' : '0');
      side = from;
    }
    word.feed(uint8_t(c));
  }
  s.lastChatEnd = platform::timeOfDay();
  setColour('0');
  newLine();
  o.outputState = OUT_NORMAL;
}

}  // namespace terminal
