// The one runner of child programs: transfer protocols, doors, editors,
// external commands, cron shell events and the sysop's shell all start
// here. It hands the line and the data files over to the child, keeps the
// console screen, and afterwards takes everything back as it was: the port
// at its speed, the data files, the trap file and a pending aide note.
//
// A command line may begin with option characters, in any order:
//   !  the swap-out start (on Linux an ordinary start whose failures are
//      reported in the swap-out's words)
//   @  the console screen is neither saved, cleared nor restored
//   $  the line is run by the command interpreter (COMSPEC when set,
//      else /bin/sh) with -c; without it no shell is ever involved: the
//      words of the line (splitArgs) are the program and its arguments
//   ?  the door files are not written before the run, and are read back
//      but not removed after it
// '>', '<' and '|' anywhere in the line become blanks: no redirection and
// no pipes.
//
// Where the child runs: for a caller on the line, on a fresh pty that the
// board relays to the line; for the sysop at the console (and for the
// command interpreter itself), on the console's own terminal with the
// curses screen suspended; otherwise (an event while nobody is on) on a
// pty whose output goes to the console.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child_process.h"

namespace terminal {

struct RunOptions {
  bool swap = false;            // !
  bool keepScreen = false;      // @
  bool shell = false;           // $
  bool keepDoorFiles = false;   // ?
};

struct CommandLine {
  RunOptions opts;
  std::string line;             // without the option characters
};

// The redirection characters blanked and the leading option characters
// taken off.
CommandLine parseCommandLine(std::string_view command);

// The command interpreter a "$" line goes to: COMSPEC when set, /bin/sh
// otherwise.
std::string lineInterpreter();
// The sysop's shell, which runProgram recognises by name: COMSPEC when
// set, else $SHELL, else /bin/sh. The sysop menu's shell command runs this.
std::string commandInterpreter();

// The program and arguments of a line as the runner starts it: the words
// of splitArgs, or the interpreter, "-c" and the line for a "$" line. The
// program is looked up in the current directory (as named, then with .com
// and .exe); empty when the line names nothing.
std::vector<std::string> childArgv(const CommandLine& cmd);

// The swap-out start. On Linux memory is not swapped: the child is started
// the ordinary way and waited for; 0 when it ran, 3 when it could not be
// started, with the DOS error code of the reason in errorByte (2 not
// found, 5 access denied, 8 no memory, 10 bad environment, 11 bad format,
// 1 anything else).
int swapExec(const std::vector<std::string>& argv, uint8_t& errorByte);
// The DOS error code for an errno of a failed start.
uint8_t dosErrorOf(int err);

// Runs the command line and restores the board afterwards; returns when
// the child has ended.
void runProgram(const std::string& command);
// The same for a transfer protocol's program: its standard input and
// output are a socket pair rather than the pty, so that the last bytes of
// its protocol reach the line even when it flushes its terminal as it ends.
void runTransferProgram(const std::string& command);

// The door interface files, written before a run and read back after it
// (remove: the line had no '?'). Installed by the door module.
void setDoorFileHooks(std::function<void()> write, std::function<void(bool remove)> read);

// The board's five data files, closed before a child runs (it may be a
// program that works on them) and opened again, in #HOMEPATH, after it.
// Installed at start-up by the board that owns them.
void setDataFileHooks(std::function<void()> close, std::function<void()> reopen);

namespace runner {
struct State {
  platform::ChildTiming timing;     // the hang-up and drain times (tests shorten them)
  platform::ChildResult last;       // how the last child ended
  std::vector<std::string> lastArgv;
  platform::Environment lastEnv;    // the environment it was given
  bool lastOnTerminal = false;
  // Stand-ins for the console's own terminal (tests): when set, a child
  // meant for the terminal is given to this instead.
  std::function<platform::ChildResult(const std::vector<std::string>&)> terminalRunner;
  // A stand-in for every child (a harness that runs the board in-process):
  // when set, no process is started and its answer is the child's result.
  std::function<platform::ChildResult(const std::vector<std::string>&)> childRunner;
};
State& state();
void resetState();
}  // namespace runner

}  // namespace terminal
