// The main command loop: the console's requests, the key read at the room
// prompt, the key table, what happens when getChar returns without a key (a
// new caller, a network node, a lost carrier), the greeting of a new caller
// and the advertisements between commands.
#include "board/command_loop.h"

#include <cctype>
#include <cstdlib>

#include "login/accounting.h"
#include "board/command_internal.h"
#include "base/datetime.h"
#include "terminal/idle.h"
#include "board/status.h"
#include "base/switches.h"
#include "base/system.h"
#include "messages/msg_file.h"
#include "rooms/halls.h"
#include "navigation/room_prompt.h"
#include "rooms/room_record.h"
#include "terminal/carrier.h"
#include "terminal/input.h"
#include "terminal/line.h"
#include "terminal/line_timing.h"
#include "terminal/modem.h"
#include "terminal/output.h"
#include "users/call_vars.h"
#include "login/login.h"
#include "users/state.h"

namespace core {

namespace cmd {
namespace {
Hooks gHooks;
}  // namespace
Hooks& hooks() { return gHooks; }
}  // namespace cmd

using terminal::newLine;
using terminal::userPrintf;

// --- helpers shared by the command files -------------------------------------

bool isExpert() { return users::callVars().userExpert; }
bool userIsAide() { return users::callVars().userAide; }
bool userIsSysop() { return users::callVars().userSysop; }

bool atConsoleNow() {
  return terminal::carrier::state().onConsole ||
         terminal::output::state().whichIO == terminal::IO_CONSOLE;
}

int menuKey() { return std::toupper(terminal::getChar() & 0xFF); }

void showMenuBlurb(const char* name, files::BlurbCounter slot) {
  files::showBlurb(name, slot, true, files::KIND_BLURB);
}

void unknownLetter(const char* blurb, files::BlurbCounter slot) {
  userPrintf("? ");
  if (!isExpert()) showMenuBlurb(blurb, slot);
}

uint16_t curRoomFlags() { return rooms::roomTab()[size_t(rooms::state().curRoomNo)].flags; }

bool mayWriteHere() {
  return rooms::groupAccess(rooms::state().curRoomNo,
                            rooms::GroupGens(users::state().curUser.groupGen));
}

namespace {

const cmd::Hooks& h() { return cmd::hooks(); }

bool isPrefix(int key) { return key == ' ' || key == '.' || key == ',' || key == '/'; }

// The sysop asked for the line: it is made busy as soon as nobody uses it.
void serveLineRequest() {
  cmd::State& s = cmd::state();
  if (!s.systemRequest || users::loggedIn() || terminal::carrier::state().haveCarrier) return;
  s.systemRequest = false;
  if (cfg().offHook) terminal::takeOffHook();
  else terminal::dropLine();
  systemAvailable();
}

// Runs every usable external command whose name begins with the key; true
// when at least one ran.
bool runExternal(int key) {
  bool ran = false;
  for (const cmd::ExternalCommand& e : externalTable()) {
    if (std::toupper(uint8_t(e.name[0])) != key) continue;
    if (e.localOnly && !atConsoleNow()) continue;
    ran = true;
    userPrintf("\b%s", e.name.c_str());
    newLine();
    if (changeDir(cfg().application) != 1) {
      userPrintf("  -- Can't find application directory.\n\n");
      changeDir(cfg().homePath);
    }
    char drop[32];
    std::snprintf(drop, sizeof drop, "DORINFO%d.DEF", atConsoleNow() ? 0 : int(cfg().mdata));
    h().runApplication(e.command, drop);
    changeDir(cfg().homePath);
  }
  return ran;
}

void endCallIfLost() {
  terminal::carrier::State& c = terminal::carrier::state();
  if (!c.justLostCarrier && !state().exitRequest) return;
  c.justLostCarrier = false;
  if (users::loggedIn()) users::terminate(false, 0);
}

// The answering side of a network call, and the line made ready for the
// next caller afterwards.
void serveNode() {
  if (h().answerNode) h().answerNode();
  terminal::carrier::State& c = terminal::carrier::state();
  c.haveCarrier = c.modStat = c.newCarrier = c.justLostCarrier = c.onConsole = false;
  terminal::modem::state().lineDown = false;
  terminal::output::state().forceModemOut = false;
  terminal::lineSleep(2000);
  terminal::modemControl().initModem();
  ++cfg().callCount;
  users::terminate(false, 0);
}

// getChar returned without a key.
void noKey() {
  terminal::carrier::State& c = terminal::carrier::state();
  if (c.newCarrier) {
    greetCaller();
    if (cfg().forceLogin) {
      newLine();
      newLine();
      int tries = 0;
      while (!users::loggedIn() && c.haveCarrier && tries < 4) {
        loginCommand(2);
        ++tries;
      }
      if (!users::loggedIn() && tries == 4) terminal::modemControl().initModem();
    }
    c.newCarrier = false;
  }
  if (users::loggedIn() && users::state().curUser.node) serveNode();
  endCallIfLost();
}

void toggleAnsi() {
  bool& ansi = users::callVars().termAnsi;
  ansi = !ansi;
  userPrintf("\bAnsi %s\n ", ansi ? "On" : "Off");
}

void toggleIbm() {
  bool& ibm = users::callVars().termIBM;
  ibm = !ibm;
  userPrintf("\bIBM Graphics %s\n ", ibm ? "On" : "Off");
}

void relogin(bool extended) {
  userPrintf("\bLogout/Login");
  if (terminal::askYesNo("Confirm", 0) != 1) return;
  terminateCommand(extended, 's');
  loginCommand(extended ? 1 : 0);
}

bool gotoAvailable(bool extended) {
  return extended ? bool(h().gotoRoom) : bool(h().gotoNextRoom);
}

// The key table; false for a key that is not a command.
bool dispatch(bool extended, int key) {
  switch (key) {
    case 'A':
      if (!userIsAide() || !h().aideMenu) return false;
      h().aideMenu(extended ? 0 : 'E');
      return true;
    case 'B':
    case 'G':
      if (!gotoAvailable(extended)) return false;
      gotoCommand(extended, key == 'B');
      return true;
    case 'C':
      if (!h().chat) return false;
      h().chat();
      return true;
    case 'D':
    case 'U': {
      auto& menu = key == 'D' ? h().downloadMenu : h().uploadMenu;
      if (!menu) return false;
      menu(extended);
      return true;
    }
    case 'E': enterMenu(extended, extended ? 0 : 'M'); return true;
    case 'F': readMenu(extended, extended ? 0 : 'F'); return true;
    case 'N':
    case 'O':
    case 'R': readMenu(extended, char(key)); return true;
    case 'H': helpCommand(extended); return true;
    case 'I': introCommand(); return true;
    case 'J':
      if (!h().jumpBack) return false;
      userPrintf("\bJump back to ");
      h().jumpBack();
      return true;
    case 'K': knownRooms(extended, extended ? 0 : 'R'); return true;
    case 'L':
      if (users::loggedIn()) relogin(extended);
      else loginCommand(extended ? 1 : 0);
      return true;
    case 'S':
      if (!extended || !userIsSysop() || !h().sysopMenu) return false;
      userPrintf("\b\bSysop Menu");
      h().sysopMenu();
      return true;
    case 'T': terminateCommand(extended, 'q'); return true;
    case 'X':
      if (extended) expertCommand();
      else enterMenu(false, 'X');
      return true;
    case '?':
      showMenuBlurb("mainopt", files::BLURB_MAINOPT);
      listExternalCommands();
      return true;
    case '+':
    case '=':
    case '-':
    case 8:
      if (!h().stepRoom) return false;
      if (key == 8) userPrintf("  ");
      if (key == '+' || key == '=') {
        userPrintf("\bEntering Next Room: ");
        h().stepRoom(1);
      } else {
        userPrintf("\bEntering Previous Room: ");
        h().stepRoom(-1);
      }
      return true;
    case '>':
    case ']':
    case '<':
    case '[':
      if (!h().stepHall) return false;
      if (key == '>' || key == ']') {
        userPrintf("\bEntering Next Hall: ");
        h().stepHall(1);
      } else {
        userPrintf("\bEntering Previous Hall: ");
        h().stepHall(-1);
      }
      return true;
    case '~': toggleAnsi(); return true;
    case '!': toggleIbm(); return true;
    default: return false;
  }
}

}  // namespace

// --- the loop ------------------------------------------------------------------

void commandLoop() {
  terminal::input::State& in = terminal::input::state();
  while (!state().exitRequest) {
    serveLineRequest();
    if (startupOptions().doorMode && cfg().forceLogin && !users::loggedIn()) {
      for (int i = 0; i < 4 && !users::loggedIn(); ++i) loginCommand(2);
      if (!users::loggedIn()) {
        state().exitRequest = 1;
        return;
      }
    }
    int key = 0;
    bool extended = getCommand(key);
    terminal::output::state().outputState = terminal::OUT_NOSTOP;
    if (in.chatRequest) {
      if (h().consoleChat) h().consoleChat();
      in.chatRequest = false;
    }
    // With a caller on the line the event cannot run now; a request left
    // standing would make every wait return at once and the prompt repeat
    // without end, so it is dropped.
    if (in.eventRequest) {
      if (!terminal::carrier::state().haveCarrier && h().runNextEvent) h().runNextEvent();
      in.eventRequest = false;
    }
    bool unknown = false;
    if (in.sysopFnRequest && h().sysopFunctions) {
      in.sysopFnRequest = false;
      h().sysopFunctions();
    } else {
      in.sysopFnRequest = false;
      unknown = doCommand(extended, key);
    }
    // A key that is no command is still answered, so it counts as a caller
    // at the keyboard; one who has not logged in is held by #UNLOGLIMIT.
    if (unknown) userPrintf(isExpert() ? " ?\n \n" : "\n '?' for menu, 'H' for help.\n \n");
  }
}

bool getCommand(int& key) {
  terminal::output::state().outputState = terminal::OUT_NOSTOP;
  if (cfg().accounting && !users::state().curUser.noAccounting && h().accountCommand)
    h().accountCommand();
  showAd(false);
  rooms::roomPrompt();
  terminal::input::State& in = terminal::input::state();
  in.promptState = terminal::PROMPT_MAIN;
  // A P at the main prompt is swallowed: it is the pause key of the output
  // that has just ended.
  for (key = menuKey(); key == 'P'; key = menuKey()) terminal::keyChangedNothing();
  bool extended = false;
  if (isPrefix(key)) {
    extended = true;
    key = menuKey();
  }
  in.promptState = terminal::PROMPT_NONE;
  endCallIfLost();
  return extended;
}

bool doCommand(bool extended, int key) {
  bool unknown = false;
  if (key == 0) noKey();
  else if (extended || !runExternal(key)) unknown = !dispatch(extended, key);
  if (users::loggedIn() && users::state().curUser.unverified) users::terminate(false, 0);
  idleEvent(IDLE_ACTIVITY);
  return unknown;
}

// --- greeting and advertisements ----------------------------------------------

void showAd(bool force) {
  int chance = cfg().adChance;
  if (chance == 0) return;
  int draw = int((std::rand() & 0x7FFF) * 100L / 32768) + 1;
  if (draw <= chance || force) files::showBlurb("AD", files::BLURB_AD, false, files::KIND_BLURB);
}

void greetCaller() {
  if (users::loggedIn()) users::terminate(false, 0);
  users::LogRecord& u = users::state().curUser;
  users::CallVars& v = users::callVars();
  v.termAnsi = v.termIBM = false;
  v.charsetChoice = terminal::kCharsetAsClient;
  users::setGuestDefaults();
  users::initUserRooms();
  halls::leaveAllGroups(halls::MutableGroupGens(u.groupGen));
  u.lastVisit.fill(cfg().newestMsg);
  if (cfg().accounting) guestAccounting();

  terminal::lineSleep(100);
  terminal::takeClientCharset(true);
  // A terminal that shows UTF-8 has every glyph of the PC set: the guest
  // sees the board's art as drawn, where a plain terminal gets its stand-ins.
  if (terminal::callerUsesUtf8()) v.termIBM = true;
  if (terminal::carrier::state().newCarrier) files::showHello();
  userPrintf("\n Welcome to %s, %s", cfg().nodeName.c_str(), cfg().nodeRegion.c_str());
  userPrintf("\n Running %s v%s", kProgramName, kVersion);
  newLine();
  newLine();
  userPrintf(" %s", formatDate(79, cfg().vDateStamp.c_str()).c_str());
  if (!cfg().forceLogin) {
    userPrintf("\n H for Help");
    userPrintf("\n ? for Menu");
    userPrintf("\n L to Login");
  }
  rooms::getRoom(rooms::LOBBY);
  messages::countRoomMessages();
  newLine();
  unsigned n = messages::state().roomMsgCount[rooms::LOBBY].visible;
  userPrintf("  %u %s ", n, n == 1 ? "message" : "messages");
  newLine();

  // What the caller typed before the greeting was done is not a command.
  terminal::carrier::State& c = terminal::carrier::state();
  while (!terminal::rxEmpty()) {
    if (terminal::portGetByte() < 0) break;
    ++c.charsReceived;
  }
  u.linesPerScreen = 23;
}

}  // namespace core
