// What the room editor's files share; not for other modules.
#pragma once

#include <string>

#include "rooms/room_record.h"

namespace rooms::editDetail {

const std::string& userName();
GroupGens userGroups();
// The sysop at the board's own keyboard (not a caller on the modem).
bool atConsole();
void helpFile(const char* name);
// The text logged (when the category is on) and posted as a note in Aide.
void logAndNote(const std::string& text, int category);
// Every message the table holds for room r goes to Dump.
void moveRoomToDump(int r);
// Room r leaves every hall, as a member and as a window; the hall table is
// not written.
void removeFromHalls(int r);
// Back to the room of that name, or to Lobby when it no longer exists.
void returnToRoom(const std::string& name);
// A flag question whose default is the flag's state; the flag is changed
// only by a Yes or a No.
void askFlag(const char* question, uint16_t flag);

}  // namespace rooms::editDetail
