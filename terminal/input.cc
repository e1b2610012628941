// getChar and its wait: the one place of the system that waits for a key.
#include "terminal/input.h"

#include "base/signals.h"
#include "base/switches.h"
#include "base/syslog.h"
#include "base/system.h"
#include "terminal/carrier.h"
#include "terminal/clock_seam.h"
#include "terminal/console_input.h"
#include "terminal/line.h"
#include "terminal/line_timing.h"
#include "terminal/modem.h"
#include "terminal/output.h"
#include "terminal/settings.h"

namespace terminal {

namespace input {
namespace {
State gState;
Hooks gHooks;
}  // namespace
State& state() { return gState; }
void resetState() { gState = State{}; }
Hooks& hooks() { return gHooks; }
}  // namespace input

namespace {

constexpr std::array<uint8_t, 128> makeInputXlat() {
  std::array<uint8_t, 128> t{};
  for (int c = 0x20; c < 0x7F; ++c) t[size_t(c)] = uint8_t(c);
  for (int c : {0x01, 0x08, 0x09, 0x1A, 0x1B}) t[size_t(c)] = uint8_t(c);
  t[0x0D] = 0x0A;   // a carriage return ends the line; a line feed alone is ignored
  t[0x0F] = 'N';
  t[0x13] = 'P';
  t[0x7F] = 0x08;   // delete works as backspace
  return t;
}

// How long one pass of the wait sleeps when nothing arrives: the time-outs,
// the advertisements and the idle tick are all counted in seconds.
constexpr int kTickMs = 1000;

void idleEvent(int kind) {
  if (input::hooks().idleEvent) input::hooks().idleEvent(kind);
}

bool loggedIn() { return input::hooks().loggedIn && input::hooks().loggedIn(); }

void showBlurb(const char* name) {
  if (input::hooks().showBlurb) input::hooks().showBlurb(name);
}

// Sleeps until the line or the console has something, or `ms` have passed;
// the line's pump runs after the wake either way, so that every wait that
// sleeps here (a prompt, the console's pauses, the alerts) keeps the modem
// looked after.
void waitForInput(int ms) {
  if (input::hooks().wait) {
    input::hooks().wait(ms);
    lineService();
    return;
  }
  // The signal pipe wakes the wait at once when SIGTERM asks for the
  // orderly end, so a service manager never waits for the tick.
  sleepOnLine(ms, {consoleInput().pollFd(), core::signalWakeFd()});
  core::drainSignalWake();
}

// Only a caller on the modem is timed out or limited; the console never is.
bool callerOnModem() {
  return output::state().whichIO == IO_MODEM && carrier::state().haveCarrier;
}

int timeOutMinutes() {
  const core::ConfigRecord& cfg = core::cfg();
  return loggedIn() ? cfg.timeout : cfg.unlogTimeout;
}

// Notes since when the caller on the line has been there without a login:
// since the first look at him on this call, or since his logout.
void watchGuest(int32_t now) {
  input::State& in = input::state();
  const uint32_t call = modem::state().connectTime;
  if (!callerOnModem() || carrier::state().onConsole || loggedIn()) {
    in.guestSeen = false;
  } else if (!in.guestSeen || in.guestCall != call) {
    in.guestSeen = true;
    in.guestCall = call;
    in.guestSince = now;
  }
}

enum class HangUp { none, timeOut, limit };

// When the caller on the line is to be hung up, on the seconds clock, and
// why: at the time-out of this wait (while it counts) or at the limit on a
// caller who has not logged in, whichever is first.
HangUp hangUpTime(bool timing, int32_t timeoutStart, int32_t& at) {
  if (!callerOnModem()) return HangUp::none;
  HangUp why = HangUp::none;
  if (timing) {
    at = timeoutStart + timeOutMinutes() * 60;
    why = HangUp::timeOut;
  }
  const input::State& in = input::state();
  const int limit = core::loginLimits().unlogLimit;
  if (in.guestSeen && limit > 0 && (why == HangUp::none || in.guestSince + limit < at)) {
    at = in.guestSince + limit;
    why = HangUp::limit;
  }
  return why;
}

// The end of a caller's time: the "sleep" blurb and the hang-up (in door
// mode the program's end); 30 seconds before it, the "sleepy" warning,
// once for each hang-up time. True when the call has ended.
// Text for the caller that no key of his interrupts: a key he types
// meanwhile stays his input, and the output layer's look for keys does not
// come back into the wait.
void tellCaller(const char* fmt, int value = 0) {
  output::State& o = output::state();
  const uint8_t saved = o.outputState;
  o.outputState = OUT_NOSTOP;
  userPrintf(fmt, value);
  o.outputState = saved;
}

bool callTimeIsUp(bool timing, int32_t timeoutStart) {
  // The blurbs are written through the output layer, whose look for keys
  // may wait here again: that wait leaves the call's end to this one.
  static bool ending = false;
  if (ending) return false;
  int32_t at = 0;
  const HangUp why = hangUpTime(timing, timeoutStart, at);
  if (why == HangUp::none) return false;
  input::State& in = input::state();
  const int32_t now = clockSeconds();
  // The blurbs speak of an idle caller; one who is busy but has not logged
  // in is told so in words of his own.
  const bool limit = why == HangUp::limit;
  ending = true;
  struct Done {
    ~Done() { ending = false; }
  } done;
  if (now >= at) {
    if (limit) {
      tellCaller("\n Time for a login is up: the board is hanging up.\n");
      core::logLine("No login in " + std::to_string(core::loginLimits().unlogLimit) +
                        " seconds: hung up",
                    core::TRAP_CARRIER);
    } else {
      showBlurb("sleep");
    }
    if (core::startupOptions().doorMode) core::state().exitRequest = 1;
    else modemControl().initModem();   // hangs up, and the call has ended
    return true;
  }
  if (at - now <= 30 && !(in.warned && in.warnedFor == at)) {
    in.warned = true;
    in.warnedFor = at;
    if (limit)
      tellCaller("\n Please log in within %d seconds, or the board will hang up.\n",
                 int(at - now));
    else
      showBlurb("sleepy");
  }
  return false;
}

// The chat the sysop asked for while a prompt waits, then the prompt again.
void chatAtPrompt() {
  output::State& o = output::state();
  input::State& in = input::state();
  uint8_t saved = o.echoMode;
  o.echoMode = ECHO_BOTH;
  newLine();
  if (input::hooks().chat) input::hooks().chat();
  newLine();
  colourPrintf('2', "%s", in.lastPromptText.c_str());
  userPrintf(" ");
  o.echoMode = saved;
  in.chatRequest = false;
}

}  // namespace

const std::array<uint8_t, 128> inputXlat = makeInputXlat();

void inputWait(int ms) { waitForInput(ms); }

int callerKey(uint8_t b) {
  if (!callerUsesUtf8()) return b;
  // A character is a key once its last byte is in, which may come with a
  // later read.
  Utf8Decoder& typed = input::state().typed;
  typed.feed(b);
  return typed.ready() ? typed.take() : -1;
}

int typedKey() {
  Utf8Decoder& typed = input::state().typed;
  return typed.ready() ? typed.take() : -1;
}

bool keyWaiting() {
  const carrier::State& c = carrier::state();
  if (c.haveCarrier && output::state().whichIO == IO_MODEM &&
      (!rxEmpty() || input::state().typed.ready()))
    return true;
  return consoleInput().keyWaiting();
}

bool timedOut(int32_t start) {
  if (!callerOnModem()) return false;
  int32_t minutes = (clockSeconds() - start) / 60;
  return minutes >= timeOutMinutes();
}

void keyChangedNothing() { input::state().carryIdle = true; }

int getChar() {
  carrier::State& c = carrier::state();
  input::State& in = input::state();
  input::Hooks& h = input::hooks();
  ModemControl& modem = modemControl();
  const core::ConfigRecord& cfg = core::cfg();
  core::applyShutdownRequest();
  if (c.justLostCarrier || core::state().exitRequest) return 0;
  takeClientCharset(false);   // a client that answered after the greeting

  bool idleRunning = false;
  int32_t idleStart = 0, lastAdvert = 0;
  // The time-out counts from the wait's first look that found nothing, or
  // goes on from the wait before when the key that ended it changed nothing.
  bool timing = in.carryIdle && in.idleCall == modem::state().connectTime;
  int32_t timeoutStart = in.idleFrom;
  in.carryIdle = false;
  bool hungUp = false;
  int key = -1;
  // Nobody can answer a pause or a prompt at a console without a keyboard
  // (a service, a board with no terminal): it goes on at once, as with
  // Enter. The main prompt waits as ever, for the line and the events.
  const bool callerTypes = c.haveCarrier && output::state().whichIO == IO_MODEM;
  if (!callerTypes && in.promptState != PROMPT_MAIN && !consoleInput().canType()) key = '\r';
  while (key < 0) {
    bool cd = carrierDetect();
    if (c.detectflag && !cd) {
      modem.initModem();
      c.detectflag = false;
    }
    core::applyShutdownRequest();
    if (modem.carrierWatch() || core::state().exitRequest) return 0;
    if (c.detectflag && !c.onConsole && cd) {
      modem.connectCaller();
      c.detectflag = false;
      return 0;
    }
    // Looked at before a key is taken: a caller who types all the time
    // still meets the limit on his time before a login.
    watchGuest(clockSeconds());
    if (!hungUp && callTimeIsUp(timing, timeoutStart)) {
      if (c.justLostCarrier || core::state().exitRequest) return 0;
      hungUp = true;   // the carrier watch sees the call end
    }

    ConsoleInput& console = consoleInput();
    bool consoleKey = console.keyWaiting();
    if (consoleKey || (console.shiftFlags() & 0xF00F)) {
      if (idleRunning) idleEvent(0);
      if (consoleKey) key = console.getKey() & 0xFF;
    }
    if (key < 0 && !c.detectflag && callerTypes) key = typedKey();
    if (key < 0 && !c.detectflag && !rxEmpty()) {
      if (!c.modStat && cfg.dumbModem == 0) {
        if (modem.resultLine()) return 0;
        idleStart = lastAdvert = timeoutStart = clockSeconds();   // a RING is activity
      } else {
        int b = portGetByte();
        if (b >= 0) {
          ++c.charsReceived;
          if (c.haveCarrier && output::state().whichIO == IO_MODEM) key = callerKey(uint8_t(b));
        }
      }
    }
    if (key >= 0) break;

    bool waiting = keyWaiting();
    if (!waiting) {
      int32_t now = clockSeconds();
      if (!idleRunning) {
        if (h.syncClock) h.syncClock();
        idleRunning = true;
        idleStart = lastAdvert = now = clockSeconds();
        if (!timing) {
          timing = true;
          timeoutStart = now;
        }
      } else {
        if (!loggedIn() && !carrierDetect() && in.promptState == PROMPT_MAIN &&
            (now - idleStart) / 60 >= cfg.idleWait) {
          idleStart = now;
          if (h.runCronEvents && h.runCronEvents()) return 0;
        }
        int interval = h.adInterval ? h.adInterval() : 0;
        if (interval > 0 && loggedIn() && in.promptState == PROMPT_MAIN &&
            now - lastAdvert >= interval) {
          if (h.showAdvert) h.showAdvert();
          if (h.showRoomPrompt) h.showRoomPrompt();
          lastAdvert = now;
        }
        if (in.sysopFnRequest || in.chatRequest || in.eventRequest) {
          idleEvent(0);
          return 0;
        }
      }
    }
    if (in.chatRequest && in.promptState == PROMPT_LINE) {
      chatAtPrompt();
      idleStart = lastAdvert = timeoutStart = clockSeconds();
    }
    if (idleRunning) {
      if (!hungUp && callTimeIsUp(timing, timeoutStart)) {
        if (c.justLostCarrier || core::state().exitRequest) return 0;
        hungUp = true;
      }
      idleEvent(1);
    }
    // What the modem said is in the ring already (its CONNECT behind the
    // RING just read, a result line, its word on a lost carrier): the next
    // pass reads it at once, for the line's descriptor would not wake the
    // wait for bytes that are already off it. Something that is waiting but
    // was not taken (a caller's byte while a connection is being noticed)
    // is looked at again soon; otherwise the wait sleeps until the line,
    // the console or the tick wakes it.
    if (!c.detectflag && !rxEmpty()) continue;
    waitForInput(waiting ? kTickMs / 20 : kTickMs);
  }

  in.idleFrom = timing ? timeoutStart : clockSeconds();
  in.idleCall = modem::state().connectTime;
  if (key < 0x80) key = inputXlat[size_t(key)];
  else if (key == 0xFF) key = 0;
  if (key == 0) {
    keyChangedNothing();   // a code the filter throws away is no activity
    return 0;
  }
  if (key != kCtrlA && !(in.promptState == PROMPT_MAIN && (key == 'p' || key == 'P')))
    echoInput(uint8_t(key));
  return key;
}

}  // namespace terminal
