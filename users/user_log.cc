// Record operations on LOG.DAT and the user lookups through logTab.
#include "users/user_log.h"

#include <algorithm>

#include "base/crash.h"
#include "base/system.h"
#include "base/name_hash.h"
#include "base/private_file.h"
#include "users/call_vars.h"
#include "users/password.h"
#include "users/state.h"

namespace users {

namespace {

// The crash report names these lines; sysops' notes of old crashes refer
// to them.
constexpr int kReadFailLine = 137;
constexpr int kWriteFailLine = 153;

// Folds only a..z, byte by byte, so the result does not depend on the locale; bytes outside ASCII
// must match exactly.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = char(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = char(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// The search of findByPassword. hashes counts the slow password hashes it
// spent, so that a login can make up for the ones it did not.
int searchByPassword(std::string_view initials, std::string_view password, int skipSlot,
                     int& hashes) {
  hashes = 0;
  if (initials.empty()) return -1;
  uint16_t ih = messages::nameHash(initials);
  State& s = state();
  const int n = logTabSize();
  for (int i = 0; i < n; ++i) {
    const LogTabEntry& e = s.logTab[size_t(i)];
    // The cheap tests on the table come first: they spare a disk read and perhaps a slow hash for
    // each entry they reject. A skipSlot of -1 excludes nobody.
    if (e.passwordHash == 0 || e.initialsHash != ih || int(e.slot) == skipSlot) continue;
    getLog(s.otherUser, e.slot);
    // Different initials can share a 16-bit hash, so the text in the record decides.
    if (!s.otherUser.inUse || !sameIgnoringCase(s.otherUser.initials, initials)) continue;
    // Counted before the comparison, so that a wrong password counts as well as a right one.
    if (isHashedPassword(s.otherUser.password)) ++hashes;
    // Returning here leaves the matching record in otherUser, which checkLogin relies on.
    if (passwordMatches(s.otherUser.password, password)) return i;
  }
  return -1;
}

}  // namespace

std::string logDatPath() {
  const std::string& home = core::cfg().homePath;
  if (home.empty()) return "LOG.DAT";
  std::string path = core::resolvePath(home);
  if (path.back() != '/') path += '/';
  return path + "LOG.DAT";
}

bool openLogFile(bool create, const std::string& path) {
  // Closing first keeps an earlier handle from leaking; if the open below fails, logFile is null
  // rather than stale.
  closeLogFile();
  state().logFile = create ? platform::openPrivateFile(path, "w+b") : std::fopen(path.c_str(), "r+b");
  return state().logFile != nullptr;
}

void closeLogFile() {
  if (state().logFile) std::fclose(state().logFile);
  state().logFile = nullptr;
}

void getLog(LogRecord& buf, int slot) {
  State& s = state();
  uint8_t image[logDisk::kSize];
  // The order matters: a null file or negative slot is caught before fseek sees it. Records lie
  // back to back, so slot 3 starts at 3 * kSize, and a partial record counts as a failure. The
  // seek here and in putLog also meets the C rule that an update stream be repositioned between
  // writing and reading.
  if (!s.logFile || slot < 0 ||
      std::fseek(s.logFile, long(slot) * long(logDisk::kSize), SEEK_SET) != 0 ||
      std::fread(image, 1, sizeof image, s.logFile) != sizeof image)
    core::systemCrash("library", kReadFailLine, "getLog-read fail EOF detected!");
  buf = decodeLogRecord(image);
  // Recognised by address: only a read into the shared curUser buffer moves curUserSlot, so
  // lookups into other buffers cannot redirect a later saveCurUser.
  if (&buf == &s.curUser) s.curUserSlot = slot;
}

void putLog(const LogRecord& buf, int slot) {
  State& s = state();
  uint8_t image[logDisk::kSize];
  encodeLogRecord(buf, image);
  // The flush belongs to the test because fwrite may only fill the buffer; a full disk might
  // otherwise go unnoticed until a later call.
  if (!s.logFile || slot < 0 ||
      std::fseek(s.logFile, long(slot) * long(logDisk::kSize), SEEK_SET) != 0 ||
      std::fwrite(image, 1, sizeof image, s.logFile) != sizeof image ||
      std::fflush(s.logFile) != 0)
    core::systemCrash("library", kWriteFailLine, "putLog-write fail");
}

// The call variables must go into curUser before the write, or settings changed during the call
// would be missing from LOG.DAT.
void saveCurUser() {
  varsToLog();
  putLog(state().curUser, state().curUserSlot);
}

void varsToLog() {
  const CallVars& v = callVars();
  LogRecord& u = state().curUser;
  u.width = v.termWidth;
  u.nulls = v.termNulls;
  u.upperOnly = v.termUpper;
  u.linefeeds = v.termLinefeeds;
  u.tabs = v.termTabs;
  u.expert = v.userExpert;
  u.aide = v.userAide;
  u.lastOld = v.userLastOld;
  u.problemUser = v.userProblem;
  u.unlisted = v.userUnlisted;
  u.sysop = v.userSysop;
  u.roomDescriptions = v.userRoomDesc;
  u.ibmGraphics = v.termIBM;
  u.charset = v.charsetChoice;
  // Only two terminal types survive a save: a record holding any other text loads with termAnsi
  // false and is written back as "TTY".
  u.termType = v.termAnsi ? "ANSI-BBS" : "TTY";
}

void logToVars() {
  CallVars& v = callVars();
  const LogRecord& u = state().curUser;
  v.termWidth = u.width;
  v.termNulls = u.nulls;
  v.termUpper = u.upperOnly;
  v.termLinefeeds = u.linefeeds;
  v.termTabs = u.tabs;
  v.userExpert = u.expert;
  v.userAide = u.aide;
  v.userLastOld = u.lastOld;
  v.userProblem = u.problemUser;
  v.userUnlisted = u.unlisted;
  v.userSysop = u.sysop;
  v.userRoomDesc = u.roomDescriptions;
  v.termIBM = u.ibmGraphics;
  v.charsetChoice = terminal::charsetChoiceOf(u.charset);
  v.termAnsi = sameIgnoringCase(u.termType, "ANSI-BBS");
}

int logTabSize() {
  size_t n = state().logTab.size();
  int max = core::cfg().maxLogTab;
  // With 200 entries, a maxLogTab of 150 gives 150, while 0 or 300 gives 200; indexes below the
  // result are therefore always inside the vector.
  if (max > 0 && size_t(max) < n) n = size_t(max);
  return int(n);
}

LogTabEntry tabEntryFor(const LogRecord& rec, int slot) {
  LogTabEntry e;
  if (rec.inUse) {
    e.passwordHash = storedPasswordHash(rec.password);
    e.initialsHash = messages::nameHash(rec.initials);
    e.nameHash = messages::nameHash(rec.name);
  }
  e.slot = uint16_t(slot);
  e.callNumber = rec.callNumber;
  e.permanent = rec.permanent ? 1 : 0;
  return e;
}

// Reads candidates into a local record, so curUser and otherUser keep their contents.
int findUser(std::string_view name) {
  if (name.empty()) return -1;
  uint16_t h = messages::nameHash(name);
  LogRecord scratch;
  const int n = logTabSize();
  for (int i = 0; i < n; ++i) {
    const LogTabEntry& e = state().logTab[size_t(i)];
    if (e.nameHash != h) continue;
    getLog(scratch, e.slot);
    if (sameIgnoringCase(scratch.name, name)) return i;
  }
  return -1;
}

int findUserRecord(std::string_view name, LogRecord& buf) {
  int i = findUser(name);
  if (i < 0) return -1;
  int slot = state().logTab[size_t(i)].slot;
  // findUser returns only an index, so the record is read a second time; buf stays untouched when
  // the name is not found.
  getLog(buf, slot);
  return slot;
}

int findByPassword(std::string_view initials, std::string_view password, int skipSlot) {
  int hashes = 0;
  return searchByPassword(initials, password, skipSlot, hashes);
}

std::vector<int> slotsWithInitials(std::string_view initials) {
  std::vector<int> out;
  if (initials.empty()) return out;
  const uint16_t ih = messages::nameHash(initials);
  LogRecord scratch;
  const int n = logTabSize();
  for (int i = 0; i < n; ++i) {
    const LogTabEntry& e = state().logTab[size_t(i)];
    if (e.passwordHash == 0 || e.initialsHash != ih) continue;
    getLog(scratch, e.slot);
    if (scratch.inUse && sameIgnoringCase(scratch.initials, initials)) out.push_back(e.slot);
  }
  return out;
}

// May overwrite otherUser through findByPassword, so an edit in progress there has to be kept
// elsewhere. Passing selfSlot stops the account's own present password from counting as taken.
bool poorPassword(std::string_view initials, std::string_view password, int selfSlot) {
  return password.size() < 2 || findByPassword(initials, password, selfSlot) >= 0;
}

// Changes only the record in memory: the caller still has to write it with putLog and renew
// passwordHash in its logTab entry, as checkLogin does.
void setPassword(LogRecord& rec, std::string_view clear) { rec.password = hashPassword(clear); }

int checkLogin(std::string_view initials, std::string_view password) {
  if (password.size() < 2) return -1;
  int hashes = 0;
  int i = searchByPassword(initials, password, -1, hashes);
  if (i < 0) {
    // Unknown initials would otherwise answer at once and tell a caller
    // which initials exist.
    if (hashes == 0) burnPasswordHash(password);
    return -1;
  }
  State& s = state();
  LogTabEntry& e = s.logTab[size_t(i)];
  // Copied from otherUser without another read, so getLog does not set curUserSlot and it is set
  // by hand below.
  s.curUser = s.otherUser;
  s.curUserTabIdx = i;
  s.curUserSlot = e.slot;
  if (!isHashedPassword(s.curUser.password)) {
    // A record from an old installation still holds the password as typed:
    // it is replaced by the hash on this first login.
    setPassword(s.curUser, password);
    putLog(s.curUser, s.curUserSlot);
    // The table value is derived from the stored text, so it must be renewed whenever that text
    // changes.
    e.passwordHash = storedPasswordHash(s.curUser.password);
    s.otherUser.password = s.curUser.password;
  }
  return i;
}

void moveToFront(int i) {
  State& s = state();
  if (i < 0 || i >= logTabSize())
    core::systemCrash("library", __LINE__, "moveToFront: no such log table entry");
  int slot = s.logTab[size_t(i)].slot;
  // With i = 3, entries 0..2 move to 1..3 and overwrite the old entry 3, which is why its slot was
  // saved first. Moving from the back keeps the overlapping ranges intact; with i = 0 nothing
  // moves.
  std::move_backward(s.logTab.begin(), s.logTab.begin() + i, s.logTab.begin() + i + 1);
  // Built from curUser, not from the old entry, so curUser must already hold the record of entry
  // i.
  s.logTab[0] = tabEntryFor(s.curUser, slot);
  s.curUserTabIdx = 0;
  s.callersSince = i;
}

}  // namespace users
