// Group and hall administration: membership of one user in one group, of a
// whole group or of one user in every group, the verification of new users,
// the upkeep of the group and hall tables, the rooms and windows of the
// current hall, and the user's default hall.
//
// Every change is written at once (GRP.DAT, HALL.DAT or LOG.DAT), logged,
// and reported in Aide: a single change as a note posted at once, the
// changes of a series as lines of the aide message, posted at its end.
//
// These are the entry points of the aide and sysop menus; the menus check
// who may call them. What the current user is (aide, sysop, at the console)
// is read from the call variables and the carrier state.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace halls {

// What askAddRemove chose: bits, so that "both" is both.
enum AddRemove : int { AR_NONE = 0, AR_ADD = 1, AR_REMOVE = 2, AR_BOTH = 3 };

struct AdminHooks {
  // The sysop's user edit screen for the named user; verification offers
  // it only while it is set.
  std::function<void(const std::string& name)> editUser;
};
AdminHooks& adminHooks();

// "Add, remove, or both": AR_NONE when the call ended at the question.
AddRemove askAddRemove();

// Groups.
void groupMember();
void groupAllUsers(std::string_view groupName, AddRemove mode);
void userAllGroups(std::string_view userName);
void verifyUsers();
void newGroup();
void renameGroup();
void killGroup();
void listGroups();

// Halls.
void newHall();
void renameHall();
void killHall();
void forceHall();
void listAllHalls();

// The outcome of one room's question in the current hall.
enum RoomInHall : int { RIH_UNCHANGED = 0, RIH_CHANGED = 1, RIH_ABORT = 2 };
// Adds room r to the current hall or excludes it, as the question's answer
// says. The series form asks yes/no/abort and appends to the aide message;
// the single form posts a note. The hall table is not written here.
RoomInHall roomInHall(int r, bool series);
// The single form: asks for the room by name, then writes the hall table.
void roomInHallAsk();
void allRoomsInHall();
void toggleWindow();
void setDefaultHall();

}  // namespace halls
