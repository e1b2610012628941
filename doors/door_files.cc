// Writing the door interface files before a child program and taking them
// in after it: userdato.apl, the drop file and output.apl out; readme.apl,
// userdati.apl, input.apl and message.apl with msginfo.apl back.
#include "doors/door_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "terminal/idle.h"
#include "base/le.h"
#include "base/system.h"
#include "base/text.h"
#include "rooms/help_files.h"
#include "messaging/entry.h"
#include "messages/msg_file.h"
#include "rooms/halls.h"
#include "rooms/room_record.h"
#include "terminal/carrier.h"
#include "terminal/modem.h"
#include "terminal/output.h"
#include "users/call_vars.h"
#include "login/login.h"
#include "users/state.h"

namespace doors {

namespace {

State gState;

constexpr const char* kUserOut = "userdato.apl";
constexpr const char* kUserIn = "userdati.apl";
constexpr const char* kOutput = "output.apl";
constexpr const char* kInput = "input.apl";
constexpr const char* kMessage = "message.apl";
constexpr const char* kMsgInfo = "msginfo.apl";
constexpr const char* kReadme = "readme.apl";
constexpr size_t kMsgInfoSize = 72;
// The longest input.apl line taken, its line feed included.
constexpr size_t kInputLine = 197;

// The door files are handled in the application directory, and the
// directory current before is made current again afterwards. When the
// application directory cannot be entered nothing is written, read or
// removed: the names are plain and would hit files of another directory.
class AppDir {
 public:
  AppDir() {
    char buf[PATH_MAX];
    if (::getcwd(buf, sizeof buf)) saved_ = buf;
    entered_ = ::chdir(core::resolvePath(core::cfg().application).c_str()) == 0;
  }
  ~AppDir() {
    if (!saved_.empty() && ::chdir(saved_.c_str()) != 0) {
      // The directory we came from went away meanwhile; the next changeDir
      // of the caller reports it.
    }
  }
  bool entered() const { return entered_; }

 private:
  std::string saved_;
  bool entered_ = false;
};

std::string portDropName(uint8_t port) {
  char name[24];
  std::snprintf(name, sizeof name, "DORINFO%d.DEF", int(port));
  return name;
}

// Every drop file a door program may have left, whatever its port digit.
void removeDropFiles() {
  DIR* d = ::opendir(".");
  if (!d) return;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d))
    if (core::wildMatch(e->d_name, "dorinfo?.def")) names.push_back(e->d_name);
  ::closedir(d);
  for (const std::string& n : names) std::remove(n.c_str());
}

void fillDoorUser() {
  DoorUserRecord& du = gState.doorUser;
  const users::LogRecord& u = users::state().curUser;
  const users::CallVars& v = users::callVars();
  const core::ConfigRecord& c = core::cfg();
  du.name = u.name;
  du.surname = u.surname;
  du.nodeName = c.nodeName;
  du.roomName = rooms::state().roomBuf.name;
  du.tempPath = c.tempPath;
  du.appPath = c.application;
  du.balance = u.balance;
  du.group1 = u.groupGen[1] == halls::state().groups[1].gen;
  du.sysop = v.userSysop;
  du.aide = v.userAide;
  du.problem = v.userProblem;
  du.expert = u.expert;
  du.width = u.width;
  du.nulls = u.nulls;
  du.linefeeds = u.linefeeds;
  du.chatOff = c.chatOff;
  du.bellOff = c.bellsOff;
  du.attr = c.attr;
  du.wattr = c.wattr;
  du.cattr = c.cattr;
  du.port = terminal::carrier::state().onConsole ? 0 : uint8_t(c.mdata);
  du.baudIndex = terminal::modem::state().baudIndex;
  du.accounting = users::accountingApplies();
  du.ansi = v.termAnsi;
}

bool readExactly(const std::string& name, uint8_t* buf, size_t n) {
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (!f) return false;
  size_t got = std::fread(buf, 1, n, f);
  std::fclose(f);
  return got == n;
}

// One line of input.apl: its code byte and its value (the text up to the
// line end, a carriage return before the line feed dropped). The part of
// an overlong line beyond what is taken is skipped. False at the end.
bool readApLine(std::FILE* f, int& code, std::string& value) {
  code = std::fgetc(f);
  if (code == EOF) return false;
  value.clear();
  if (code == '\n') return true;   // an empty line is a line of its own
  int c;
  while ((c = std::fgetc(f)) != EOF && c != '\n')
    if (value.size() < kInputLine - 2) value += char(c);
  if (!value.empty() && value.back() == '\r') value.pop_back();
  return true;
}

void storeDoorMessage() {
  if (!messages::appendMessage()) return;
  messages::registerMessage();
}

size_t messageLimit() { return size_t(messages::maxText() - 1); }

}  // namespace

State& state() { return gState; }
void resetState() { gState = State{}; }

std::string findDoorFile(const std::string& name) { return core::dosFindName(name); }

void removeDoorFile(const std::string& name) {
  std::string found = findDoorFile(name);
  if (!found.empty()) std::remove(found.c_str());
}

std::FILE* createDoorFile(const std::string& name) {
  // A fresh file of ours every time: whatever lay under the name (a file of
  // another owner or mode, a link a program left) is not written through.
  if (::unlink(name.c_str()) != 0 && errno != ENOENT) return nullptr;
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  if (::fchmod(fd, 0600) != 0) {
    ::close(fd);
    return nullptr;
  }
  std::FILE* f = ::fdopen(fd, "wb");
  if (!f) ::close(fd);
  return f;
}

void writeNameLines(std::FILE* stream, const std::string& name) {
  if (name.empty()) {
    std::fputs(";\r\n;\r\n", stream);
    return;
  }
  size_t blank = name.find(' ');
  if (blank == std::string::npos) {
    std::fprintf(stream, "%s\r\n;\r\n", name.c_str());
    return;
  }
  std::string first = name.substr(0, blank);
  size_t rest = name.find_first_not_of(' ', blank);
  std::string last = rest == std::string::npos ? "" : name.substr(rest);
  for (char& ch : last)
    if (ch == ' ') ch = '_';
  std::fprintf(stream, "%s\r\n%s\r\n", first.c_str(), last.c_str());
}

int writeDropFile(const std::string& fileName, const DoorUserRecord& du, const std::string& sysopName,
                  const std::string& city, const std::string& stateName) {
  std::FILE* f = createDoorFile(fileName);
  if (!f) return 1;
  std::fprintf(f, "%s\r\n", du.nodeName.c_str());
  writeNameLines(f, sysopName);
  std::fprintf(f, "COM%d\r\n", int(du.port));
  // The speed of index 0 (300) is written as 0: door programs of the time
  // read the line that way.
  if (du.baudIndex >= 1 && du.baudIndex < terminal::kRateCount)
    std::fprintf(f, "%u BAUD,N,8,1\r\n", unsigned(terminal::kRates[du.baudIndex]));
  else
    std::fprintf(f, "0 BAUD,N,8,1\r\n");
  std::fprintf(f, "0\r\n");
  writeNameLines(f, du.name);
  std::fprintf(f, "%s, %s\r\n", city.c_str(), stateName.c_str());
  std::fprintf(f, "%d\r\n", int(du.ansi));
  std::fprintf(f, "%d\r\n", du.sysop ? 30 : du.aide ? 20 : 10);
  if (du.accounting)
    std::fprintf(f, "%ld\r\n", long(du.balance));
  else
    std::fprintf(f, "999\r\n");
  std::fclose(f);
  return 0;
}

void writeOutputFile() {
  std::FILE* f = createDoorFile(kOutput);
  if (!f) {
    terminal::userPrintf("Can't make output.apl");
    return;
  }
  for (const ApEntry& e : apTable()) {
    std::string line = apLine(e);
    if (!line.empty()) std::fwrite(line.data(), 1, line.size(), f);
  }
  std::fprintf(f, "%c\n", 255);
  std::fclose(f);
}

void writeDoorFiles() {
  AppDir dir;
  if (!dir.entered()) return;
  removeDoorFile(kUserIn);
  removeDoorFile(kUserOut);
  removeDropFiles();
  if (gState.doorMessages == 1) removeDoorFile(kMessage);
  removeDoorFile(kReadme);
  fillDoorUser();
  std::FILE* f = createDoorFile(kUserOut);
  if (!f) {
    terminal::userPrintf("Can't make userdato.apl");
    return;
  }
  uint8_t image[doorDisk::kSize];
  encodeDoorUser(gState.doorUser, image);
  std::fwrite(image, 1, sizeof image, f);
  std::fclose(f);
  writeDropFile(portDropName(gState.doorUser.port), gState.doorUser, core::cfg().sysop, "Anytown", "USA");
  writeOutputFile();
}

void readUserFile() {
  uint8_t image[doorDisk::kSize];
  // A short file is taken as no file: nothing of it reaches the call.
  if (!readExactly(findDoorFile(kUserIn), image, sizeof image)) return;
  DoorUserRecord& du = gState.doorUser;
  du = decodeDoorUser(image);
  users::LogRecord& u = users::state().curUser;
  core::ConfigRecord& c = core::cfg();
  u.surname = du.surname;
  u.expert = du.expert & 1;
  u.balance = du.balance;
  c.chatOff = du.chatOff & 1;
  c.bellsOff = du.bellOff & 1;
  uint8_t gen = halls::state().groups[1].gen;
  u.groupGen[1] = du.group1 ? gen : uint8_t(gen - 1);
  users::callVars().userProblem = du.problem != 0;
}

void readInputFile() {
  messages::MessageRecord& m = messages::state().curMsg;
  const bool doorMessage = gState.doorMessages == 1;
  if (doorMessage) {
    // The room current before any room change the file asks for.
    messages::clearMessage(m);
    m.text.clear();
    m.author = core::cfg().nodeName;
    m.room = uint8_t(rooms::state().curRoomNo);
  }
  if (std::FILE* f = std::fopen(findDoorFile(kInput).c_str(), "rb")) {
    int code;
    std::string value;
    while (readApLine(f, code, value)) {
      bool handled = false;
      for (const ApEntry& e : apTable()) {
        if (e.letter != code || !e.settable) continue;
        setApValue(e, value);
        handled = true;
      }
      if (!handled && doorMessage) setMessageCode(code, value);
      if (code == 0xFF) break;
    }
    std::fclose(f);
  }
  core::idleEvent(core::IDLE_ACTIVITY);
  if (!doorMessage) return;
  std::string name = findDoorFile(kMessage);
  if (std::FILE* f = name.empty() ? nullptr : std::fopen(name.c_str(), "rb")) {
    m.text = readMessageText(f, messageLimit());
    std::fclose(f);
    // The door gave the message its fields: it is stored even when blank.
    storeDoorMessage();
  }
  if (!name.empty()) std::remove(name.c_str());
}

std::string readMessageText(std::FILE* f, size_t limit) {
  std::string text;
  int c;
  while (text.size() < limit && (c = std::fgetc(f)) != EOF && c != 0) {
    if (c == '\r' || c == 0xFF) continue;
    text += char(c);
  }
  return text;
}

int postDoorMessage() {
  int room = rooms::state().curRoomNo;
  bool haveInfo = false;
  std::string author;
  std::string info = findDoorFile(kMsgInfo);
  if (!info.empty()) {
    uint8_t b[kMsgInfoSize];
    if (!readExactly(info, b, sizeof b)) return -1;
    std::string roomName = le::getText(b, 31);
    author = le::getText(b + 31, kMsgInfoSize - 31).substr(0, 30);
    room = rooms::lookupRoom(roomName);
    if (room < 0) {
      terminal::consolePrintf(" AP: No room \"%s\"! \n", roomName.c_str());
      return -1;
    }
    haveInfo = true;
  }
  std::string name = findDoorFile(kMessage);
  std::FILE* f = name.empty() ? nullptr : std::fopen(name.c_str(), "rb");
  if (!f) return -1;
  messages::MessageRecord& m = messages::state().curMsg;
  messages::clearMessage(m);
  m.text = readMessageText(f, messageLimit());
  std::fclose(f);
  m.author = haveInfo && !author.empty() ? author : core::cfg().nodeName;
  m.room = uint8_t(room);
  if (messages::hasPrintable(m.text)) storeDoorMessage();
  return 1;
}

void readDoorFiles(bool remove) {
  {
    AppDir dir;
    if (dir.entered()) {
      std::string readme = findDoorFile(kReadme);
      if (!readme.empty()) {
        files::typeTextFile(readme);
        terminal::newLine();
      }
      if (!findDoorFile(kUserIn).empty()) readUserFile();
      if (!findDoorFile(kInput).empty()) readInputFile();
      if (gState.doorMessages == 1 && !findDoorFile(kMessage).empty()) postDoorMessage();
      if (remove) {
        for (const char* n : {kUserIn, kUserOut, kOutput, kInput}) removeDoorFile(n);
      }
      if (gState.doorMessages == 1) {
        removeDoorFile(kMessage);
        removeDoorFile(kMsgInfo);
      }
      removeDoorFile(kReadme);
      if (remove) removeDoorFile(portDropName(gState.doorUser.port));
    }
  }
  gState.doorMessages = 1;
}

}  // namespace doors
