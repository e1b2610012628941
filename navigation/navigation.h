// Moving between rooms and halls, and the listings of the rooms a user
// knows: goto by name or to the next room with new messages (the G)oto
// loop), the step to the next or previous room, the return to the room just
// left, the hall steps and the hall chosen by name, the summary and the
// description shown on entering a room, and the known-rooms and hall lists.
//
// Everything reads the current user (users/state.h, users/call_vars.h), the
// room and hall tables in memory and the per-room message counts of the
// message table (messages/msg_file.h); ROOM.DAT is read only through
// getRoom. The command loop calls these for its G, B, J, +, -, >, < keys and
// the Known menu.
#pragma once

#include <cstdint>
#include <string_view>

namespace rooms {

namespace nav {
struct State {                  // lives until the next goto or room step
  int prevRoomNo = 0;           // the room current before the latest move
  uint8_t savedVisitIndex = 0;  // its visitIndex before it was marked read
  uint16_t savedNewCount = 0;   // its new count before it was marked read
  bool bypassMark = false;      // the next goto leaves the current room unread
};
State& state();
void resetState();
}  // namespace nav

// The listing kinds of showRoomList.
enum RoomListMode {
  LIST_ALL = 0,          // unread, private mail, no unseen, excluded
  LIST_NEW = 1,          // unread, private mail
  LIST_WINDOWS = 2,
  LIST_DIRECTORY = 4,
  LIST_MAIL = 5,
  LIST_APPLICATION = 6,
  LIST_LIMITED = 8,      // group-only rooms
  LIST_OLD = 9,          // no unseen messages
  LIST_EXCLUDED = 10,
  LIST_SHARED = 11,
  LIST_ANONYMOUS = 12,
};

// Leaving the current room: it becomes prevRoomNo and the user's stored
// generation of it the room's; unless the goto is a bypass it is marked read
// (visitIndex 0, hasMail cleared, new count 0). bypassMark is cleared.
void leaveRoom(bool honourBypass = true);
// Marks the current room read, keeping its unread state for jumpBack;
// prevRoomNo and bypassMark stay as they are (the application's room
// change).
void markRoomRead();
// getRoom(r); a room whose generation the user has not seen is all new to
// him, and he knows it from now on.
void enterRoom(int r);

// Leaves the current room, then enters the named room, or with an empty
// name the next room with new messages; the summary follows. Returns the
// room the user is in afterwards.
int enterRoomByName(std::string_view name);
// A room of this hall that the user knows and may enter whose name begins
// with the text, else one whose name contains it (ignoring case), searching
// from the room after the current one; -1 when none.
int findRoomByName(std::string_view text);
// The room goto without a name would take, without moving.
int nextNewRoom();

// direction 1: the next room, 0: the previous one.
void walkRoom(int direction);
// Back to the room left by the latest move, its unread state restored.
void jumpBack();

// direction 1: the next hall reachable from the current window room,
// otherwise the previous one.
void nextHall(int direction);
// Asks for a hall by name and makes it current.
void selectHall();
void listHalls();

void roomSummary();
void roomDescription();

// info: the long form with each room's info line; counts: the message
// counts of each room.
void showRoomList(int mode, bool info, bool counts);
void listRoomLine(int r, bool info, bool counts);

}  // namespace rooms
