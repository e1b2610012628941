// The ways a door is started: the room's application, external commands,
// external editors, and the sysop's shell.
#include "doors/applications.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "terminal/idle.h"
#include "base/system.h"
#include "base/text.h"
#include "doors/door_files.h"
#include "messaging/entry.h"
#include "rooms/room_record.h"
#include "terminal/carrier.h"
#include "terminal/modem.h"
#include "terminal/run_program.h"
#include "terminal/output.h"
#include "users/call_vars.h"
#include "users/state.h"

namespace doors {

namespace {

// Empty until setProgramRunner is called. runProgram tests it first, so an earlier start does
// nothing, though the directory changes around it still take place.
ProgramRunner gRunner;

const char* const kNoAppDir = "  -- Can't find application directory.\n\n";

bool atConsole() { return terminal::carrier::state().onConsole; }

// A successful change stays in force for the whole process, which is why the functions that start
// a program from here finish with backHome.
bool enterAppDir() { return core::changeDir(core::resolvePath(core::cfg().application)) == 1; }
void backHome() { core::changeDir(core::resolvePath(core::cfg().homePath)); }

std::string number(long v) { return std::to_string(v); }

// The user name as the command line must carry it.
std::string quotedFor(std::string_view command, std::string_view value) {
  // The option characters of the command that will carry the value decide the quoting: "$edit"
  // selects the shell's rules, "!edit" or plain "edit" the word splitter's.
  return runsThroughShell(command) ? core::shellQuote(value) : core::argQuote(value);
}

}  // namespace

void setProgramRunner(ProgramRunner runner) { gRunner = std::move(runner); }

void runProgram(const std::string& command) {
  if (gRunner) gRunner(command);
}

std::string_view optionChars(std::string_view command) {
  // strchr also matches the NUL that ends its search string, so the extra '\0' test stops the scan
  // at a NUL inside the command. "!$list x" gives n = 2 and the prefix "!$".
  size_t n = 0;
  while (n < command.size() && std::strchr("!@$?", command[n]) && command[n] != '\0') ++n;
  return command.substr(0, n);
}

// Only the leading prefix counts: "!$list" goes through the shell, "list $x" does not, because its
// prefix is empty.
bool runsThroughShell(std::string_view command) {
  return optionChars(command).find('$') != std::string_view::npos;
}

// applic has to come first so that its option characters stay at the front of the finished line.
// With mdata 2, a rate of 1200 and no sysop rights, "chess" becomes "chess COM2 1200 0 " plus the
// quoted name.
std::string applicationCommand(const std::string& applic) {
  const bool local = atConsole();
  std::string port = local ? "LOCAL" : "COM" + number(core::cfg().mdata);
  long speed = local ? 2400 : long(terminal::rateOf(terminal::modem::state().baudIndex));
  return applic + " " + port + " " + number(speed) + " " + (users::callVars().userSysop ? "1" : "0") +
         " " + quotedFor(applic, users::state().curUser.name);
}

// Values are matched to the letters "fpbans" by position, so a new letter needs its value in the
// same place. The local strings must live until the expansion returns, since it is given pointers
// into them.
std::string externalCommandLine(const std::string& tmpl, const std::string& file) {
  const core::ConfigRecord& c = core::cfg();
  std::string f = quotedFor(tmpl, file);
  // The console is port 0 here, not the word LOCAL, and the speed below comes from the modem state
  // even at the console.
  std::string p = atConsole() ? "0" : number(c.mdata);
  std::string b = number(long(terminal::rateOf(terminal::modem::state().baudIndex)));
  std::string n = quotedFor(tmpl, users::state().curUser.name);
  const char* s = users::callVars().userSysop ? "1" : "0";
  // No cut at a fixed length: a cut could split a quoted argument.
  return core::expandTemplate(tmpl.c_str(), "fpbans",
                              {f.c_str(), p.c_str(), b.c_str(), c.application.c_str(), n.c_str(), s});
}

void roomApplication() {
  terminal::newLine();
  terminal::newLine();
  const rooms::RoomRecord& rb = rooms::state().roomBuf;
  if (!(rb.flags & rooms::roomFlag::kApplication)) {
    terminal::userPrintf("  -- Room has no application.\n\n");
    backHome();
    return;
  }
  runApplication(rb.applic);
}

void runApplication(const std::string& name) {
  if (!enterAppDir()) terminal::userPrintf("%s", kNoAppDir);
  else runProgram(applicationCommand(name));
  backHome();
}

void runExternalCommand(const std::string& tmpl, const std::string& file) {
  if (!enterAppDir()) {
    terminal::userPrintf("%s", kNoAppDir);
    return;
  }
  std::string line = externalCommandLine(tmpl, file);
  runProgram(line);
  // The line was built before the run, so this shows what was started even if the door's returned
  // files have since changed the caller's record.
  if (core::state().debugMode) terminal::consolePrintf("(%s)", line.c_str());
  backHome();
}

void dosShell(bool swap) {
  const rooms::RoomRecord& rb = rooms::state().roomBuf;
  if (rb.flags & rooms::roomFlag::kDirectory) core::changeDir(rb.dirPathResolved());
  else backHome();
  // The "!" must lead the line, since option characters are recognised only there.
  runProgram((swap ? "!" : "") + terminal::commandInterpreter());
  core::idleEvent(core::IDLE_ACTIVITY);
  backHome();
}

void installDoorHooks() {
  messages::entry::hooks().runEditor = [](const std::string& command, const std::string& file) {
    // The editor's message.apl is the editor's own: the door files neither
    // post nor remove it during this run.
    state().doorMessages = 0;
    runExternalCommand(command, file);
    // Also when nothing ran (no application directory, no runner), so that
    // the next door's message.apl is taken in again.
    state().doorMessages = 1;
  };
}

}  // namespace doors
