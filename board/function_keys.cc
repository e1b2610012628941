// The console's function keys and the lock that the console password
// (#F6PASSWORD) puts on them.
//
// Two values of the password are words rather than passwords: "f6disabled"
// keeps the lock on for good (F6 then works only for a sysop, Shift-F6 and
// Alt-F6 never, every other key always), and "disabled" lets no password
// lift it, so the keys work only while a sysop is logged in.
#include <sys/resource.h>
#include <sys/sysinfo.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "board/command_loop.h"
#include "base/switches.h"
#include "base/system.h"
#include "terminal/carrier.h"
#include "board/console.h"
#include "terminal/console_curses.h"
#include "terminal/console_input.h"
#include "terminal/input.h"
#include "terminal/modem.h"
#include "terminal/output.h"
#include "terminal/screen.h"
#include "users/call_vars.h"
#include "login/login.h"
#include "users/state.h"

namespace terminal {

namespace {

constexpr int kF6 = scan::kF1 + 5;
constexpr int kShiftF6 = scan::kShiftF1 + 5;
constexpr int kAltF6 = scan::kAltF1 + 5;
constexpr int kPasswordMax = 30;
constexpr float kBalanceStep = 10.0f;

bool sameWord(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::tolower(uint8_t(a[i])) != std::tolower(uint8_t(b[i]))) return false;
  return i == a.size() && b[i] == 0;
}

const std::string& password() { return core::cfg().f6Password; }
bool lockForGood() { return sameWord(password(), "f6disabled"); }
bool noPasswordLifts() { return sameWord(password(), "disabled"); }
bool userIsSysop() { return users::callVars().userSysop; }

void reportActivity() {
  if (input::hooks().idleEvent) input::hooks().idleEvent(0);
}

void showRoomPrompt() {
  if (input::hooks().showRoomPrompt) input::hooks().showRoomPrompt();
}

// The prompt and device of the question a key asks are put back afterwards:
// the key may have been pressed while another prompt waited.
struct PromptKeeper {
  output::State& o = output::state();
  carrier::State& c = carrier::state();
  input::State& in = input::state();
  uint8_t whichIO = o.whichIO;
  bool onConsole = c.onConsole;
  uint8_t promptState = in.promptState;
  std::string promptText = in.lastPromptText;
  uint8_t outputState = o.outputState;
  // The answer must come from the console keyboard, never from the line.
  void toConsole() {
    o.whichIO = IO_CONSOLE;
    c.onConsole = true;
  }
  ~PromptKeeper() {
    o.whichIO = whichIO;
    c.onConsole = onConsole;
    in.promptState = promptState;
    in.lastPromptText = promptText;
    o.outputState = outputState;
    routeOutput();
  }
};

bool askingPassword = false;

void askConsolePassword() {
  if (askingPassword) return;
  askingPassword = true;
  bool right = false;
  {
    PromptKeeper keep;
    keep.toConsole();
    // Nothing of the password is shown, whatever #NOPWECHO says for
    // callers: the console is where anyone may be looking.
    uint8_t& noPwEcho = core::cfg().noPwEcho;
    const uint8_t savedEcho = noPwEcho;
    if (noPwEcho == 0) noPwEcho = 1;
    std::string typed = askCleanString("System Password", kPasswordMax, false);
    noPwEcho = savedEcho;
    right = consolePasswordMatches(typed, password());
    typed.assign(typed.size(), '\0');
  }
  if (right) console::state().keysLocked = false;
  askingPassword = false;
  showRoomPrompt();
}

void altL() {
  console::State& s = console::state();
  if (!s.keysLocked) {
    if (!password().empty() && !lockForGood()) s.keysLocked = true;
    return;
  }
  if (lockForGood()) return;
  if (userIsSysop()) {
    s.keysLocked = false;
    return;
  }
  if (noPasswordLifts()) return;
  askConsolePassword();
}

void exitToDos() {
  input::State& in = input::state();
  const uint8_t where = in.promptState;
  if (where != PROMPT_MAIN && where != PROMPT_SYSOP) return;
  bool yes = true;
  {
    PromptKeeper keep;
    keep.toConsole();
    if (users::loggedIn()) {
      yes = askYesNo("Exit to MS-DOS", 0) == 1;
    } else {
      newLine();
      newLine();
      userPrintf("Exit to MS-DOS");
      newLine();
    }
  }
  if (yes) {
    core::state().exitRequest = 1;
  } else if (where == PROMPT_MAIN) {
    showRoomPrompt();
  } else {
    newLine();
    colourPrintf('2', "Privileged function:");
    userPrintf(" ");
  }
}

// What is left of the stack below us, from the kernel's note of where the
// stack began and the limit it may grow to.
unsigned long freeStack() {
  rlimit lim{};
  unsigned long limit = 8ul << 20;
  if (getrlimit(RLIMIT_STACK, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY)
    limit = (unsigned long)lim.rlim_cur;
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  if (close == std::string::npos) return limit;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long start = 0;
  // startstack is the 28th field; the text after ')' begins with the 3rd.
  for (int i = 3; i <= 28 && fields >> field; ++i)
    if (i == 28) start = std::strtoul(field.c_str(), nullptr, 10);
  volatile char here = 0;
  unsigned long used = start > (unsigned long)&here ? start - (unsigned long)&here : 0;
  return used < limit ? limit - used : 0;
}

void showMemory() {
  struct sysinfo si {};
  unsigned long heap = 0;
  if (sysinfo(&si) == 0) heap = (unsigned long)si.freeram * si.mem_unit;
  unsigned stack = unsigned(freeStack());
  consolePrintf("Free heap    %lXh (%lu.)\n", heap, heap);
  consolePrintf("Free stack   %Xh (%u.)\n", stack, stack);
}

void adjustBalance(float delta) {
  if (users::loggedIn()) users::state().curUser.balance += delta;
}

}  // namespace

bool consolePasswordMatches(const std::string& typed, const std::string& pw) {
  // Every character is looked at, whatever the first difference.
  size_t n = std::max(typed.size(), pw.size());
  unsigned diff = unsigned(typed.size() ^ pw.size());
  for (size_t i = 0; i < n; ++i) {
    int a = i < typed.size() ? std::tolower(uint8_t(typed[i])) : 0;
    int b = i < pw.size() ? std::tolower(uint8_t(pw[i])) : 0;
    diff |= unsigned(a ^ b);
  }
  return diff == 0 && !pw.empty();
}

void startConsoleLock() { console::state().keysLocked = !password().empty(); }

void functionKey(int key) {
  console::State& s = console::state();
  core::ConfigRecord& cfg = core::cfg();
  output::State& o = output::state();
  input::State& in = input::state();
  users::CallVars& v = users::callVars();
  carrier::State& c = carrier::state();
  const int lockKey = altLetterScan('L');
  if (s.keysLocked && !userIsSysop() && !lockForGood() && key != lockKey) return;

  if (key == lockKey) {
    altL();
  } else if (key == scan::kF1) {
    dropLine();
    c.detectflag = false;
  } else if (key == scan::kF1 + 1) {
    if (core::startupOptions().doorMode) core::state().exitRequest = 1;
    else if (modemControl().initModem) modemControl().initModem();
    c.detectflag = false;
  } else if (key == scan::kF1 + 2) {
    core::cmd::state().systemRequest = !core::cmd::state().systemRequest;
  } else if (key == scan::kF1 + 3) {
    bool& echo = screen::state().grid.consoleEcho;
    echo = !echo;
  } else if (key == scan::kF1 + 4) {
    o.whichIO = o.whichIO == IO_MODEM ? IO_CONSOLE : IO_MODEM;
    c.onConsole = o.whichIO == IO_CONSOLE;
    routeOutput();
  } else if (key == kF6) {
    if (!s.keysLocked || userIsSysop()) in.sysopFnRequest = true;
  } else if (key == scan::kF1 + 6) {
    cfg.bellsOff = !cfg.bellsOff;
  } else if (key == scan::kF1 + 7 || key == altLetterScan('C')) {
    in.chatRequest = !in.chatRequest;
  } else if (key == scan::kF1 + 8) {
    cfg.chatOff = !cfg.chatOff;
    s.callerChatRequest = false;
  } else if (key == scan::kF1 + 9) {
    toggleKeyHelp();
  } else if (key == kShiftF6) {
    if (!s.keysLocked) v.userAide = !v.userAide;
  } else if (key == kAltF6) {
    if (!s.keysLocked) v.userSysop = !v.userSysop;
  } else if (key == altLetterScan('B')) {
    o.altCaseMode = !o.altCaseMode;
  } else if (key == altLetterScan('D')) {
    core::state().debugMode = !core::state().debugMode;
  } else if (key == altLetterScan('E')) {
    in.eventRequest = true;
  } else if (key == altLetterScan('M')) {
    showMemory();
  } else if (key == altLetterScan('P')) {
    setPrinterEcho(!o.printerOn);
  } else if (key == altLetterScan('T')) {
    v.userProblem = !v.userProblem;
  } else if (key == altLetterScan('X')) {
    exitToDos();
  } else if (key == scan::kLeft) {
    s.queuedKeys.push_back('-');
  } else if (key == scan::kRight) {
    s.queuedKeys.push_back('=');
  } else if (key == scan::kUp) {
    s.queuedKeys.push_back(']');
  } else if (key == scan::kDown) {
    s.queuedKeys.push_back('[');
  } else if (key == scan::kPgUp) {
    adjustBalance(kBalanceStep);
  } else if (key == scan::kPgDn) {
    adjustBalance(-kBalanceStep);
  }
  reportActivity();
}

bool consoleKeyWaiting() { return consoleInput().keyWaiting(); }

}  // namespace terminal
