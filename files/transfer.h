// File transfers: the Download and Upload commands of a directory room, run
// through the outside protocol programs of EXTERNAL.VEL (the board itself
// never speaks a transfer protocol), and the plain-text transfers that show
// a file of the room as text or take one in as the caller types it.
//
// A protocol is chosen by one letter; its send or receive template is filled
// with the file list, the port, the line speed, #APPLICATION and the user's
// name, and run by the child-program runner in the room's directory. The
// time it took is charged (or credited) by the accounting, the transfer is
// logged, and an upload is registered in FILEINFO.VEL and told to the room
// in a note. A receive runs in a staging directory of its own, and only the
// files whose names pass the checks of a typed name join the room
// (files/upload_staging.h).
//
// Names the caller types reach the program only as file names of the room's
// directory: each passes validFilename, each becomes an argument of its own
// (quoted for the splitter, or for the shell when the template carries `$`),
// a pattern is expanded here into the names it matches, and a name that
// could be read as an option is given a "./" in front.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace files {

namespace transfer {
struct State {
  // Runs the expanded command line (terminal::runProgram unless a test puts
  // a fake here).
  std::function<void(const std::string& command)> run;
  // The pause between two looks at the keyboard while counting down, and
  // the time of day that frames a transfer (tests move both by hand).
  std::function<void(int ms)> pause;
  std::function<time_t()> now;
  // How long the line must be silent before a program starts, and the most
  // the board waits for that.
  int quietMs = 500;
  int quietMaxMs = 3000;
  // After a program: the caller's program repeats its closing handshake
  // for a while when it misses the answer, a second or more apart.
  int afterQuietMs = 1000;
  int afterQuietMaxMs = 5000;
  std::string lastCommand;   // the last command line handed to the runner
};
State& state();
void resetState();
}  // namespace transfer

// The value of %f: the names, each one argument of the line, in the quoting
// of the template (shell: the template's option characters hold `$`).
std::string fileListArgument(const std::vector<std::string>& names, bool shell);
// The template of a protocol filled in: %f the file list, %p #MDATA, %s the
// line speed, %a #APPLICATION, %n the user's name.
std::string buildCommandLine(const std::string& tmpl, const std::vector<std::string>& names);

// Main prompt: the access checks, then the dialogue.
void downloadCommand();
void uploadCommand();
// The dialogues; letter 0 reads the protocol's letter.
void downloadFile(int letter);
void uploadFile(int letter);
// The usable protocols, for the menu letter 'D' or 'U'.
void protocolMenu(char menuLetter);
// Changes into dir and runs protocol n's send or receive template over the
// names. false when the directory could not be entered or n is no protocol.
bool runSendCommand(const std::string& dir, const std::vector<std::string>& names, int protocol);
bool runReceiveCommand(const std::string& dir, const std::vector<std::string>& names, int protocol);
// Counts the seconds down; 1 when the caller pressed ESC, else 0.
int countdown(const char* label, long seconds);

// The text transfers.
void textDownloadCommand();
void textDownload(const std::string& name);
void textUploadCommand();
// Takes in what the caller types until Ctrl-Z, a stop or a lost carrier.
void textUpload(const std::string& name);

// Connects the aide and sysop menus' file functions.
void installTransferHooks();

}  // namespace files
