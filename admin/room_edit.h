// Making, changing and removing rooms: the new-room dialogue, the aides'
// room edit menu and kill, the room information text, and the sysop's
// clean-ups (empty rooms, one author's messages, a message by number).
//
// Every change of a room goes through roomBuf, putRoom and syncRoomTab, and
// every change of hall membership through the hall table and putHall. What
// aides and sysops change is reported twice: a line in the trap file and a
// note in Aide signed by the board.
//
// A directory room's path is checked against the #DIRECTORY patterns of
// EXTERNAL.VEL: a path that matches may not be chosen from the modem, and
// trying is treated as an attack on the board (the caller loses his
// privileges, is marked unverified and is hung up).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rooms {

namespace edit {
struct Hooks {
  // Shows a help file ("newroom", "roomedit"). Unset: files::showHelp.
  std::function<void(const char* name)> helpFile;
};
Hooks& hooks();
}  // namespace edit

// The lowest slot whose roomTab entry is not in use, -1 when all are.
int findFreeRoom();
// The new-room dialogue; groupRoom asks for the owning group.
void createRoom(bool groupRoom);

// The information text of roomBuf as the current user may see it.
std::string roomInfoText();
// The information text, the halls the room is a window of and the halls
// that contain it.
void showRoomInfo();

// The edit menu for the current room; true when the changes were saved.
bool editRoom();
// Kills the current room (not Lobby, Mail, Aide or Dump); the user lands
// in Lobby.
void killRoom();

// Every room in use that is not permanent and has no message is deleted;
// the deleted names ("name> ") are appended to curMsg's text.
void zapRooms();
// The sysop's command around zapRooms, with its log line and note.
void zapEmptyRooms();
// Moves every message of one author (asked for) to Dump.
void killUserMessages();
// Shows one message chosen by its number.
void readByNumber();

// The #DIRECTORY patterns of EXTERNAL.VEL in #HOMEPATH, in file order. The
// file's other keywords belong to the external-programs reader; this is
// the one piece the room editor needs, kept here until that reader can hand
// the patterns over. false when the file cannot be opened.
bool readDirectoryPatterns(std::vector<std::string>& patterns);
// The patterns of one line, or nothing: a line counts when it begins with
// '#' and its first five characters are "#DIRE" ignoring case; the pattern
// is its second word.
bool directoryPatternOf(std::string_view line, std::string& pattern);
// true when the path may not be used for a directory room from the modem.
// A missing EXTERNAL.VEL ends the program (it is required at start-up, so
// it went while the board ran).
bool dirForbidden(const std::string& path);

}  // namespace rooms
