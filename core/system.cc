// Core process state and the small file helpers shared by every module.
#include "core/system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>

namespace core {

namespace {
// Holds the process-wide State and routes text to replaceable sinks. Console text falls back to
// stdout, user text falls back to the console, and aide notes are dropped when no sink is set.
// changeDir resolves a relative path against startDir rather than the current directory, so one
// change does not build on the last as long as startDir is set.
State gState;
TextSink gConsoleSink;
TextSink gUserSink;
TextSink gAideSink;
}  // namespace

State& state() { return gState; }
void resetState() { gState = State{}; }

std::string resolvePath(std::string_view path) {
  if (path.empty() || path.front() == '/' || gState.startDir.empty()) return std::string(path);
  std::string out = gState.startDir;
  if (out.back() != '/') out += '/';
  out += path;
  return out;
}

void setConsoleSink(TextSink sink) { gConsoleSink = std::move(sink); }

void consoleText(std::string_view text) {
  if (gConsoleSink) {
    gConsoleSink(text);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void consolePrintf(const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  // vsnprintf returns the length the full text needed, not what fitted, so a result of 2000 is cut
  // to the 1023 characters in the buffer.
  consoleText(std::string_view(buf, size_t(n) < sizeof buf ? size_t(n) : sizeof buf - 1));
}

void setUserSink(TextSink sink) { gUserSink = std::move(sink); }
void userText(std::string_view text) {
  if (gUserSink) gUserSink(text); else consoleText(text);
}
void setAideSink(TextSink sink) { gAideSink = std::move(sink); }
void aideNote(std::string_view text) {
  if (gAideSink) gAideSink(text);
}

int changeDir(const std::string& path) {
  std::string where = resolvePath(path);
  // An empty path counts as invalid and never reaches chdir.
  if (!where.empty() && ::chdir(where.c_str()) == 0) return 1;
  userText(" \n Directory path invalid.");
  // There are no drive letters here: the note names the path's first
  // character where the drive would stand.
  char drive = path.empty() ? ' ' : path[0];
  char buf[200];
  std::snprintf(buf, sizeof buf, " \n Invalid directory '%s' on drive '%c:'", path.c_str(), drive);
  aideNote(buf);
  return -1;
}

bool fileExists(const std::string& name) { return ::access(name.c_str(), R_OK) == 0; }

}  // namespace core
