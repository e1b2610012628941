// systemCrash and its report. The order matters: the error number is taken
// before anything else can change it, the files are closed (flushed) before
// the report is written, and the line is released last.
#include "base/crash.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/datetime.h"
#include "base/system.h"

namespace core {

CrashHooks& crashHooks() {
  static CrashHooks hooks;
  return hooks;
}

FatalExitHook& fatalExitHook() {
  static FatalExitHook hook;
  return hook;
}

unsigned long freeHeapBytes() {
  // The nearest thing to the free far heap: what the kernel says is still
  // available to new allocations.
  std::ifstream in("/proc/meminfo");
  std::string key;
  unsigned long kb = 0;
  while (in >> key >> kb) {
    if (key == "MemAvailable:") return kb * 1024;
    in.ignore(256, '\n');
  }
  return 0;
}

unsigned long freeStackBytes() {
  struct rlimit rl {};
  if (getrlimit(RLIMIT_STACK, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return 0;
  // The stack's start as the kernel recorded it (field 28 of the process's
  // stat line); the distance to a local of ours is what is in use.
  std::ifstream in("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string f;
  unsigned long start = 0;
  for (int i = 3; i <= 28 && fields >> f; ++i)
    if (i == 28) start = std::strtoul(f.c_str(), nullptr, 10);
  volatile char here = 0;
  unsigned long sp = reinterpret_cast<unsigned long>(&here);
  unsigned long used = start > sp ? start - sp : 0;
  return used < rl.rlim_cur ? (unsigned long)(rl.rlim_cur - used) : 0;
}

void systemCrash(const char* module, int line, const std::string& message) {
  int dosError = errno;
  if (crashHooks().closeFiles) crashHooks().closeFiles();
  std::fflush(nullptr);

  std::string when = formatDate(28, "%c");
  char report[128];
  std::snprintf(report, sizeof report, "System crashed %s: %s\n", when.c_str(), message.c_str());

  if (FILE* f = std::fopen("crash.vel", "a")) {
    std::fputs(report, f);
    std::fprintf(f, " %s version %s compiled on %s at %s\n", kProgramName, kVersion, kBuildDate,
                 kBuildTime);
    std::fprintf(f, " source module %s at line %d\n", module, line);
    std::fprintf(f, " Last DOS error: %s\n", std::strerror(dosError));
    unsigned long heap = freeHeapBytes();
    std::fprintf(f, " Free heap    %lXh (%lu.)\n", heap, heap);
    unsigned long stack = freeStackBytes();
    std::fprintf(f, " Free stack   %lXh (%lu.)\n", stack, stack);
    std::fputs("\n", f);
    std::fclose(f);
  }

  if (crashHooks().closeConsole) crashHooks().closeConsole();
  consoleText("F\na\nt\na\nl\n \nS\ny\ns\nt\ne\nm\n \nC\nr\na\ns\nh\n");
  consoleText(report);

  if (crashHooks().releaseLine) crashHooks().releaseLine();
  if (crashHooks().freeTables) crashHooks().freeTables();
  std::fflush(nullptr);
  // A crash must never look like an orderly end to the batch file or service
  // manager that started us: with no error number to report, exit with 255.
  int code = dosError & 0xFF;
  if (fatalExitHook()) fatalExitHook()(code != 0 ? code : 255, message);
  std::_Exit(code != 0 ? code : 255);
}

}  // namespace core
