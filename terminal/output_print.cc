// The formatting entry points of the output layer, the printer echo and the
// start of the layer.
#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "base/switches.h"
#include "base/system.h"
#include "base/text.h"
#include "base/private_file.h"
#include "terminal/output.h"
#include "terminal/screen.h"
#include "terminal/settings.h"

namespace terminal {

namespace {

// Longer texts are cut, never written past the end.
constexpr size_t kFormatSize = 1024;

std::string formatV(const char* fmt, va_list ap) { return core::formatLimited(kFormatSize, fmt, ap); }

}  // namespace

// Makes putString the sink for the core's user text. The caller's terminal settings are filled
// from the configuration only while the width is still 0, so a later call leaves settings already
// made alone.
void startOutput() {
  core::setUserSink([](std::string_view text) { putString(text); });
  // A negative pacing option counts as 0, which also keeps the unsigned cast from turning it into
  // a huge value.
  output::state().outputPacing = uint16_t(std::max<int16_t>(0, core::startupOptions().outputPacing));
  Settings& v = settings();
  if (v.termWidth == 0) {
    const core::ConfigRecord& cfg = core::cfg();
    v.termWidth = cfg.width;
    v.termNulls = cfg.nulls;
    v.termUpper = cfg.upperCase;
    v.termLinefeeds = cfg.lineFeeds;
    v.termTabs = cfg.tabs;
  }
}

int userPrintf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = formatV(fmt, ap);
  va_end(ap);
  return putString(text);
}

// The result is that of putString for the text itself; the colour reset that follows does not
// change it.
int colourPrintf(char code, const char* fmt, ...) {
  setColour(code);
  va_list ap;
  va_start(ap, fmt);
  std::string text = formatV(fmt, ap);
  va_end(ap);
  int result = putString(text);
  setColour('0');
  return result;
}

// Turns the first '<' and the first '>' after it into colour codes: "<J>ump" becomes ^A3, J, ^A0,
// ump. Later pairs stay as written, and without ansi the brackets themselves are kept.
std::string markText(std::string_view text, bool ansi) {
  std::string out(text);
  if (!ansi) return out;
  size_t open = out.find('<');
  if (open == std::string::npos) return out;
  out.replace(open, 1, {kCtrlA, '3'});
  // Starts past the two bytes just put in, so a '>' standing before the '<' is not taken.
  size_t close = out.find('>', open + 2);
  if (close != std::string::npos) out.replace(close, 1, {kCtrlA, '0'});
  return out;
}

// Marks are sought after formatting, so brackets that come from an argument count too.
int markedPrintf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = formatV(fmt, ap);
  va_end(ap);
  return putString(markText(text, settings().termAnsi));
}

void consolePrintf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = formatV(fmt, ap);
  va_end(ap);
  // Meant for the sysop whatever the routing of the call is at the moment.
  output::State& o = output::state();
  bool saved = o.consoleOutOn;
  o.consoleOutOn = true;
  for (char c : text) consolePutChar(uint8_t(c));
  o.consoleOutOn = saved;
  consoleFlush();
}

void consoleCentre(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string line = core::formatLimited(81, fmt, ap);
  va_end(ap);
  // A line of 21 characters gets 29 blanks before it; the mirror below gets the line without them.
  std::string text((80 - line.size()) / 2, ' ');
  text += line;
  consoleWriteAt(screen::state().grid.curRow, text, core::cfg().attr);
  consoleMirrorText(line);
  consoleFlush();
}

// Switching on again reuses the open file. False means that no file could be opened, or that no
// printer path is configured.
bool setPrinterEcho(bool on) {
  output::State& o = output::state();
  if (!on) {
    if (o.printerFile) std::fclose(o.printerFile);
    o.printerFile = nullptr;
    o.printerOn = false;
    return true;
  }
  if (!o.printerFile) {
    std::string path = core::resolvePath(core::cfg().printer);
    if (path.empty()) return false;
    // A copy of what the board shows, private mail included.
    o.printerFile = platform::openPrivateFile(path, "a");
  }
  o.printerOn = o.printerFile != nullptr;
  return o.printerOn;
}

}  // namespace terminal
