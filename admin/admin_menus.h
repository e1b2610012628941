// The aide menu and the sysop's privileged-function menu with its three
// sub-menus (groups, hallways, the configuration files). Each key echoes
// its function's name over the typed key, checks what the function needs
// (a directory room, the console, the right to change halls) and starts an
// operation that belongs to another module; the menus own only the choice,
// the refusals and the input device of the privileged menu.
//
// The operations that live in modules still to come are reached through
// menus::hooks(). A key whose hook is empty still echoes its name and makes
// its checks, then does nothing more, so the board never claims work it did
// not do.
#pragma once

#include <functional>
#include <string>

namespace rooms {

namespace menus {
struct Hooks {
  // Aide menu.
  std::function<void()> changeAttributes;     // A: read-only and hidden of a file
  // C: the chat; true for the console-side form (the menu's input is the
  // console), false for the modem side. The console's chat-off switch is
  // cleared around the call by the menu.
  std::function<void(bool consoleSide)> chat;
  std::function<void()> fileSet;              // F: info for the unregistered files (fileSet(2))
  std::function<void()> moveFile;             // M: a file to another directory room
  std::function<void()> renameFile;           // R
  std::function<void()> setFileInfoCommand;   // S
  std::function<void()> unlinkFile;           // U: one file
  // Privileged menu.
  std::function<void()> cronMenu;             // C
  std::function<void()> resetFileInfo;        // R, and after a delete by pattern
  std::function<void()> editUserAsk;          // U: asks "who", then the user edit screen
  std::function<void(bool swap)> dosShell;    // ! without swap-out, @ with it
  // *: deletes the files of the current room's directory that match the
  // pattern, changing into it first when inRoom; how many were deleted.
  std::function<int(const std::string& pattern, bool inRoom)> deleteMatching;
  // Configuration menu: the run-time re-reads of EXTERNAL.VEL and GRPDATA.VEL.
  std::function<void()> readExternalFile;
  std::function<void()> readGroupData;
};
Hooks& hooks();
}  // namespace menus

// One aide function. With readKey set, or key 0, the key is read after the
// prompt; otherwise the given key is echoed and used.
void aideMenu(bool readKey, int key);
// The privileged-function loop, until Abort, Exit, the end of the program
// or the loss of a remote sysop's carrier.
void sysopMenu();
// One function each.
void groupMenu();
void hallMenu();
void configMenu();

}  // namespace rooms
