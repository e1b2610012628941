// The line editor and its Entry command menu, find and replace, the word
// count, the external-editor round trip through message.apl, and the edit
// of a plain text file.
//
// The editor echoes what it takes itself (getChar's echo is off while it
// reads), so that keys it ignores or acts on (Escape, Ctrl-Z, a colour key)
// never reach the caller's screen as raw control characters.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/system.h"
#include "messaging/entry.h"
#include "messages/msg_file.h"
#include "base/private_file.h"
#include "terminal/carrier.h"
#include "terminal/clock_seam.h"
#include "terminal/input.h"
#include "terminal/modem_out.h"
#include "terminal/output.h"
#include "users/call_vars.h"
#include "users/session.h"
#include "users/state.h"

namespace messages {

using terminal::OUT_NORMAL;
using terminal::OUT_NOSTOP;

namespace {

constexpr int kBell = 0x07, kBackspace = 0x08, kTab = 0x09, kLineEnd = 0x0A, kCtrlZ = 0x1A,
              kEscape = 0x1B;
constexpr size_t kWrapWord = 50;      // the word the editor can carry to a new line
constexpr int kWarnMargin = core::kMaxTextUnset;  // the beep this far before the end
constexpr int kSearchLen = 257;       // search and replacement texts: 256 characters
constexpr int kContext = 10;          // characters shown each side of a match

void beep() { terminal::putChar(kBell); }

// A key with getChar's own echo off.
int readKey() {
  terminal::output::State& o = terminal::output::state();
  uint8_t mode = o.echoMode, ch = o.echoChar;
  o.echoMode = terminal::ECHO_NONE;
  o.echoChar = 0;
  int c = terminal::getChar();
  o.echoMode = mode;
  o.echoChar = ch;
  return c;
}

// Text as it is, through the output layer. The keys typed meanwhile are
// the caller's text: they are not taken for pause or stop keys.
void showText(std::string_view text) {
  terminal::output::State& o = terminal::output::state();
  uint8_t saved = o.outputState;
  o.outputState = OUT_NOSTOP;
  terminal::putString(text);
  o.outputState = saved;
}

void printText(const std::string& buf) {
  showText(buf);
  terminal::output::state().outputState = OUT_NORMAL;
}

bool atConsole() { return terminal::carrier::state().onConsole; }

// After a full text, what the caller still sends (the rest of a paste, the
// keys he typed before he saw the overflow) is text, not his answer to the
// Entry command menu: it is dropped until the line has been quiet for a
// moment. A sender that never pauses is given the menu after half a minute,
// time enough for a whole text at 2400 bps.
void dropTypeAhead() {
  constexpr int kQuietMs = 500;
  constexpr int32_t kMostSeconds = 30;
  const int32_t start = terminal::clockSeconds();
  while (terminal::callGoesOn() && terminal::clockSeconds() - start < kMostSeconds) {
    if (terminal::keyWaiting()) {
      readKey();
      continue;
    }
    terminal::inputWait(kQuietMs);
    if (!terminal::keyWaiting()) return;
  }
}

// The text in which the editor writes the message for an external editor.
const char* const kMessageFile = "message.apl";

void externalEditor(const ExternalEditor& ed, std::string& buf, size_t size) {
  if (ed.localOnly && !atConsole()) {
    terminal::userPrintf("\n Local editor only!\n ");
    return;
  }
  const std::string appDir = core::resolvePath(core::cfg().application);
  if (core::changeDir(appDir) != 1) return;
  // The message being written may be private mail.
  if (std::FILE* f = platform::openPrivateFile(kMessageFile, "w")) {
    std::fwrite(buf.data(), 1, buf.size(), f);
    std::fclose(f);
  }
  if (entry::hooks().runEditor) entry::hooks().runEditor(ed.command, kMessageFile);
  if (core::changeDir(appDir) != 1) return;
  if (std::FILE* f = std::fopen(kMessageFile, "r")) {
    // What comes back may not exceed what the buffer holds.
    size_t limit = std::min(size, size_t(maxText()));
    std::string text(limit, '\0');
    size_t got = std::fread(text.data(), 1, limit, f);
    text.resize(got);
    std::fclose(f);
    if (size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    buf = text;
  }
  std::remove(kMessageFile);
}

}  // namespace

int maxText() { return core::messageTextLimit(core::cfg().maxText); }

bool hasPrintable(std::string_view text) {
  for (char ch : text)
    if (uint8_t(ch) >= 0x21 && uint8_t(ch) <= 0x7E) return true;
  return false;
}

WordCounts countWords(std::string_view text) {
  WordCounts w;
  w.characters = int(text.size());
  char prev = ' ';
  for (char ch : text) {
    if (ch == '\n') ++w.lines;
    if ((ch == ' ' || ch == '\n') && prev != ' ' && prev != '\n') ++w.words;
    prev = ch;
  }
  return w;
}

void wordCount(std::string_view buf) {
  WordCounts w = countWords(buf);
  terminal::userPrintf(" %d lines, %d words, %d characters\n ", w.lines, w.words, w.characters);
}

size_t findBackwards(std::string_view text, std::string_view pattern, size_t before) {
  if (pattern.empty() || pattern.size() > text.size()) return std::string_view::npos;
  size_t start = std::min(before, text.size() - pattern.size() + 1);
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; };
  while (start-- > 0) {
    size_t i = 0;
    while (i < pattern.size() && lower(text[start + i]) == lower(pattern[i])) ++i;
    if (i == pattern.size()) return start;
  }
  return std::string_view::npos;
}

void findReplace(std::string& buf, size_t size, bool ask) {
  std::string pattern = terminal::askString("text", kSearchLen, false, true, "", false);
  if (pattern.empty()) {
    terminal::userPrintf(" Text not found.\n");
    return;
  }
  size_t at = findBackwards(buf, pattern, buf.size());
  while (ask && at != std::string::npos) {
    terminal::newLine();
    size_t from = at >= size_t(kContext) ? at - kContext : 0;
    showText(std::string_view(buf).substr(from, at - from));
    std::string_view match = std::string_view(buf).substr(at, pattern.size());
    if (users::callVars().termAnsi) {
      terminal::setColour('3');
      showText(match);
      terminal::setColour('0');
    } else {
      terminal::userPrintf(">");
      showText(match);
      terminal::userPrintf("<");
    }
    showText(std::string_view(buf).substr(at + pattern.size(), kContext));
    int yes = terminal::askYesNo("Replace", 0);
    if (yes == 1) break;
    if (yes < 0) return;
    at = findBackwards(buf, pattern, at);
  }
  if (at == std::string::npos) {
    terminal::userPrintf(" Text not found.\n ");
    return;
  }
  std::string repl = terminal::askString("replacement text", kSearchLen, false, true, "", false);
  if (!terminal::callGoesOn()) return;
  size_t room = size > buf.size() ? size - buf.size() : 0;
  if (repl.size() > pattern.size() && repl.size() - pattern.size() >= room) {
    terminal::userPrintf(" Buffer overflow.\n ");
    return;
  }
  buf.replace(at, pattern.size(), repl);
}

int editCommand(std::string& buf, size_t size) {
  terminal::output::State& o = terminal::output::state();
  const users::CallVars& v = users::callVars();
  o.outputState = OUT_NOSTOP;
  if (terminal::carrier::state().haveCarrier) terminal::waitTxDrain();
  bool prompt = true;
  while (terminal::callGoesOn()) {
    if (prompt) {
      terminal::newLine();
      terminal::input::state().lastPromptText = "Entry command:";
      terminal::colourPrintf('2', "Entry command:");
      terminal::userPrintf(" ");
    }
    terminal::input::state().promptState = terminal::PROMPT_LINE;
    int c = terminal::getChar();
    o.outputState = OUT_NOSTOP;
    // Nothing usable arrived (a console request, a lost line): the loop's
    // test decides, and the prompt is not shown again for it.
    prompt = c != 0;
    if (c == 0) continue;
    if (c >= 'a' && c <= 'z') c -= 32;
    switch (c) {
      case 'A':
        terminal::userPrintf("\bAbort\n ");
        if (!hasPrintable(buf)) return 0;
        if (terminal::askYesNo("Confirm", 0) == 1) {
          entry::State& e = entry::state();
          e.abortedMsg = state().curMsg;
          e.haveAborted = true;
          return 0;
        }
        break;
      case 'C':
        terminal::userPrintf("\bContinue");
        terminal::newLine();
        printEntryHeader();
        terminal::newLine();
        printText(buf);
        // The final line end goes, so that typing resumes on the last line;
        // a text cut by a full buffer keeps its last character.
        if (!buf.empty() && buf.back() == '\n') buf.pop_back();
        return -1;
      case 'F':
        terminal::userPrintf("\bFind & Replace text\n ");
        findReplace(buf, size, true);
        break;
      case 'P':
        terminal::userPrintf("\bPrint formatted\n ");
        terminal::newLine();
        printEntryHeader();
        terminal::newLine();
        printText(buf);
        terminal::setColour('0');
        terminal::newLine();
        break;
      case 'R':
        terminal::userPrintf("\bReplace text\n ");
        findReplace(buf, size, false);
        break;
      case 'S':
        terminal::userPrintf("\bSave buffer\n ");
        ++users::session::state().msgsEntered;
        return 1;
      case 'W':
        terminal::userPrintf("\bWord count\n ");
        wordCount(buf);
        break;
      case '*':
        if (v.userSysop && atConsole()) {
          MessageRecord& m = state().curMsg;
          std::string nym = terminal::askString("Message nym", 31, false, true, m.author, false);
          if (hasPrintable(nym)) {
            m.author = nym;
            m.title.clear();
            m.surname.clear();
          }
        } else {
          terminal::userPrintf("\n Must be a sysop on console to use this command\n");
        }
        break;
      case '?':
        showEntryHelp("edit");
        break;
      default: {
        int key = (c >= 'A' && c <= 'Z') ? c + 32 : c;
        const ExternalEditor* ed = entry::hooks().findEditor ? entry::hooks().findEditor(key) : nullptr;
        if (ed) {
          terminal::userPrintf("\b%s", ed->name.c_str());
          externalEditor(*ed, buf, size);
        } else if (!v.userExpert) {
          showEntryHelp("edit");
        } else {
          terminal::userPrintf("\n '?' for menu.\n \n");
        }
      }
    }
    o.outputState = OUT_NOSTOP;
  }
  return 0;
}

bool lineEditor(std::string& buf, size_t size, bool prefilled) {
  terminal::output::State& o = terminal::output::state();
  const users::CallVars& v = users::callVars();
  if (!prefilled) buf.clear();
  if (buf.size() > size) buf.resize(size);
  while (!buf.empty() && buf.back() == '\n') buf.pop_back();
  printText(buf);

  // The warning comes 80 characters before the end of the text.
  const size_t warnAt = size + 1 > size_t(kWarnMargin) ? size + 1 - kWarnMargin : 0;
  bool warned = buf.size() > warnAt;
  int result = 0;
  for (;;) {
    std::string word;                    // the word-wrap buffer
    std::vector<uint8_t> tabStarts;      // the column each tab of the line began at
    bool ended = false, ctrlZ = false, full = false;
    terminal::input::state().promptState = terminal::PROMPT_LINE;
    while (!ended) {
      if (buf.size() >= size) {
        full = true;
        break;
      }
      int c = readKey();
      if (c == 0) {
        if (!terminal::callGoesOn()) {
          terminal::input::state().promptState = terminal::PROMPT_NONE;
          return false;
        }
        continue;
      }
      o.outputState = OUT_NORMAL;
      bool store = false;
      auto stored = [&] {
        if (!warned && buf.size() > warnAt) {
          warned = true;
          beep();
        }
        if (buf.size() >= size) full = true;
      };
      switch (c) {
        case kLineEnd:
          if (buf.empty() || buf.back() == '\n') {
            ended = true;
            terminal::echoLineEnd();
          } else {
            terminal::echoInput(uint8_t(c));
            word.clear();
            tabStarts.clear();
            store = true;
          }
          break;
        case terminal::kCtrlA: {
          int code = readKey();
          if (code == 0) break;
          int up = (code >= 'a' && code <= 'z') ? code - 32 : code;
          if (up >= '0' && up <= 'H' && v.termAnsi) {
            if (code == '?') {
              showEntryHelp("ansi");
            } else if (buf.size() + 2 > size) {
              full = true;   // a code is never cut in half
            } else {
              terminal::setColour(char(code));
              buf += char(terminal::kCtrlA);
              buf += char(code);
              stored();
            }
          } else {
            beep();
            terminal::keyChangedNothing();
          }
          break;
        }
        case kBackspace:
          if (!buf.empty() && buf.back() == '\t') {
            buf.pop_back();
            // Back to where the tab began, which is the tab stop before it
            // only when it began on one.
            uint8_t to = tabStarts.empty() ? 1 : tabStarts.back();
            if (!tabStarts.empty()) tabStarts.pop_back();
            while (o.outColumn > to) terminal::eraseChar();
          } else if (buf.size() >= 2 && buf[buf.size() - 2] == terminal::kCtrlA) {
            // A colour code goes whole: half of one would make the next key
            // typed a colour. It took no column on the screen.
            buf.resize(buf.size() - 2);
          } else if (!buf.empty() && buf.back() != '\n') {
            buf.pop_back();
            terminal::eraseChar();
            if (!word.empty()) word.pop_back();
          } else {
            // Nothing to take back on this line.
            terminal::putChar(' ');
            beep();
            terminal::keyChangedNothing();
          }
          break;
        case kCtrlZ:
          ended = ctrlZ = true;
          break;
        case kEscape:
          beep();
          terminal::keyChangedNothing();
          break;
        default:
          if (c == ' ' || c == kTab || word.size() >= kWrapWord) {
            if (c == kTab) tabStarts.push_back(o.outColumn);
            terminal::echoInput(uint8_t(c));
            word.clear();
          } else {
            terminal::echoInput(uint8_t(c));
            if (v.termWidth > 2 && o.outColumn >= v.termWidth - 1) {
              // The word so far goes down to a new line with this character.
              for (size_t i = 0; i <= word.size(); ++i) terminal::eraseChar();
              terminal::echoLineEnd();
              tabStarts.clear();
              showText(word);
              terminal::echoInput(uint8_t(c));
            }
            word += char(c);
          }
          store = true;
      }
      if (store) {
        buf += char(c);
        stored();
      }
      if (full) break;
    }
    if (full) {
      showText(" Buffer overflow.\n ");
      dropTypeAhead();
    }
    terminal::setColour('0');
    if (ctrlZ && !full) {
      buf += '\n';
      terminal::newLine();
      terminal::userPrintf(" Saving message");
      terminal::newLine();
      result = 1;
      break;
    }
    result = editCommand(buf, size);
    o.outputState = OUT_NORMAL;
    if (result != -1 || !terminal::callGoesOn()) break;
  }
  terminal::input::state().promptState = terminal::PROMPT_NONE;
  return result == 1 && terminal::callGoesOn() && hasPrintable(buf);
}

// --- a text file -------------------------------------------------------------

namespace {

std::string dosError(int err) { return std::strerror(err); }

// Writes the text; false with the report given when that fails.
bool writeTextFile(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) {
    int err = errno;
    terminal::userPrintf("\nFile open error 2\n");
    terminal::userPrintf(" \n DOS error '%s' editing %s: \n", dosError(err).c_str(), path.c_str());
    return false;
  }
  bool wrote = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  bool flushed = std::fflush(f) == 0;
  int err = errno;
  bool closed = std::fclose(f) == 0;
  if (!wrote || !flushed) {
    terminal::userPrintf("\nFile write error\n");
    terminal::userPrintf(" \n Disk full saving %s, file truncated.\n", path.c_str());
    return false;
  }
  if (!closed) {
    terminal::userPrintf("\n(File close error 2)\n");
    terminal::userPrintf(" \n DOS error '%s' editing %s: \n", dosError(err).c_str(), path.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool editFile(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path home = fs::current_path(ec);
  MessageRecord& m = state().curMsg;
  clearMessage(m);
  m.text.clear();
  clearEntryModes();
  if (users::loggedIn()) m.author = users::state().curUser.name;

  const size_t limit = size_t(maxText());
  std::string buf;
  size_t size = limit - 1;
  bool prefilled = false;
  if (fs::exists(path, ec)) {
    uintmax_t bytes = fs::file_size(path, ec);
    if (ec || bytes + limit >= 65536) {
      terminal::userPrintf("\nFile too long\n");
      terminal::userPrintf(" \n File %s is too large to edit.\n", path.c_str());
      return false;
    }
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) {
      int err = errno;
      terminal::userPrintf("\nFile read error\n");
      terminal::userPrintf(" \n DOS error '%s' editing %s: \n", dosError(err).c_str(), path.c_str());
      return false;
    }
    buf.resize(size_t(bytes));
    size_t got = std::fread(buf.data(), 1, buf.size(), f);
    bool bad = std::ferror(f);
    buf.resize(got);
    if (std::fclose(f) != 0 || bad) {
      terminal::userPrintf(bad ? "\nFile read error\n" : "\nFile close error\n");
      return false;
    }
    // A file from DOS has CR LF line ends; the editor's text has line feeds.
    std::string text;
    for (size_t i = 0; i < buf.size(); ++i) {
      if (buf[i] == '\0') break;
      if (buf[i] == '\r' && i + 1 < buf.size() && buf[i + 1] == '\n') continue;
      text += buf[i];
    }
    buf = text;
    size = size_t(bytes) + limit - 1;
    prefilled = true;
  }
  bool save = lineEditor(buf, size, prefilled);
  // An external editor leaves #APPLICATION current; the file is the caller's.
  if (!home.empty()) fs::current_path(home, ec);
  if (!save || !hasPrintable(buf)) return false;
  return writeTextFile(path, buf);
}

}  // namespace messages
