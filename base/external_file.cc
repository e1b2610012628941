// The reader of EXTERNAL.VEL and the tables it fills.
#include "base/external_file.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/config_reader.h"
#include "base/system.h"
#include "base/text.h"

namespace core {

namespace external {
namespace {
// Turns the keyword lines of the file into one process-wide State and answers lookups from it.
// readExternalFile resets the counts, then hands each line to the parser for its keyword; a parser
// checks its fields before it fills the next slot, and a broken limit ends in fail. Protocols and
// editors are tied together by position: the letter at index i of a key string belongs to slot i
// of the array, so the string's length is also the number in force. Lookups therefore need a
// completed reading first.
State gState;
}  // namespace
State& state() { return gState; }
void resetState() { gState = State{}; }
}  // namespace external

namespace {

external::State& S() { return external::state(); }

// An empty name gives NUL, which still takes its place in the key string, so later letters stay
// aligned with their slots.
char keyOf(const std::string& name) {
  return name.empty() ? '\0' : char(std::tolower(uint8_t(name[0])));
}

bool zeroOrOne(const char* text) {
  long v = decimalValue(text);
  return v == 0 || v == 1;
}

// The file is closed before a fatal error, as every .VEL reader does.
[[noreturn]] void fail(std::FILE* f, const char* text) {
  std::fclose(f);
  configError(text);
}

void protocolLine(std::FILE* f, int argc, char** a) {
  // argc counts the keyword itself, so 7 means six fields, a[1] to a[6].
  if (argc < 7) fail(f, "Too few arguments for #PROTOCOL command");
  if (std::strlen(a[1]) > kProtoNameMax) fail(f, "Protocol name over 20 characters");
  if (!zeroOrOne(a[2])) fail(f, "Net/Console field must be 0 or 1");
  if (!zeroOrOne(a[3])) fail(f, "Batch field must be 0 or 1");
  long block = decimalValue(a[4]);
  // This range also keeps the cast to uint16_t below from losing anything.
  if (block < 0 || block > kMaxBlock) fail(f, "Block field must be 0 to 10K");
  if (std::strlen(a[5]) > kProtoCommandMax) fail(f, "Receive command over 40 characters");
  if (std::strlen(a[6]) > kProtoCommandMax) fail(f, "Send command over 40 characters");
  std::string& keys = S().protocolKeys;
  // Tested before the slot is taken: with 30 keys the next index would be 30, one past the array.
  if (keys.size() >= size_t(MAXPROTOCOLS)) fail(f, "Too many external protocols");
  Protocol& p = S().protocols[keys.size()];
  p.name = a[1];
  p.netConsole = uint16_t(decimalValue(a[2]));
  p.batch = uint8_t(decimalValue(a[3]));
  p.block = uint16_t(block);
  p.receive = a[5];
  p.send = a[6];
  // Appending the key comes last and puts the slot in force: with two keys present the entry went
  // to slot 2, and its letter now stands at index 2.
  keys += keyOf(p.name);
}

void editorLine(std::FILE* f, int argc, char** a) {
  if (argc < 4) fail(f, "Too few arguments for #EDITOR command");
  if (std::strlen(a[1]) > kEditorNameMax) fail(f, "Editor name over 20 characters");
  if (std::strlen(a[3]) > kEditorCommandMax) fail(f, "Command line over 30 characters");
  if (!zeroOrOne(a[2])) fail(f, "Local field must be 0 or 1");
  std::string& keys = S().editorKeys;
  if (keys.size() >= size_t(MAXEDITORS)) fail(f, "Only 20 external editors");
  Editor& e = S().editors[keys.size()];
  e.name = a[1];
  e.local = uint8_t(decimalValue(a[2]));
  e.command = a[3];
  keys += keyOf(e.name);
}

void externalLine(std::FILE* f, int argc, char** a) {
  if (S().commandCount >= MAXEXTERNALS) fail(f, "Too many #EXTERNAL commands");
  if (argc < 4) fail(f, "Too few arguments for #EXTERNAL command");
  if (a[2][0] != '0' && a[2][0] != '1') fail(f, "Local field bad; must be 0 or 1");
  if (std::strlen(a[1]) > kExternalNameMax) fail(f, "#EXTERNAL name too long.");
  if (std::strlen(a[3]) > kExternalCommandMax) fail(f, "#EXTERNAL command line too long.");
  // The increment picks the free slot and puts it in force at once: at a count of 29 it fills slot
  // 29 and leaves 30, and the next line is refused.
  ExternalEntry& e = S().commands[size_t(S().commandCount++)];
  e.name = a[1];
  e.local = uint8_t(a[2][0] - '0');
  e.command = a[3];
}

// #ADCHANCE and #ADTIME: one whole number.
int16_t adValue(std::FILE* f, int argc, char** a, const char* countText, const char* numberText) {
  if (argc != 2) fail(f, countText);
  // A sign or an empty argument is refused here too, since neither starts with a digit.
  if (!std::isdigit(uint8_t(a[1][0]))) fail(f, numberText);
  return int16_t(decimalValue(a[1]));
}

}  // namespace

void readExternalFile() {
  // The two advertisement settings are not reset here, so they keep their values when the file has
  // no line for them.
  external::State& s = S();
  s.protocolKeys.clear();
  s.editorKeys.clear();
  s.defaultGroup.clear();
  s.commandCount = 0;

  // The file name is relative, so the home directory must be current before the lookup.
  changeDir(cfg().homePath);
  std::string found = dosFindName(kExternalFile);
  std::FILE* f = std::fopen(found.empty() ? kExternalFile : found.c_str(), "r");
  if (f == nullptr) {
    consolePrintf("Can't find %s!\n", kExternalFile);
    std::exit(1);
  }
  char line[kVelLineBytes + 1];
  char* args[kMaxArgs];
  // A result of 0 ends the loop. Both buffers are reused for each line, so the parsers must copy
  // what they keep, as assigning to a std::string does.
  while (int argc = readVelKeywordLine(f, line, args)) {
    const char* key = args[0];
    if (sameWord(key, "#PROTOCOL")) {
      protocolLine(f, argc, args);
    } else if (sameWord(key, "#EDITOR")) {
      editorLine(f, argc, args);
    } else if (sameWord(key, "#DEFAULT_GROUP")) {
      const char* name = argc > 1 ? args[1] : "";
      if (std::strlen(name) > kDefaultGroupMax) fail(f, "Default group name over 20 characters");
      s.defaultGroup = name;
    } else if (sameWord(key, "#EXTERNAL")) {
      externalLine(f, argc, args);
    } else if (sameWord(key, "#ADCHANCE")) {
      cfg().adChance = adValue(f, argc, args, "Incorrect number of arguments for #ADCHANCE command",
                               "ADCHANCE must be a whole number");
    } else if (sameWord(key, "#ADTIME")) {
      cfg().adTime = adValue(f, argc, args, "Incorrect number of arguments for #ADTIME command",
                             "ADTIME must be a whole number");
    }
    // Any other keyword (#DIRECTORY among them) belongs to someone else.
  }
  std::fclose(f);
}

void rereadExternalFile() {
  char here[4096];
  bool know = ::getcwd(here, sizeof here) != nullptr;
  readExternalFile();
  // When the old directory cannot be entered again, the board stays in its home directory; the
  // same holds when getcwd failed.
  if (know && ::chdir(here) != 0) changeDir(cfg().homePath);
}

int protocolNumber(int letter) {
  // Masking to one byte keeps tolower within its range. Letter 0 is refused because it would match
  // the key of a nameless entry.
  size_t at = S().protocolKeys.find(char(std::tolower(letter & 0xFF)));
  return at == std::string::npos || letter == 0 ? 0 : int(at) + 1;
}

// The bound is the key count, not the array size, so slots left from an earlier reading stay out
// of reach: with three protocols, 1 to 3 give slots 0 to 2, and 0 or 4 gives nullptr. The pointer
// leads into the shared table, whose contents a re-read replaces.
const Protocol* protocolAt(int n) {
  if (n < 1 || size_t(n) > S().protocolKeys.size()) return nullptr;
  return &S().protocols[size_t(n - 1)];
}

bool isBatchProtocol(int n) {
  const Protocol* p = protocolAt(n);
  return p != nullptr && p->batch == 1;
}

const Editor* editorFor(int letter) {
  size_t at = S().editorKeys.find(char(std::tolower(letter & 0xFF)));
  if (at == std::string::npos || letter == 0) return nullptr;
  return &S().editors[at];
}

// Returns copies, so a list the caller holds does not change under a re-read.
std::vector<ExternalEntry> externalCommandList() {
  // Entries past the count are what an earlier reading left; a command the
  // sysop took out of the file must not stay runnable after a re-read.
  std::vector<ExternalEntry> out;
  for (int i = 0; i < S().commandCount; ++i) {
    const ExternalEntry& e = S().commands[size_t(i)];
    if (e.name.empty()) break;
    out.push_back(e);
  }
  return out;
}

}  // namespace core
