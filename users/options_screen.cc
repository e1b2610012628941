// The options screen: the caller's terminal and display settings, as the
// new-user form and as E)nter C)onfiguration. It works on the call
// variables (and the two settings only the record holds, the screen height
// and auto-next hall); they reach LOG.DAT with the next saveCurUser.
#include <cctype>
#include <string>

#include "core/system.h"
#include "terminal/carrier.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "users/call_vars.h"
#include "users/login.h"
#include "users/login_internal.h"
#include "users/state.h"

namespace users {

using terminal::newLine;
using terminal::userPrintf;

namespace {

const char* onOff(bool b) { return b ? "On" : "Off"; }
const char* yesNo(bool b) { return b ? "Yes" : "No"; }

// One line of the list with its key letter highlighted.
void line(const std::string& text) {
  // The text is passed as an argument, not as the format, so a percent sign in it is printed as it
  // stands.
  terminal::markedPrintf("%s", text.c_str());
  newLine();
}

std::string fmt(const char* label, const std::string& value) { return label + value; }

// Most values come from the call variables, but the screen height and auto-next hall are read from
// curUser, the same places optionsScreen changes them.
void showList() {
  const CallVars& v = callVars();
  const LogRecord& u = state().curUser;
  newLine();
  // optionsScreen sets OUT_NOSTOP before each prompt, so the normal state has to be set again for
  // every listing.
  terminal::output::state().outputState = terminal::OUT_NORMAL;
  line(fmt("Screen <W>idth....... ", std::to_string(v.termWidth)));
  line(fmt("Height of <S>creen... ", u.linesPerScreen ? std::to_string(u.linesPerScreen)
                                                      : std::string("Screen Pause Off")));
  line(fmt("<U>ppercase only..... ", onOff(v.termUpper)));
  line(fmt("<L>inefeeds.......... ", onOff(v.termLinefeeds)));
  line(fmt("<T>abs............... ", onOff(v.termTabs)));
  line(fmt("<N>ulls.............. ", v.termNulls ? std::to_string(v.termNulls) : std::string("Off")));
  line(fmt("Terminal <E>mulation. ", v.termAnsi ? "ANSI-BBS" : "Off"));
  line(fmt("IBM <G>raphics....... ", onOff(v.termIBM)));
  // The variable holds the opposite of what the line says: an expert is a user without hints. The
  // userlog line below is turned round in the same way.
  line(fmt("<H>elpful Hints...... ", v.userExpert ? "Off" : "On"));
  line(fmt("l<I>st in userlog.... ", v.userUnlisted ? "No" : "Yes"));
  line(fmt("Last <O>ld on New.... ", onOff(v.userLastOld)));
  line(fmt("<R>oom descriptions.. ", onOff(v.userRoomDesc)));
  line(fmt("<A>uto-next hall..... ", onOff(u.autoNextHall)));
  newLine();
  newLine();
  terminal::markedPrintf("<Q> to save and quit.");
  newLine();
}

// Flips a setting and confirms it with its new value.
void toggle(bool& b, const char* text, bool yesNoWords = false, bool shownInverted = false) {
  // The flip comes first, so the message tells the new state. With shownInverted the word is
  // reversed: H on a user with hints sets userExpert to true and prints "Helpful Hints Off".
  b = !b;
  bool shown = shownInverted ? !b : b;
  userPrintf("%s %s", text, yesNoWords ? yesNo(shown) : onOff(shown));
  newLine();
}

}  // namespace

// Each key changes the call variables or curUser at once. Q merely leaves the loop, as a lost call
// does, so no path here takes changes back.
void optionsScreen(bool newUser) {
  CallVars& v = callVars();
  LogRecord& u = state().curUser;
  bool listDue = true;
  bool askOk = newUser;
  for (;;) {
    if (listDue) showList();
    // Decided before the key is read, so a change made with H acts one round late: after hints are
    // turned off, the list still comes once more.
    listDue = !v.userExpert;
    if (askOk) {
      askOk = false;   // asked before the first change only
      int ok = terminal::askYesNo("Is this OK", 1);
      if (ok != 0) return;   // Yes, or the call ended
    }
    terminal::output::state().outputState = terminal::OUT_NOSTOP;
    newLine();
    userPrintf("Change: ");
    // The key itself is not echoed, because each case prints a word for it instead. The old mode
    // is put back straight after the read, before any of the returns below, so that echo cannot
    // stay off after leaving.
    uint8_t savedEcho = terminal::output::state().echoMode;
    terminal::output::state().echoMode = terminal::ECHO_NONE;
    int key = terminal::getChar();
    terminal::output::state().echoMode = savedEcho;
    // Tested before the key is looked at, so whatever getChar gave back when the call dropped
    // changes no setting.
    if (!terminal::carrier::state().haveCarrier && !atConsole()) return;
    if (!callUp()) return;
    if (key == 0) {   // something else needs the board; ask again
      listDue = false;
      continue;
    }
    // The mask keeps the value within 0 to 255, as toupper is undefined for negative values other
    // than EOF.
    key = std::toupper(key & 0xFF);
    switch (key) {
      case '\r': case '\n': case '?':
        userPrintf("Menu");
        newLine();
        // Shows the list even to an expert, who otherwise sees it only on entry.
        listDue = true;
        break;
      case 'A': toggle(u.autoNextHall, "Auto-next hall"); break;
      case 'E': toggle(v.termAnsi, "Terminal Emulation"); break;
      case 'G': toggle(v.termIBM, "IBM Character Graphics"); break;
      case 'H': toggle(v.userExpert, "Helpful Hints", false, true); break;
      case 'I': toggle(v.userUnlisted, "List in userlog", true, true); break;
      case 'L': toggle(v.termLinefeeds, "Linefeeds"); break;
      case 'N': {
        // One key serves both ways: nulls in use are switched off without a question, and a number
        // is asked for only when they are off.
        if (v.termNulls) {
          userPrintf("Nulls off");
          newLine();
          v.termNulls = 0;
        } else {
          userPrintf("Nulls");
          int32_t n = terminal::askNumber("number of Nulls", 0, 255, 5);
          // An answer outside the range leaves nulls off. Without the test the cast would wrap,
          // and 257 would become 1.
          if (n >= 0 && n <= 255) v.termNulls = uint8_t(n);
        }
        break;
      }
      case 'O': toggle(v.userLastOld, "Last Old on New"); break;
      case 'Q':
        userPrintf("Save changes");
        newLine();
        return;
      case 'R': toggle(v.userRoomDesc, "Room descriptions"); break;
      case 'S': {
        // Zero lines means no pause, so this works as a switch like N. An answer outside 10 to 80
        // leaves the pause off.
        if (u.linesPerScreen) {
          userPrintf("Pause on full screen off");
          newLine();
          u.linesPerScreen = 0;
        } else {
          userPrintf("Pause on full screen");
          int32_t n = terminal::askNumber("Lines per screen", 10, 80, 21);
          if (n >= 10 && n <= 80) u.linesPerScreen = uint8_t(n);
        }
        break;
      }
      case 'T': toggle(v.termTabs, "Tabs"); break;
      case 'U': toggle(v.termUpper, "Uppercase only"); break;
      case 'W': {
        userPrintf("Screen Width");
        int32_t w = terminal::askNumber("Screen width", 10, 255, v.termWidth);
        // Unlike the other two numbers, a width outside the range is replaced by the configured
        // one, not by the caller's present width.
        v.termWidth = uint8_t(w < 10 || w > 255 ? core::cfg().width : w);
        break;
      }
      default:
        // The key can be zero here despite the earlier test, since the mask turns a value such as
        // 256 into 0; a blank is then printed in place of a NUL.
        userPrintf("%c ? for help", key ? key : ' ');
        newLine();
        break;
    }
  }
}

}  // namespace users
