// Helpers shared by the files of the command loop and its menus; not for
// other modules.
#pragma once

#include <cstdint>
#include <vector>

#include "board/command_loop.h"

#include "rooms/help_files.h"

namespace core {

bool isExpert();
bool userIsAide();
bool userIsSysop();
// The caller sits at the board's own keyboard.
bool atConsoleNow();
// A key as a menu reads it: the next key, in upper case.
int menuKey();
// Shows a menu blurb of the help directory with its rotation counter.
void showMenuBlurb(const char* name, files::BlurbCounter slot);
// "? " and, for a user who is not an expert, the menu's blurb.
void unknownLetter(const char* blurb, files::BlurbCounter slot);
// The current room's flags in the room table.
uint16_t curRoomFlags();
// The current user may write in the current room (its group lets him in).
bool mayWriteHere();
// The external commands that can be run, in table order: the table ends at
// the first entry without a name or after 30 entries, and is empty while no
// application runner is connected.
std::vector<cmd::ExternalCommand> externalTable();

}  // namespace core
