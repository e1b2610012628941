// The options screen: the caller's terminal and display settings, as the
// new-user form and as E)nter C)onfiguration. It works on the call
// variables (and the two settings only the record holds, the screen height
// and auto-next hall); they reach LOG.DAT with the next saveCurUser.
#include <string>

#include "base/system.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "users/call_vars.h"
#include "login/edit_screen.h"
#include "login/login.h"
#include "login/login_internal.h"
#include "users/state.h"

namespace users {

using terminal::newLine;
using terminal::userPrintf;

namespace {

using screen::listLine;
using screen::onOff;
using screen::toggle;

// Any value other than the two fixed sets counts as following the client, and the client is asked
// each time, so the text shows what is in use now.
std::string charsetText(const CallVars& v) {
  switch (v.charsetChoice) {
    case terminal::kCharsetCp437: return "CP437";
    case terminal::kCharsetUtf8: return "UTF-8";
    default: return terminal::callerUsesUtf8() ? "As client (UTF-8)" : "As client (CP437)";
  }
}

// As his client says, then CP437, then UTF-8, and round again; the board's
// next word already comes in the characters chosen.
void nextCharset(CallVars& v) {
  // This relies on kCharsetUtf8 being the highest choice: from there the sum equals the modulus
  // and wraps to 0. A set numbered after it could not be reached until the modulus is changed.
  v.charsetChoice = uint8_t((v.charsetChoice + 1) % (terminal::kCharsetUtf8 + 1));
  userPrintf("Character set %s", charsetText(v).c_str());
  newLine();
}

void showList() {
  const CallVars& v = callVars();
  const LogRecord& u = state().curUser;
  newLine();
  terminal::output::state().outputState = terminal::OUT_NORMAL;
  listLine("Screen <W>idth....... ", std::to_string(v.termWidth));
  // Zero lines means that the screen pause is off; there is no separate flag for it. Nulls work
  // the same way.
  listLine("Height of <S>creen... ", u.linesPerScreen ? std::to_string(u.linesPerScreen)
                                                      : std::string("Screen Pause Off"));
  listLine("<U>ppercase only..... ", onOff(v.termUpper));
  listLine("<L>inefeeds.......... ", onOff(v.termLinefeeds));
  listLine("<T>abs............... ", onOff(v.termTabs));
  listLine("<N>ulls.............. ", v.termNulls ? std::to_string(v.termNulls) : std::string("Off"));
  listLine("Terminal <E>mulation. ", v.termAnsi ? "ANSI-BBS" : "Off");
  listLine("IBM <G>raphics....... ", onOff(v.termIBM));
  listLine("<C>haracter set...... ", charsetText(v));
  // userExpert and userUnlisted hold the opposite of what the caller reads, so the words are
  // swapped here, and their toggle calls pass an extra true.
  listLine("<H>elpful Hints...... ", v.userExpert ? "Off" : "On");
  listLine("l<I>st in userlog.... ", v.userUnlisted ? "No" : "Yes");
  listLine("Last <O>ld on New.... ", onOff(v.userLastOld));
  listLine("<R>oom descriptions.. ", onOff(v.userRoomDesc));
  listLine("<A>uto-next hall..... ", onOff(u.autoNextHall));
  newLine();
  newLine();
  terminal::markedPrintf("<Q> to save and quit.");
  newLine();
}

}  // namespace

// Each key changes the setting at once, in the call variables or curUser, so there is nothing to
// undo on leaving: a lost call ends the screen with the changes so far still in them.
void optionsScreen(bool newUser) {
  CallVars& v = callVars();
  LogRecord& u = state().curUser;
  bool listDue = true;
  bool askOk = newUser;
  for (;;) {
    if (listDue) showList();
    // Decided afresh on each pass and before the key is read: experts see the list once and then
    // only on request, others after each command. The cases below may override it.
    listDue = !v.userExpert;
    if (askOk) {
      askOk = false;   // asked before the first change only
      int ok = terminal::askYesNo("Is this OK", 1);
      // Only No (0) goes on to the changes; any other answer accepts the settings as listed.
      if (ok != 0) return;   // Yes, or the call ended
    }
    int key = screen::changeKey();
    if (key == screen::kCallGone) return;
    if (key == screen::kNoKey) {   // something else needs the board; ask again
      listDue = false;
      continue;
    }
    switch (key) {
      case '\r': case '\n': case '?':
        screen::menuWord();
        listDue = true;
        break;
      // This setting and the screen height are in the record itself, not in the call variables,
      // which is why createUser carries these two across when it reads the slot's old record.
      case 'A': toggle(u.autoNextHall, "Auto-next hall", false); break;
      case 'C': nextCharset(v); break;
      case 'E': toggle(v.termAnsi, "Terminal Emulation", false); break;
      case 'G': toggle(v.termIBM, "IBM Character Graphics", false); break;
      case 'H': toggle(v.userExpert, "Helpful Hints", false, true); break;
      case 'I': toggle(v.userUnlisted, "List in userlog", true, true); break;
      case 'L': toggle(v.termLinefeeds, "Linefeeds", false); break;
      case 'N': {
        // When nulls are on, the key turns them off without a question; only when they are off is
        // a number asked for. The screen height key works the same way.
        if (v.termNulls) {
          userPrintf("Nulls off");
          newLine();
          v.termNulls = 0;
        } else {
          userPrintf("Nulls");
          int32_t n = terminal::askNumber("number of Nulls", 0, 255, 5);
          // An answer out of range leaves the nulls off. The upper limit also keeps the number
          // within the 8 bits it is cast to.
          if (n >= 0 && n <= 255) v.termNulls = uint8_t(n);
        }
        break;
      }
      case 'O': toggle(v.userLastOld, "Last Old on New", false); break;
      // Nothing is written here. The settings are already in place, and the next saveCurUser
      // stores them; for a new user that is the one in createUser.
      case 'Q':
        userPrintf("Save changes");
        newLine();
        return;
      case 'R': toggle(v.userRoomDesc, "Room descriptions", false); break;
      case 'S': {
        if (u.linesPerScreen) {
          userPrintf("Pause on full screen off");
          newLine();
          u.linesPerScreen = 0;
        } else {
          userPrintf("Pause on full screen");
          int32_t n = terminal::askNumber("Lines per screen", 10, 80, 21);
          // An answer outside 10 to 80 leaves the height at 0, so the pause stays off.
          if (n >= 10 && n <= 80) u.linesPerScreen = uint8_t(n);
        }
        break;
      }
      case 'T': toggle(v.termTabs, "Tabs", false); break;
      case 'U': toggle(v.termUpper, "Uppercase only", false); break;
      case 'W': {
        userPrintf("Screen Width");
        int32_t w = terminal::askNumber("Screen width", 10, 255, v.termWidth);
        // An answer out of range gives the board's configured width, not the one the caller had.
        // The check must come before the cast: 300 would otherwise be stored as 300 - 256 = 44.
        v.termWidth = uint8_t(w < 10 || w > 255 ? core::cfg().width : w);
        break;
      }
      default:
        screen::unknownKey(key);
        break;
    }
  }
}

}  // namespace users
