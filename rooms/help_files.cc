// Help, menu and blurb files: the choice of the variant to show, the help
// display with its wildcards and ANSI versions, and the two ways a file is
// typed to the caller (wrapped text and raw characters).
#include "rooms/help_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "terminal/idle.h"
#include "base/system.h"
#include "rooms/dir_scan.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "users/call_vars.h"
#include "users/state.h"

namespace files {

static_assert(BLURB_COUNTERS == core::kBlurbCounters, "one counter per slot of the record");

namespace {

constexpr size_t kMaxLine = 255;
constexpr int kCtrlZ = 0x1A;

// A file read the way DOS reads in text mode: a CR before LF is dropped and
// Ctrl-Z ends the file.
class TextFile {
 public:
  // Opens the file under the name DOS would find it by. A directory cannot
  // be opened as a file under DOS, and is not here.
  explicit TextFile(const std::string& name) {
    std::string real = core::dosFindName(name);
    struct stat st;
    if (real.empty() || ::stat(real.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return;
    file_ = std::fopen(real.c_str(), "rb");
  }
  ~TextFile() {
    if (file_) std::fclose(file_);
  }
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  bool isOpen() const { return file_ != nullptr; }

  // The next character, EOF at the end.
  int get() {
    if (ended_) return EOF;
    int c = std::fgetc(file_);
    if (c == '\r') {
      int next = std::fgetc(file_);
      if (next == '\n') return '\n';
      if (next != EOF) std::ungetc(next, file_);
    }
    if (c == kCtrlZ || c == EOF) {
      ended_ = true;
      return EOF;
    }
    return c;
  }

  // The next line with its line feed, cut after kMaxLine characters as
  // fgets into a 256-byte buffer cut it. False at the end of the file.
  bool getLine(std::string& line) {
    line.clear();
    int c;
    while (line.size() < kMaxLine && (c = get()) != EOF) {
      line += char(c);
      if (c == '\n') break;
    }
    return !line.empty();
  }

 private:
  std::FILE* file_ = nullptr;
  bool ended_ = false;
};

void noHelpFile(const std::string& name) { terminal::userPrintf("\n No helpfile %s", name.c_str()); }

// Makes #HOMEPATH current again on every way out of a display in #HELPPATH.
struct BackHome {
  ~BackHome() { core::changeDir(core::cfg().homePath); }
};

// The names of the slots as the board's own blurbs are called, so the
// input layer's hook finds the counter by name.
constexpr const char* kSlotNames[BLURB_COUNTERS] = {
    nullptr,  "aide",    "bulletin", "closesys", "chat",   "nochat",  "AD",      "entry",
    "goodbye", "newroom", "nologin",  "nosop",    "password", "sysop", "sleep",   "sleepy",
    "textup", "userinfo", "verified", nullptr,    nullptr,  "wcdown",  "wcup",    "logout",
    "hello",  nullptr,    "ansi",     "dohelp",   "edit",   "entopt",  nullptr,   "helpopt",
    "intro",  "known",    "mainopt",  "readopt",  "roomedit", nullptr};

// The slot of a name, -1 for a name without one.
int slotNamed(std::string_view name) {
  for (int slot = 0; slot < BLURB_COUNTERS; ++slot)
    if (kSlotNames[slot] && name == kSlotNames[slot]) return slot;
  return -1;
}

}  // namespace

int16_t& blurbCounter(BlurbCounter slot) { return core::cfg().blurbCount[size_t(slot)]; }

const char* blurbExtension(int kind) {
  switch (kind) {
    case KIND_BLURB: return "blb";
    case KIND_MENU: return "mnu";
    default: return "hlp";
  }
}

std::string variantName(std::string_view base, int n, const char* extension) {
  char name[64];
  int len = int(std::min(base.size(), size_t(8)));
  if (n == 0) std::snprintf(name, sizeof name, "%.*s.%.3s", len, base.data(), extension);
  else std::snprintf(name, sizeof name, "%.*s%d.%.3s", std::min(len, 6), base.data(), n, extension);
  return name;
}

std::string ansiName(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == name.size()) return {};
  std::string ansi(name);
  ansi.back() = '@';
  return ansi;
}

void showBlurb(std::string_view base, int16_t& counter, bool report, int kind) {
  const core::ConfigRecord& cfg = core::cfg();
  if (core::changeDir(cfg.helpPath) != 1) return;
  const char* extension = blurbExtension(kind);
  if (counter != 0) {
    std::string numbered = variantName(base, counter, extension);
    std::string ansi = ansiName(numbered);
    // The name is made from text a user may type (a help topic): only a
    // valid file name of the help directory is looked for.
    bool valid = validFilename(numbered, 0) == 1;
    bool found = valid && (core::fileExists(numbered) ||
                           (users::callVars().termAnsi && core::fileExists(ansi)));
    if (!found) counter = 0;
    if (core::state().debugMode)
      terminal::consolePrintf("checking files %s and %s\n", numbered.c_str(), ansi.c_str());
  }
  std::string name = variantName(base, counter, extension);
  core::changeDir(cfg.homePath);
  if (core::state().debugMode) terminal::consolePrintf("Next file %s\n", name.c_str());
  showHelpFile(name, report);
  counter = int16_t(counter + 1);
}

void showBlurb(std::string_view base, BlurbCounter slot, bool report, int kind) {
  showBlurb(base, blurbCounter(slot), report, kind);
}

void showHelpFile(const std::string& name, bool report) {
  terminal::output::state().outputState = terminal::OUT_NORMAL;
  if (!users::callVars().userExpert) terminal::userPrintf("\n <J>ump <N>ext <P>ause <S>top\n");
  terminal::newLine();
  if (core::changeDir(core::cfg().helpPath) != 1) return;
  BackHome back;
  if (validFilename(name, 0) != 1) {
    if (report) noHelpFile(name);
    return;
  }
  if (hasWildcards(name)) {
    std::vector<std::string> fileDir = scanDirectory(name);
    if (fileDir.empty()) {
      if (report) noHelpFile(name);
      return;
    }
    for (const std::string& entry : fileDir)
      if (typeTextFile(briefEntryName(entry)) == -1) break;
    return;
  }
  std::string ansi = ansiName(name);
  if (users::callVars().termAnsi && !ansi.empty() && core::fileExists(ansi)) {
    typeRawFile(ansi);
  } else if (report || core::fileExists(name)) {
    // typeTextFile names a file it cannot open; a caller who asked for no
    // report (the hello and logout blurbs the sysop may not have written)
    // must not see that.
    typeTextFile(name);
  }
}

int typeTextFile(const std::string& name) {
  terminal::output::State& o = terminal::output::state();
  o.outputState = terminal::OUT_NORMAL;
  terminal::newLine();
  TextFile file(name);
  if (!file.isOpen()) {
    noHelpFile(name);
    return -1;
  }
  std::string line;
  while (file.getLine(line)) {
    terminal::putString(line);
    if (o.outputState == terminal::OUT_NEXT || o.outputState == terminal::OUT_STOP) break;
    if (terminal::checkOutputKeys()) break;
  }
  return o.outputState == terminal::OUT_STOP ? -1 : 1;
}

int typeRawFile(const std::string& name) {
  terminal::output::State& o = terminal::output::state();
  o.outputState = terminal::OUT_NORMAL;
  terminal::newLine();
  TextFile file(name);
  if (!file.isOpen()) {
    terminal::userPrintf("\n No file %s", name.c_str());
    return -1;
  }
  int c;
  while ((c = file.get()) != EOF) {
    if (terminal::keyWaiting()) {
      terminal::checkOutputKeys();
      // Nothing more would be shown after a skip either.
      if (o.outputState == terminal::OUT_STOP || o.outputState == terminal::OUT_JUMP ||
          o.outputState == terminal::OUT_NEXT)
        break;
    }
    if (c == '\n') terminal::newLine();
    else terminal::putChar(uint8_t(c));
  }
  return o.outputState == terminal::OUT_STOP ? -1 : 1;
}

void showHello() {
  bool& expert = users::callVars().userExpert;
  bool saved = expert;
  expert = true;
  showBlurb("hello", BLURB_HELLO, false, KIND_BLURB);
  expert = saved;
}

void showLogout() {
  users::LogRecord& user = users::state().curUser;
  core::idle::state().lastCaller = user.name;
  // No pause in the farewell: the caller may already be gone.
  uint8_t savedLines = user.linesPerScreen;
  const uint8_t*& pageLines = terminal::settings().pageLines;
  const uint8_t* savedPageLines = pageLines;
  user.linesPerScreen = 0;
  pageLines = nullptr;
  showBlurb("logout", BLURB_LOGOUT, false, KIND_BLURB);
  pageLines = savedPageLines;
  user.linesPerScreen = savedLines;
}

void showHelp(std::string_view name) {
  int slot = slotNamed(name);
  showBlurb(name, BlurbCounter(slot < 0 ? BLURB_TOPIC : slot), true, KIND_HELP);
}

void installHelpHooks() {
  terminal::input::hooks().showBlurb = [](const char* name) {
    std::string_view wanted(name ? name : "");
    int slot = slotNamed(wanted);
    if (slot >= 0) {
      showBlurb(wanted, BlurbCounter(slot), false, KIND_BLURB);
      return;
    }
    int16_t plain = 0;  // a name without a slot has no rotation
    showBlurb(wanted, plain, false, KIND_BLURB);
  };
}

}  // namespace files
