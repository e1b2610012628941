// Starting door programs for the caller: the current room's application,
// the main menu's external commands and the message editor's external
// editors, and the sysop's shell. Each goes through the program runner,
// which writes the door interface files before the child and reads them
// back after it (doors/door_files.h).
//
// Text a caller chose (his name, a file argument) reaches the child as one
// argument of its own. A command line that runs through the shell (the `$`
// option character) gets those values quoted for the shell; any other
// command line is split into words by the runner, and gets them quoted the
// way that splitter reads quotes.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace doors {

// The program runner: runs a command line (with its option characters) and
// returns when the child has ended. Until one is set nothing is started.
using ProgramRunner = std::function<void(const std::string& command)>;
void setProgramRunner(ProgramRunner runner);
void runProgram(const std::string& command);

// The Enter menu's Application command.
void roomApplication();
// Runs a room's application from #APPLICATION with the caller's port,
// speed, sysop switch and name on its command line.
void runApplication(const std::string& name);
// Expands the template's letters f p b a n s and runs the line from
// #APPLICATION. file: the drop file's name, or message.apl for an editor.
void runExternalCommand(const std::string& tmpl, const std::string& file);
// The sysop's command interpreter, in the room's file area or #HOMEPATH.
void dosShell(bool swap);

// Connects the message editor's external-editor hook to this module.
void installDoorHooks();

// Helpers, exposed for tests.
// The option characters (! @ $ ?) at the front of a command line.
std::string_view optionChars(std::string_view command);
bool runsThroughShell(std::string_view command);
// The room application's command line "%s %s %d %d %s".
std::string applicationCommand(const std::string& applic);
// The external command template expanded.
std::string externalCommandLine(const std::string& tmpl, const std::string& file);

}  // namespace doors
