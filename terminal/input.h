// The input layer: getChar, the one routine of the system that waits, and
// the prompts built on it.
//
// While getChar waits it watches the modem line through modem control
// (terminal/carrier.h), takes console keys (terminal/console_input.h), runs
// idle work when the board is idle, starts a chat the sysop asked for and
// enforces the inactivity time-outs. The wait sleeps in poll() on the line,
// the console and a one-second timer; it never spins. A caller who has not
// logged in is hung up after #UNLOGLIMIT seconds however busy he is. What it needs from
// modules not written yet (idle routine, cron, advertisements, chat, blurbs,
// whether a user is logged in) comes through the hooks below; an unset hook
// does nothing.
//
// Every caller treats a 0 from getChar as a request to stop what it is
// doing: the carrier was lost, a caller connected, an idle job ran or the
// console asked for something.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "terminal/cp437.h"

namespace terminal {

enum PromptState : uint8_t { PROMPT_NONE = 0, PROMPT_MAIN = 1, PROMPT_SYSOP = 2, PROMPT_LINE = 3 };

namespace input {
struct State {
  uint8_t promptState = PROMPT_NONE;
  bool sysopFnRequest = false;   // console keys asked for the sysop menu,
  bool chatRequest = false;      // a chat with the caller,
  bool eventRequest = false;     // or a cron event now
  std::string lastPromptText;    // shown again after a chat
  // Where the last key's wait had its time-out counting from, on which
  // call; carried to the next wait when that key changed nothing.
  int32_t idleFrom = 0;
  uint32_t idleCall = 0;
  bool carryIdle = false;
  // The caller on the line who has not logged in: on which call, since when.
  bool guestSeen = false;
  uint32_t guestCall = 0;
  int32_t guestSince = 0;
  // The hang-up (its time on the seconds clock) whose "sleepy" warning was shown.
  int32_t warnedFor = 0;
  bool warned = false;
  // What a UTF-8 caller has typed of a character so far; started afresh
  // with every call.
  Utf8Decoder typed;
};
State& state();
void resetState();

struct Hooks {
  std::function<void(int)> idleEvent;          // 0 activity, 1 idle tick
  std::function<bool()> loggedIn;
  std::function<bool()> runCronEvents;         // true when an event ran
  std::function<int()> adInterval;             // seconds between advertisements; 0 none
  std::function<void()> showAdvert;
  std::function<void()> showRoomPrompt;
  std::function<void()> chat;
  std::function<void(const char*)> showBlurb;  // "sleep", "sleepy"
  std::function<void()> syncClock;             // seconds clock to the time of day
  // Replaces the poll() of the wait (tests move their clock here).
  std::function<void(int ms)> wait;
};
Hooks& hooks();
}  // namespace input

// The filter applied to every typed character below 0x80.
extern const std::array<uint8_t, 128> inputXlat;

int getChar();
// True while the board runs and someone is there to answer: a caller with
// carrier, or the sysop at the console.
bool callGoesOn();
// A byte the caller sent, as his key: for a UTF-8 caller the CP437 code of
// his character once its last byte is in (-1 until then), otherwise the
// byte itself. typedKey gives a key that a sequence cut short left behind
// (-1 when none).
int callerKey(uint8_t b);
int typedKey();
bool keyWaiting();
// Sleeps until the line or the console has something, or ms have passed
// (the wait of getChar; tests replace it through hooks().wait).
void inputWait(int ms);
// True when the idle time since `start` has reached the time-out of the
// caller on the modem; the console never times out.
bool timedOut(int32_t start);
// The key getChar has just returned changed nothing (a backspace on an
// empty field, a key a prompt ignores, a command key that is none): the
// time-out goes on counting from before it, so that such keys do not hold
// the line. Keys filtered away by getChar itself count so already.
void keyChangedNothing();

// A line of input of at most maxLen - 1 characters. The prompt shows as
// "Please enter <prompt>:" (with " [<default>]" before the colon when a
// default is given); an empty prompt shows ": ". echo false is a password:
// #NOPWECHO decides what is shown. With helpOnQuestion a "?" as the first
// character ends the input at once.
std::string askString(std::string_view prompt, int maxLen, bool helpOnQuestion, bool echo,
                      std::string_view deflt, bool printableOnly);
std::string askStringQuery(std::string_view prompt, int maxLen, bool helpOnQuestion, bool echo,
                           std::string_view deflt);
// No default, no "?" help; controls but Ctrl-A become blanks, blanks are
// trimmed and collapsed.
std::string askCleanString(std::string_view prompt, int maxLen, bool echo);
// Asks until the number lies in [low, high] (or the call ends); a default of
// -1 means none.
int32_t askNumber(std::string_view prompt, int32_t low, int32_t high, int32_t deflt);
// Modes: 0 (Y/N)[N], 1 (Y/N)[Y], 2 (Y/N/A)[A], 3 (Y/N/A)[N], 4 (Y/N/A)[Y].
// 1 yes, 0 no, 2 abort, -1 when the call ended without an answer.
int askYesNo(std::string_view question, int mode);

}  // namespace terminal
