// Core process state and the small file helpers shared by every module.
#include "base/system.h"
#include "base/text.h"

#include <cstdarg>
#include <cstdio>

namespace core {

namespace {
State gState;
TextSink gConsoleSink;
TextSink gUserSink;
}  // namespace

State& state() { return gState; }
// Assigns in place, so references from state() and cfg() stay valid. The sinks are kept.
void resetState() { gState = State{}; }

std::string resolvePath(std::string_view path) {
  // With startDir "/bbs", "text/a" becomes "/bbs/text/a" and "/etc/a" stays as it is.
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
  // Shows text without a line end, such as a prompt, at once.
  std::fflush(stdout);
}

void consolePrintf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  // Longer text is cut to 1023 characters.
  std::string text = formatLimited(1024, fmt, ap);
  va_end(ap);
  consoleText(text);
}

void setUserSink(TextSink sink) { gUserSink = std::move(sink); }
void userText(std::string_view text) {
  // Without a user sink the text follows consoleText, including any console sink.
  if (gUserSink) gUserSink(text); else consoleText(text);
}
}  // namespace core
