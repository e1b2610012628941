// The sysop's side of the console: the status line on the last row, the
// key help box above it, the function keys with the lock that the console
// password guards, and the chat between the console and the caller.
//
// The screen itself (the grid, its scrolling, the ANSI reading) is
// terminal/screen.h; this module only writes on it. Function keys are
// carried out as soon as the console keyboard is polled, so the input
// layer never sees them: the keyboard of board/console_open.cc hands
// every extended key to functionKey.
//
// What the console needs of modules that are built elsewhere comes through
// console::hooks(); an empty hook leaves its key without that effect.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <string>

namespace terminal {

namespace console {
struct State {                  // the reset values live here and nowhere else
  bool keysLocked = false;      // the function keys wait for the console password
  bool callerChatRequest = false;
  int32_t helpBoxOpened = 0;    // seconds clock when the key help box opened
  time_t lastChatEnd = 0;       // time of day the last chat ended (accounting)
  std::deque<int> queuedKeys;   // keys the cursor block gives to getChar
};
State& state();
void resetState();

struct Hooks {
  // The dial-out terminal's Ctrl-N: the network exchange with the node
  // whose block readNode has just loaded (receive, send, incorporate).
  std::function<void()> networkExchange;
  // The sysop's command interpreter (Ctrl-E of the dial-out terminal);
  // empty: the privileged menu's shell hook is used.
  std::function<void(bool swap)> dosShell;
};
Hooks& hooks();
}  // namespace console

// --- the status line ----------------------------------------------------------

constexpr uint8_t kShade = 0xB1;       // fills a field that shows nothing
constexpr uint8_t kSingleBar = 0xB3;   // between the fields and the key cells

// Everything the status line shows, gathered by statusLine.
struct StatusFields {
  bool loggedIn = false;
  std::string userName;         // the logged-in user's name
  std::string timeText;         // the time of day, when nobody is logged in
  bool console = false;         // whichIO is the console
  bool justLost = false;        // justLostCarrier or exitRequest
  bool carrier = false;
  int32_t rate = 0;
  bool lineDown = false;
  bool bellOn = false, altCase = false, debug = false, locked = false;
  bool chatAvailable = false, callerAsked = false;
  bool printer = false, request = false;
  bool aide = false, problem = false, permanent = false, unlisted = false, netUser = false,
       sysop = false, noMail = false;
};
// The 80 bytes of row R - 1.
std::string buildStatusLine(const StatusFields& f);
// Draws the status line (and the key box when it is open) in #WATTR; the
// cursor stays where it was.
void statusLine();

// --- the key help box -----------------------------------------------------------

constexpr int kHelpBoxSeconds = 120;
// The four rows of the box for the current switches.
std::array<std::string, 4> keyHelpRows(bool echoOn, bool onConsole, bool bellsOff, bool chatOff);
bool keyHelpOpen();
void toggleKeyHelp();
// Draws the box, or closes it when it has been open too long.
void drawKeyHelp();

// --- function keys --------------------------------------------------------------

// Carries out one extended key (its PC scan code, terminal/console_curses.h).
void functionKey(int scanCode);
// True when a console key is waiting; function keys are carried out and
// never count.
bool consoleKeyWaiting();
// Sets the lock from #F6PASSWORD, as at start-up.
void startConsoleLock();
// The console password as the lock compares it: case ignored, and without
// an early exit that would tell how much of it was right.
bool consolePasswordMatches(const std::string& typed, const std::string& password);

// --- chat -----------------------------------------------------------------------

constexpr int kChatWordMax = 50;
constexpr int kChatRings = 30;
// The caller's Chat command.
void chatCommand();
// Rings the console up to 30 times; a console key starts the chat.
void ringConsoleBell();
// The chat itself, until Ctrl-Z on either side or the carrier is gone;
// without a caller on the line the dial-out terminal runs instead.
void chat();

// Sleeps at most ms, waking when the line or the console has something
// (the input layer's wait).
void consolePause(int ms);

// Connects the console, the chat and the status functions to the command
// loop, the input layer, the idle routine and the menus.
void installConsoleHooks();

}  // namespace terminal
