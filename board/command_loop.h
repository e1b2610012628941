// The main command loop and the top-level commands: the room prompt's key
// read (with the prefixes that select a command's extended form), the key
// table, the greeting of each new caller, the forced login, the line the
// sysop asks for, and the small commands that need no module of their own
// (Login, Terminate, eXpert, Known rooms, Help, Intro, the ANSI and IBM
// switches, the external-command list); and the Enter, Read and Goto menus.
//
// Every command whose work belongs to another module is reached through
// cmd::Hooks. While a hook is empty the key (or menu letter) that would
// reach it is answered exactly as an unknown one is, so the board never
// pretends to do what it cannot. The keys and letters that depend on a hook:
//   main prompt   A (aide menu), B and G (goto), C (chat), D (download),
//                 U (upload), J (jump back), + = - backspace (room steps),
//                 > ] < [ (hall steps), .S (sysop menu); E (message entry),
//                 F N O R (reading) and K (room listing) in their usual form
//   Enter menu    Enter M E G (message entry), D (default hall),
//                 H (hall by name), R (new room), T (text upload in a
//                 directory room), A (room application)
//   Read menu     Enter N F R O E L P B (reading), D I T Z (directory rooms:
//                 listing, file information, text file, ZIP viewer),
//                 S (status)
//   Known menu    A D L M N O R S W X Y Enter (listings), H (halls), I (info)
//   Goto          ? (rooms with unread messages)
// External commands run only when the application runner is set.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "terminal/line_request.h"

namespace core {

namespace cmd {

// One entry of the external-commands table: its name's first letter is its
// key at the main prompt.
struct ExternalCommand {
  std::string name;
  std::string command;
  bool localOnly = false;
};
constexpr int kMaxExternal = 30;

// How the Enter menu asks for a message.
struct EntryModes {
  bool mailMode = false;     // a private message
  bool groupMode = false;    // group-only message, or mail to a whole group
  bool fileMode = false;     // file-linked (sysop)
  bool oldMode = false;      // go on with the message saved by the last abort
};

enum ReadRange : uint8_t { READ_NEW = 0, READ_ALL = 1, READ_OLD = 2 };
// readFlags bits.
namespace readFlag {
constexpr uint8_t kExclusive = 1u << 0, kLimited = 1u << 1, kPublic = 1u << 2, kByUser = 1u << 3;
}
struct ReadRequest {
  uint8_t range = READ_NEW;
  bool reverse = false;
  bool verbose = false;
  uint8_t readFlags = 0;
};

// The modes and restrictions a menu gathers are handed over whole in
// EntryModes and ReadRequest; the message modules keep them for the one
// entry or read they ask for, so the loop keeps no copy of its own. Its one
// state, the sysop's request for the line, is terminal/line_request.h's.

struct Hooks {
  // The loop and the main prompt.
  std::function<void()> accountCommand;          // per-command time accounting; may end the call
  std::function<void()> consoleChat;             // the chat the sysop asked for at the console
  std::function<void()> runNextEvent;            // the next due cron event, at once
  std::function<void()> sysopFunctions;          // the console's privileged-function menu
  std::function<void()> answerNode;              // the network exchange with a node calling in
  std::function<void(char preset)> aideMenu;     // preset 0: the letter is typed
  std::function<void()> sysopMenu;
  std::function<void()> chat;                    // C: page the sysop
  std::function<void(bool extended)> downloadMenu;
  std::function<void(bool extended)> uploadMenu;
  std::function<void()> jumpBack;
  std::function<void(int direction)> stepRoom;   // +1 next, -1 previous room of the hall
  std::function<void(int direction)> stepHall;   // +1 next, -1 previous hall
  std::function<void(bool bypass)> gotoNextRoom;
  std::function<void(const std::string& name, bool bypass)> gotoRoom;
  std::function<void()> listUnreadRooms;
  std::function<void(int mode, bool info, bool counts)> showRoomList;
  std::function<void()> listHalls;
  std::function<void()> roomInfo;
  // The external-commands table and the door runner (command line, drop file).
  std::function<std::vector<ExternalCommand>()> externalCommands;
  std::function<void(const std::string& command, const std::string& dropFile)> runApplication;
  // The Enter menu.
  std::function<void(const EntryModes&)> enterMessage;
  std::function<int(int room)> messagesEnteredIn;  // by this user in the room during the call
  std::function<void()> chooseDefaultHall;
  std::function<void()> selectHall;
  std::function<void(bool groupOnly)> createRoom;   // the Limited-access letter before R: group-only
  std::function<void()> uploadText;
  std::function<void()> roomApplication;
  // The Read menu.
  std::function<void(const ReadRequest&)> showMess;
  std::function<void(bool verbose)> directoryList;
  std::function<void(bool verbose)> fileInfoList;
  std::function<void()> showTextFile;
  std::function<void(bool verbose)> zipView;
  std::function<void()> statusDisplay;
};
Hooks& hooks();

}  // namespace cmd

// Runs until exitRequest is set.
void commandLoop();
// Reads one command key (upper case) at the room prompt; true for the
// extended form (the key typed after a blank, '.', ',' or '/').
bool getCommand(int& key);
// true when the key was not a command.
bool doCommand(bool extended, int key);

// mode: 0 usual, 1 extended, 2 the silent form of the forced login.
void loginCommand(int mode);
void terminateCommand(bool extended, char preset);
void knownRooms(bool extended, char preset);
void helpCommand(bool extended);
void introCommand();
void expertCommand();
void listExternalCommands();
void showAd(bool force);
void greetCaller();

void enterMenu(bool extended, char preset);
void readMenu(bool extended, char preset);
void gotoCommand(bool extended, bool bypass);

}  // namespace core
