// The small top-level commands of the main prompt: Login, Terminate with its
// letters, eXpert, the Known-rooms menu, Help, Intro and the list of
// external commands. Each prints its name over the echoed key (a leading
// backspace) so that the command line reads as a sentence.
#include <cctype>
#include <string>
#include <vector>

#include "board/command_internal.h"
#include "board/command_loop.h"
#include "terminal/idle.h"
#include "base/system.h"
#include "base/text.h"
#include "navigation/navigation.h"
#include "terminal/carrier.h"
#include "terminal/input.h"
#include "terminal/modem.h"
#include "terminal/output.h"
#include "users/call_vars.h"
#include "login/login.h"

namespace core {

using terminal::newLine;
using terminal::userPrintf;

namespace {

const cmd::Hooks& h() { return cmd::hooks(); }

struct KnownListing {
  char letter;
  const char* header;
  int mode;
};
constexpr KnownListing kListings[] = {
    {'A', "\bApplication Rooms ", rooms::LIST_APPLICATION},
    {'D', "\bDirectory Rooms ", rooms::LIST_DIRECTORY},
    {'L', "\bLimited Access Rooms ", rooms::LIST_LIMITED},
    {'M', "\bMail Rooms ", rooms::LIST_MAIL},
    {'N', "\bNew Rooms ", rooms::LIST_NEW},
    {'O', "\bOld Rooms ", rooms::LIST_OLD},
    {'R', "\bRooms ", rooms::LIST_ALL},
    {'S', "\bShared Rooms ", rooms::LIST_SHARED},
    {'W', "\bWindows ", rooms::LIST_WINDOWS},
    {'X', "\beXcluded Rooms ", rooms::LIST_EXCLUDED},
    {'Y', "\banonYmous Rooms ", rooms::LIST_ANONYMOUS},
};

const KnownListing* listingOf(int letter) {
  for (const KnownListing& k : kListings)
    if (k.letter == letter) return &k;
  return nullptr;
}

}  // namespace

std::vector<cmd::ExternalCommand> externalTable() {
  std::vector<cmd::ExternalCommand> out;
  if (!h().externalCommands || !h().runApplication) return out;
  for (cmd::ExternalCommand& e : h().externalCommands()) {
    if (e.name.empty() || out.size() == size_t(cmd::kMaxExternal)) break;
    out.push_back(std::move(e));
  }
  return out;
}

void loginCommand(int mode) {
  terminal::carrier::State& c = terminal::carrier::state();
  if (c.justLostCarrier || state().exitRequest) return;
  if (mode != 2) userPrintf("\bLogin");
  if (!c.haveCarrier && !users::loggedIn()) {
    // Nobody on the line: the sysop logs in at the keyboard, and the line
    // is kept busy meanwhile.
    terminal::output::state().whichIO = terminal::IO_CONSOLE;
    c.onConsole = true;
    idleEvent(IDLE_ACTIVITY);
    if (cfg().offHook) terminal::takeOffHook();
  }
  if (users::loggedIn()) {
    userPrintf("\n Already logged in!\n ");
    return;
  }
  std::string text = terminal::askCleanString(mode == 1 ? "" : "your initials", 63, false);
  std::string initials, password;
  size_t semi = text.find(';');
  if (semi != std::string::npos) {
    users::splitLogin(text, initials, password, semi);
  } else {
    initials = text.substr(0, 30);
    password = terminal::askCleanString("password", 31, false);
  }
  users::login(initials, password);
}

void terminateCommand(bool extended, char preset) {
  if (extended) preset = 0;
  userPrintf("\bTerminate ");
  if (preset) terminal::putChar(uint8_t(preset));
  int level = preset == 'q' ? 1 : 0;
  int letter = preset ? std::toupper(uint8_t(preset)) : menuKey();
  for (;;) {
    switch (letter) {
      case 'Q':
      case 'Y':
        userPrintf("\bQuit-also\n ");
        if (!extended && terminal::askYesNo("Confirm", 0) != 1) return;
        if (terminal::carrier::state().haveCarrier || atConsoleNow()) users::terminate(true, level);
        return;
      case 'S':
        userPrintf("\bStay\n ");
        users::terminate(false, level);
        return;
      case 'V':
        userPrintf("\bVerbose ");
        level = 2;
        letter = menuKey();
        continue;
      case '?':
        userPrintf("\n Logout options:\n \n ");
        userPrintf("Q>uit-also\n ");
        userPrintf("S>tay on line\n ");
        userPrintf("V>erbose\n ");
        userPrintf("? -- this\n ");
        return;
      default:
        userPrintf(isExpert() ? "? " : "? for help");
        return;
    }
  }
}

void expertCommand() {
  bool& expert = users::callVars().userExpert;
  userPrintf("\beXpert %s", expert ? "Off" : "On");
  newLine();
  expert = !expert;
}

void knownRooms(bool extended, char preset) {
  userPrintf("\bKnown ");
  if (preset) terminal::putChar(uint8_t(preset));
  bool verbose = false, counts = false;
  int letter = preset ? std::toupper(uint8_t(preset)) : menuKey();
  while (extended && (letter == 'V' || letter == '#')) {
    if (letter == 'V') {
      userPrintf("\bVerbose ");
      verbose = true;
    } else {
      userPrintf(" of Messages ");
      counts = true;
    }
    letter = menuKey();
  }
  const KnownListing* k = listingOf(letter);
  if (k && h().showRoomList) {
    userPrintf("%s\n ", k->header);
    h().showRoomList(k->mode, verbose, counts);
    if (letter == 'A') listExternalCommands();
  } else if (letter == 'H' && h().listHalls) {
    userPrintf("\bHallways \n ");
    h().listHalls();
  } else if (letter == 'I' && h().roomInfo) {
    userPrintf("\bRoom Info\n ");
    h().roomInfo();
  } else if (letter == '\n' && h().showRoomList) {
    h().showRoomList(rooms::LIST_ALL, verbose, counts);
  } else if (letter == '?') {
    showMenuBlurb("known", files::BLURB_KNOWN);
  } else if (letter != 0) {
    unknownLetter("known", files::BLURB_KNOWN);
  }
}

void listExternalCommands() {
  newLine();
  std::vector<cmd::ExternalCommand> table = externalTable();
  const bool console = atConsoleNow();
  bool any = console && !table.empty();
  for (const cmd::ExternalCommand& e : table) any = any || !e.localOnly;
  if (!any) {
    terminal::colourPrintf('3', "No external commands.");
    newLine();
    return;
  }
  terminal::colourPrintf('3', "External Commands:");
  newLine();
  newLine();
  for (const cmd::ExternalCommand& e : table) {
    if (e.localOnly && !console) continue;
    terminal::colourPrintf('3', "%c", e.name[0]);
    userPrintf("%s", e.name.c_str() + 1);
    if (e.localOnly) userPrintf(" (local)");
    newLine();
  }
}

void helpCommand(bool extended) {
  userPrintf("\bHelp File(s)");
  if (!extended) {
    userPrintf("\n\n");
    showMenuBlurb("dohelp", files::BLURB_DOHELP);
    return;
  }
  std::string topic = normalizedText(terminal::askString("", 10, true, true, "", true));
  if (topic.empty()) showMenuBlurb("dohelp", files::BLURB_DOHELP);
  else if (topic[0] == '?') showMenuBlurb("helpopt", files::BLURB_HELPOPT);
  else files::showBlurb(topic, files::BLURB_TOPIC, true, files::KIND_HELP);
}

void introCommand() {
  userPrintf("\bIntro to %s\n ", cfg().nodeName.c_str());
  showMenuBlurb("intro", files::BLURB_INTRO);
}

}  // namespace core
