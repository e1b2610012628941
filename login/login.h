// Login, new users and logout: turning an anonymous caller into a logged-in
// user and back, the welcome report, the start-of-call upkeep of the user's
// room and message state, the small account commands (password, forwarding,
// killing an account), the user displays and the options screen.
//
// What this needs from modules that are built elsewhere (help files and
// blurbs, accounting, message display and entry, the known-rooms listing,
// child programs, the network exchange counts) comes through LoginHooks;
// every unset hook does nothing (or grants what a board without that module
// would). installLoginSeams connects the other modules to the login state.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "base/switches.h"
#include "users/log_record.h"
#include "users/session.h"

namespace users {

namespace session {
struct Hooks {
  // A help file of #HELPPATH by its base name ("bulletin", "verified" ...).
  std::function<void(const char* name)> helpFile;
  // The logout blurb (it also notes the last caller for the screen saver).
  std::function<void()> showLogout;
  // Accounting: the login steps (false refuses the call), the logout step,
  // the new user's first balance (unset: #NEWBAL), and whether this call's time is unlimited.
  std::function<bool()> accountingLogin;
  std::function<void()> accountingLogout;
  std::function<void()> newUserBalance;
  std::function<bool()> unlimitedTime;
  // The Read command's restrictions cleared, the new messages of the
  // current room shown, the known-rooms listing in a mode.
  std::function<void()> clearReadRestrictions;
  std::function<void()> showNewMessages;
  std::function<void(int mode)> knownRooms;
  // A private message to the sysop entered by the caller (mail entry).
  std::function<void()> mailToSysop;
  // The editor run on a private message to the sysop prepared for the new
  // user, with the text limit given; the text written.
  std::function<std::string(int textLimit)> newUserMessage;
  // The new-user application (#NEWUSERAPP) run with the door files; called
  // with the application directory current.
  std::function<void(const std::string& command)> runProgram;
  // The per-room count of messages entered during the call, cleared.
  std::function<void()> clearRoomEntries;
  // Network exchange counts of the call, for a node's logout.
  std::function<int()> netExpired;
  std::function<int()> netDuplicate;
  // The rate of the connection (300 .. 38400); default: #INIT_BAUD's.
  std::function<int()> lineRate;
};
Hooks& hooks();
}  // namespace session

// Connects the input wait, the idle routine, the output layer's paging and
// the message table's visibility seams to the login state and curUser.
void installLoginSeams();

// #ACCOUNTING is on and the current user is not exempt.
bool accountingApplies();

// The whole login, with the initials and password of two prompts.
void login(std::string_view initials, std::string_view password);
// One text "initials;password" (the -l switch, a login typed in one line);
// without ';' nothing happens.
void login(std::string_view text);
// Cuts "initials;password" at the ';' at position pos (0-based); each part
// is cut to 30 characters.
void splitLogin(std::string_view text, std::string& initials, std::string& password, size_t pos);
// The start-up's automatic login by -l text or -u name.
void autoLogin(const core::StartupOptions& opts);

void terminate(bool hangUp, int verbosity);

// A node's account borrowed by our call to it: logged in from its log table
// entry (no password: the call is ours), as for a normal login; false when
// it could not be. netLogout ends it, storing the call only when the
// exchange succeeded, and logs "NetLogout <name> (succeeded|failed)".
bool loginNodeAccount(int tabIdx);
void netLogout(bool succeeded);

// New users.
void newUserDialog(std::string_view initials, std::string_view password);
int createUser(std::string_view name, std::string_view initials, std::string_view password);
int findFreeSlot();
void newUserQuestions();
// The text that newUserQuestions appends to newuser.log, built apart so it
// can be checked: the entry header and the message wrapped at 74 columns.
std::string wrapForNewUserLog(std::string_view text);

void welcome();
void setGuestDefaults();
void initUserRooms();
void freshenRooms();
void checkMsgBase();

// Account commands.
void changePassword();
// password is what the caller has just typed; pass empty to show a stored
// one (nothing is shown after its label).
void showCredentials(std::string_view name, std::string_view initials, std::string_view password);
void setForwarding();
void killAccount();

// The user displays.
void showUser(const LogRecord& rec);
void showUserAsk();
// oneUser: the Read menu asked for one user; groupRestriction: it asked for
// one group (cleared when the viewer may not restrict).
void userLogList(bool longForm, bool oneUser = false, bool* groupRestriction = nullptr);

// The options screen; newUser is the form of the new-user dialogue.
void optionsScreen(bool newUser);

}  // namespace users
