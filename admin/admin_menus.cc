// The aide and privileged-function menus. Every key is answered here in
// the same order: its name over the typed key, then the check of what it
// needs, then the operation (directly, or through menus::hooks() while its
// module is not there yet).
//
// The privileged menu can be opened at the console whoever is on line: it
// then takes its keys from the console with sysop rights for its duration,
// and gives the caller his own device and rights back when it ends.
#include "admin/admin_menus.h"

#include <cctype>
#include <string>

#include "base/config_reader.h"
#include "base/misc.h"
#include "admin/set_date.h"
#include "base/syslog.h"
#include "base/system.h"
#include "rooms/help_files.h"
#include "messaging/maintenance.h"
#include "admin/admin_internal.h"
#include "admin/group_admin.h"
#include "rooms/halls.h"
#include "admin/room_edit.h"
#include "rooms/room_record.h"
#include "terminal/carrier.h"
#include "terminal/input.h"
#include "terminal/modem.h"
#include "terminal/output.h"
#include "users/call_vars.h"
#include "login/login.h"
#include "users/state.h"

namespace rooms {

namespace menus {
namespace {
Hooks gHooks;
}  // namespace
Hooks& hooks() { return gHooks; }
}  // namespace menus

using terminal::newLine;
using terminal::userPrintf;

namespace {

const menus::Hooks& h() { return menus::hooks(); }

bool expert() { return users::callVars().userExpert; }

// The next key in upper case; 0 when the call or the wait ended.
int readKey() { return std::toupper(terminal::getChar() & 0xFF); }

void unknownKey() { userPrintf(expert() ? " ?\n " : "\n '?' for menu.\n "); }

// Functions on the files of the current room refuse other rooms.
bool directoryRoom() {
  if (state().roomBuf.flags & roomFlag::kDirectory) return true;
  userPrintf(expert() ? "? " : "\n Not a directory room.");
  return false;
}

bool inputIsConsole() { return terminal::output::state().whichIO == terminal::IO_CONSOLE; }

bool atConsole() { return inputIsConsole() || terminal::carrier::state().onConsole; }

// Halls are the sysop's unless the board lets aides change them.
bool mayChangeHalls() {
  if (core::cfg().aideHall || users::callVars().userSysop) return true;
  userPrintf(" Must be a Sysop!\n");
  return false;
}

void run(const std::function<void()>& hook) {
  if (hook) hook();
}

void chat() {
  if (!h().chat) return;
  bool& chatOff = core::cfg().chatOff;
  const bool wasOff = chatOff;
  chatOff = false;
  h().chat(inputIsConsole());
  chatOff = wasOff;
}

// The sysop's delete of the files of the room that match a pattern.
void unlinkByPattern() {
  if (!h().deleteMatching) return;
  std::string pattern = terminal::askCleanString("file(s) to unlink", 21, true);
  if (pattern.empty()) return;
  int count = h().deleteMatching(pattern, true);
  core::changeDir(core::cfg().homePath);
  if (count > 0) run(h().resetFileInfo);
  newLine();
  userPrintf("(%d) file(s) unlinked", count);
  newLine();
  core::logLine("File(s) " + pattern + " unlinked in room " + state().roomBuf.name + "]",
                core::TRAP_SYSOP);
}

enum class SysopStep { kGoOn, kLeave };

SysopStep sysopKey(int key) {
  switch (key) {
    case 'A':
      userPrintf("\bAbort\n ");
      return SysopStep::kLeave;
    case 'C':
      userPrintf("\bCron special: ");
      run(h().cronMenu);
      break;
    case 'D':
      userPrintf("\bDate change\n ");
      core::setDateCommand();
      break;
    case 'E':
      userPrintf("\bEnter file ");
      configMenu();
      break;
    case 'F': aideMenu(true, 0); break;
    case 'G':
      userPrintf("\bGroup special: ");
      groupMenu();
      break;
    case 'H':
      userPrintf("\bHallway special: ");
      hallMenu();
      break;
    case 'K':
      userPrintf("\bKill account\n ");
      users::killAccount();
      break;
    case 'L':
      userPrintf("\bLogin enabled\n ");
      users::session::state().loginEnabled = true;
      break;
    case 'M':
      userPrintf("\bMass delete\n ");
      killUserMessages();
      break;
    case 'N':
      userPrintf("\bNew user Verification\n ");
      halls::verifyUsers();
      break;
    case 'O':
      userPrintf("\bOff hook\n ");
      if (atConsole()) terminal::takeOffHook();
      break;
    case 'R':
      userPrintf("\bReset file info\n ");
      if (directoryRoom()) run(h().resetFileInfo);
      break;
    case 'S':
      userPrintf("\bShow user\n ");
      users::showUserAsk();
      break;
    case 'U':
      userPrintf("\bUserlog edit\n ");
      run(h().editUserAsk);
      break;
    case 'V':
      userPrintf("\bView Help Text File\n ");
      files::showBlurb("sysop", files::BLURB_SYSOP, true, files::KIND_HELP);
      break;
    case 'X':
      userPrintf("\bExit to MS-DOS\n ");
      if (!atConsole()) {
        userPrintf(" Remote sysops can not exit to DOS\n");
        newLine();
        break;
      }
      if (terminal::askYesNo("Confirm", 0) == 1) core::state().exitRequest = 1;
      return SysopStep::kLeave;
    case 'Z':
      userPrintf("\bZap empty rooms\n ");
      zapEmptyRooms();
      break;
    case '!':
    case '@':
      userPrintf("\b ");
      newLine();
      // A shell from the modem would hand the machine to the line.
      if (atConsole() && h().dosShell) h().dosShell(key == '@');
      break;
    case '#':
      userPrintf("\bRead by message number\n ");
      readByNumber();
      break;
    case '*':
      userPrintf("\bUnlink file(s)\n ");
      if (directoryRoom()) unlinkByPattern();
      break;
    case '?': files::showBlurb("sysop", files::BLURB_SYSOP_MENU, true, files::KIND_MENU); break;
    default: unknownKey(); break;
  }
  return SysopStep::kGoOn;
}

}  // namespace

void aideMenu(bool readKeyFirst, int key) {
  terminal::colourPrintf('2', "\bAide special fn:");
  userPrintf(" ");
  if (readKeyFirst || key == 0) {
    key = readKey();
    if (key == 0) return;
  } else {
    key = std::toupper(key & 0xFF);
    terminal::echoInput(uint8_t(key));
  }
  switch (key) {
    case 'A':
      userPrintf("\bAttributes ");
      if (directoryRoom()) run(h().changeAttributes);
      break;
    case 'C':
      userPrintf("\bChat\n");
      chat();
      break;
    case 'E':
      userPrintf("\bEdit room\n  \n");
      editRoom();
      break;
    case 'F':
      userPrintf("\bFile set\n  \n");
      run(h().fileSet);
      break;
    case 'G':
      userPrintf("\bGroup membership\n  \n");
      halls::groupMember();
      break;
    case 'H':
      userPrintf("\bHallway changes\n  \n");
      if (mayChangeHalls()) halls::roomInHallAsk();
      break;
    case 'I':
      userPrintf("\bInsert message\n ");
      messages::insertMessage();
      break;
    case 'K':
      userPrintf("\bKill room\n ");
      killRoom();
      break;
    case 'L':
      userPrintf("\bList group");
      halls::listGroups();
      break;
    case 'M':
      userPrintf("\bMove file ");
      run(h().moveFile);
      break;
    case 'R':
      userPrintf("\bRename file ");
      if (directoryRoom()) run(h().renameFile);
      break;
    case 'S':
      userPrintf("\bSet file info\n ");
      if (directoryRoom()) run(h().setFileInfoCommand);
      break;
    case 'U':
      userPrintf("\bUnlink file\n ");
      if (directoryRoom()) run(h().unlinkFile);
      break;
    case 'V':
      userPrintf("\bView Help Text File\n ");
      files::showBlurb("aide", files::BLURB_AIDE, true, files::KIND_HELP);
      break;
    case 'W':
      userPrintf("\bWindow into hallway\n ");
      if (mayChangeHalls()) halls::toggleWindow();
      break;
    case '?': files::showBlurb("aide", files::BLURB_AIDE_MENU, true, files::KIND_MENU); break;
    default: unknownKey(); break;
  }
}

void sysopMenu() {
  terminal::output::State& out = terminal::output::state();
  terminal::carrier::State& line = terminal::carrier::state();
  users::CallVars& vars = users::callVars();
  const uint8_t rememberedIO = out.whichIO;
  const bool sysopOnLine = users::loggedIn() && users::state().curUser.sysop;
  if (!line.haveCarrier || !sysopOnLine) {
    out.whichIO = terminal::IO_CONSOLE;
    line.onConsole = true;
  }
  vars.userSysop = true;

  terminal::input::State& in = terminal::input::state();
  while (!core::state().exitRequest && (inputIsConsole() || line.haveCarrier)) {
    core::discardAideMessage();
    out.outputState = terminal::OUT_NOSTOP;
    newLine();
    terminal::colourPrintf('2', "Privileged function:");
    userPrintf(" ");
    in.promptState = terminal::PROMPT_SYSOP;
    int key = readKey();
    in.promptState = terminal::PROMPT_NONE;
    // A 0 means the wait was cut short; the loop test decides what is left.
    if (key == 0) continue;
    if (sysopKey(key) == SysopStep::kLeave) break;
  }

  // Restored on every way out, so that an ended program or a lost carrier
  // never leaves a caller with the console's rights.
  out.whichIO = rememberedIO;
  vars.userSysop = users::loggedIn() && users::state().curUser.sysop;
  line.onConsole = out.whichIO == terminal::IO_CONSOLE;
}

void groupMenu() {
  switch (readKey()) {
    case 0: break;
    case 'G': {
      userPrintf("\bGlobal Group membership\n  \n");
      halls::AddRemove mode = halls::askAddRemove();
      if (mode == halls::AR_NONE) break;
      std::string name = halls::adminDetail::askName("group");
      halls::groupAllUsers(name, mode);
      core::postAideMessage();
      break;
    }
    case 'K':
      userPrintf("\bKill group");
      halls::killGroup();
      break;
    case 'N':
      userPrintf("\bNew group");
      halls::newGroup();
      break;
    case 'U':
      userPrintf("\bGlobal user membership\n  \n");
      halls::userAllGroups(halls::adminDetail::askName("who"));
      break;
    case 'R':
      userPrintf("\bRename group");
      halls::renameGroup();
      break;
    case '?':
      newLine();
      userPrintf(" <K>ill group\n");
      userPrintf(" <N>ew group\n");
      userPrintf(" <G>lobal membership\n");
      userPrintf(" <U>ser global membership\n");
      newLine();
      userPrintf(" <R>ename group");
      break;
    default: unknownKey(); break;
  }
}

void hallMenu() {
  switch (readKey()) {
    case 0: break;
    case 'F':
      userPrintf("\bForce access");
      halls::forceHall();
      break;
    case 'G':
      userPrintf("\bGlobal Hall func");
      newLine();
      halls::allRoomsInHall();
      break;
    case 'K':
      userPrintf("\bKill hallway");
      halls::killHall();
      break;
    case 'L':
      userPrintf("\bList halls");
      halls::listAllHalls();
      break;
    case 'N':
      userPrintf("\bNew hall");
      halls::newHall();
      break;
    case 'R':
      userPrintf("\bRename hall");
      halls::renameHall();
      break;
    case '?':
      newLine();
      userPrintf(" <F>orce\n");
      userPrintf(" <G>lobal hall func\n");
      userPrintf(" <K>ill\n");
      userPrintf(" <L>ist\n");
      userPrintf(" <N>ew\n");
      userPrintf(" <R>ename ");
      break;
    default: unknownKey(); break;
  }
}

void configMenu() {
  switch (readKey()) {
    case 0: break;
    case 'C':
      userPrintf("\b%s\n", core::kConfigFile);
      // CONFIG.VEL lives where the board was started; the reader leaves
      // #HOMEPATH current.
      core::changeDir(core::state().startDir);
      core::readConfig(false);
      break;
    case 'E':
      userPrintf("\b%s\n", "EXTERNAL.VEL");
      run(h().readExternalFile);
      break;
    case 'G':
      userPrintf("\b%s\n", "GRPDATA.VEL");
      run(h().readGroupData);
      break;
    case '?':
      newLine();
      userPrintf(" <C>onfiguration file\n");
      userPrintf(" <E>xternal file\n");
      userPrintf(" <G>roup file\n");
      break;
    default: unknownKey(); break;
  }
}

}  // namespace rooms
