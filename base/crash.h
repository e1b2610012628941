// The one fatal-error exit of the board: systemCrash appends a report to
// crash.vel in the current directory, tells the console, releases the line
// and the tables, and ends the process with the last error number.
#pragma once

#include <functional>
#include <string>

namespace core {

[[noreturn]] void systemCrash(const char* module, int line, const std::string& message);

// What the modules that own open files, the line and the tables do when the
// board crashes. Each is optional; the owners install them at start-up.
struct CrashHooks {
  std::function<void()> closeFiles;   // flush and close every open file
  std::function<void()> releaseLine;  // hangUp, dropLine, closePort
  std::function<void()> freeTables;
  std::function<void()> closeConsole; // give the terminal back so the report can be read
};
CrashHooks& crashHooks();

// Where the fatal exits end (systemCrash and the configuration's fatal
// error): empty on the board, which then ends the process. A harness that
// runs the readers over and over (the fuzzers) puts a hook here that throws
// back to it instead; a hook that returns changes nothing.
using FatalExitHook = std::function<void(int code, const std::string& why)>;
FatalExitHook& fatalExitHook();

// The report's two memory lines, as figures this platform can give: the
// memory still available to the process and the stack left to it.
unsigned long freeHeapBytes();
unsigned long freeStackBytes();

}  // namespace core
