// The protocol transfers: the Download and Upload commands, the choice of a
// protocol by its letter, the file-name dialogue, the command line built
// from the protocol's template, the run, the charge, the log line, the
// registration of an upload and the hang-up after a transfer.
#include "files/transfer.h"

#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <string_view>

#include "login/accounting.h"
#include "base/external_file.h"
#include "base/syslog.h"
#include "base/system.h"
#include "base/text.h"
#include "rooms/dir_scan.h"
#include "files/directory.h"
#include "files/file_info.h"
#include "rooms/help_files.h"
#include "files/upload_staging.h"
#include "messaging/entry.h"
#include "messaging/maintenance.h"
#include "messages/msg_file.h"
#include "base/clock.h"
#include "admin/admin_menus.h"
#include "rooms/room_record.h"
#include "terminal/carrier.h"
#include "terminal/clock_seam.h"
#include "terminal/input.h"
#include "terminal/line.h"
#include "terminal/line_timing.h"
#include "terminal/modem.h"
#include "terminal/output.h"
#include "terminal/run_program.h"
#include "users/call_vars.h"
#include "login/login.h"
#include "users/state.h"

namespace files {

namespace transfer {
namespace {
State gState;
}  // namespace
State& state() { return gState; }
void resetState() { gState = State{}; }
}  // namespace transfer

namespace {

using terminal::colourPrintf;
using terminal::newLine;
using terminal::userPrintf;

constexpr int kEsc = 27;

const rooms::RoomRecord& room() { return rooms::state().roomBuf; }
const std::string& userName() { return users::state().curUser.name; }
bool isExpert() { return users::callVars().userExpert; }
bool onConsole() { return terminal::carrier::state().onConsole; }
bool enterRoomDir() { return core::changeDir(room().dirPathResolved()) == 1; }
void backHome() { core::changeDir(core::cfg().homePath); }

time_t now() {
  const transfer::State& s = transfer::state();
  return s.now ? s.now() : platform::timeOfDay();
}

void pauseMs(int ms) {
  const transfer::State& s = transfer::state();
  if (s.pause) s.pause(ms);
  else terminal::lineSleep(ms);
}

bool callerOnLine() {
  const terminal::carrier::State& c = terminal::carrier::state();
  return c.haveCarrier && !c.onConsole;
}

// lrzsz drops what arrives while it starts, and a caller's program that is
// already talking would have its first packets eaten: the board waits until
// the line has been silent for a moment (what arrives meanwhile was meant
// for no one), then starts the program, whose protocol repeats itself.
// The silence is timed on the line's clock, the one its pauses move.
void waitLineQuiet(int quietMs, int quietMaxMs) {
  if (!callerOnLine() || quietMs <= 0) return;
  const int64_t start = terminal::lineNowMs();
  int64_t last = start;
  for (;;) {
    while (!terminal::rxEmpty()) {
      terminal::portGetByte();
      last = terminal::lineNowMs();
    }
    const int64_t t = terminal::lineNowMs();
    if (t - last >= quietMs || t - start >= quietMaxMs) return;
    if (!terminal::carrierDetect()) return;
    int fd = terminal::linePollFd();
    if (fd >= 0) {
      pollfd p{fd, POLLIN, 0};
      ::poll(&p, 1, 50);
    } else {
      pauseMs(50);
    }
  }
}

// A name found in the directory may begin with '-', which no name a caller
// types can: it must still reach the program as a file, not an option.
std::string asFileArgument(const std::string& name) {
  return !name.empty() && name.front() == '-' ? "./" + name : name;
}

void runProtocol(const std::string& command) {
  transfer::State& s = transfer::state();
  s.lastCommand = command;
  // With debugMode the runner shows the line on the console.
  waitLineQuiet(s.quietMs, s.quietMaxMs);
  if (s.run) s.run(command);
  else terminal::runTransferProgram(command);
  // The caller's program may still send the last bytes of its protocol
  // (the closing handshake that the board's program no longer waited for):
  // they are not keys for the prompt.
  waitLineQuiet(s.afterQuietMs, s.afterQuietMaxMs);
}

bool runTemplate(const std::string& dir, const std::vector<std::string>& names, int protocol, bool send) {
  if (core::changeDir(dir) != 1) return false;
  const core::Protocol* p = core::protocolAt(protocol);
  if (p == nullptr) return false;
  runProtocol(buildCommandLine(send ? p->send : p->receive, names));
  return true;
}

// Reads (or takes) the protocol letter and makes the checks every dialogue
// makes; the protocol's number, or 0 when the dialogue ends.
int chooseProtocol(int letter, char menuLetter) {
  int key = letter != 0 ? letter : terminal::getChar();
  if (key == 0) return 0;
  key = std::tolower(key);
  int n = core::protocolNumber(key);
  if (n == 0) {
    if (key == '?') {
      protocolMenu(menuLetter);
    } else {
      userPrintf(" ?");
      if (!isExpert()) protocolMenu(menuLetter);
    }
    return 0;
  }
  const core::Protocol* p = core::protocolAt(n);
  if (p->netConsole != 0 && !onConsole()) {
    newLine();
    userPrintf(menuLetter == 'D' ? "\b%s is console or network only.\n" : "\b%s is console or network only.",
               p->name.c_str());
    return 0;
  }
  userPrintf("\b%s", p->name.c_str());
  newLine();
  return n;
}

// A logout with the hang-up, unless the caller stops the countdown.
void hangUpAfterTransfer() {
  if (countdown("logoff", 10) == 0) users::terminate(true, 1);
}

// The words of a batch answer, as the splitter reads them.
std::vector<std::string> answerWords(const std::string& answer) {
  std::string buf = answer;
  buf.append(2, '\0');
  char* args[core::kMaxArgs];
  int n = core::splitArgs(args, buf.data());
  return std::vector<std::string>(args, args + n);
}

// The files a batch answer names, in the room's directory (current). Empty
// after a message when a word names nothing, or something invalid.
std::vector<std::string> batchFiles(const std::string& answer, int block) {
  std::vector<std::string> files;
  for (const std::string& word : answerWords(answer)) {
    int valid = 0, invalid = 0;
    std::vector<std::string> found;
    if (hasWildcards(word)) {
      for (const FileDirEntry& e : scanFileDir(word, false)) {
        if (validFilename(word, 0) == 1) {
          ++valid;
          found.push_back(e.name);
        } else {
          ++invalid;
        }
      }
    } else {
      std::string real = findTypedFile(word);
      if (!real.empty()) {
        ++valid;
        found.push_back(real);
        userPrintf("%s: ", word.c_str());
        showFileSize(real, block);
      }
    }
    if (valid == 0) {
      userPrintf("\n No file %s.", word.c_str());
      return {};
    }
    if (invalid != 0) {
      userPrintf("\n Invalid file in %s.", word.c_str());
      return {};
    }
    files.insert(files.end(), found.begin(), found.end());
  }
  return files;
}

// The one file a single-file answer names (room's directory current), or
// empty after its message.
std::string singleFile(const std::string& answer, int block) {
  if (validFilename(answer, 0) != 1) {
    userPrintf("\n Invalid file %s.", answer.c_str());
    return {};
  }
  if (hasWildcards(answer)) {
    userPrintf("\n Not a batch protocol.");
    return {};
  }
  std::string real = findTypedFile(answer);
  if (real.empty()) {
    userPrintf("\n No file %s.", answer.c_str());
    return {};
  }
  showFileSize(real, block);
  return real;
}

bool uploadIsHidden() { return messages::entry::state().groupMode; }

void postRoomNote(const std::string& text) {
  messages::state().curMsg.text = text;
  messages::roomNote();
}

}  // namespace

std::string fileListArgument(const std::vector<std::string>& names, bool shell) {
  std::string out;
  for (const std::string& name : names) {
    if (!out.empty()) out += ' ';
    std::string arg = asFileArgument(name);
    out += shell ? core::shellQuote(arg) : core::argQuote(arg);
  }
  return out;
}

std::string buildCommandLine(const std::string& tmpl, const std::vector<std::string>& names) {
  const bool shell = terminal::parseCommandLine(tmpl).opts.shell;
  auto quote = [shell](const std::string& v) { return shell ? core::shellQuote(v) : core::argQuote(v); };
  const std::string files = fileListArgument(names, shell);
  const std::string port = std::to_string(core::cfg().mdata);
  const std::string speed = std::to_string(terminal::rateOf(terminal::modem::state().baudIndex));
  const std::string app = quote(core::cfg().application);
  const std::string name = quote(userName());
  // The line is as long as its names make it: cutting it would hand the
  // program half a file name.
  return core::expandTemplate(tmpl.c_str(), "fpsan",
                              {files.c_str(), port.c_str(), speed.c_str(), app.c_str(), name.c_str()});
}

void protocolMenu(char menuLetter) {
  newLine();
  newLine();
  const std::string& keys = core::external::state().protocolKeys;
  for (size_t i = 0; i < keys.size(); ++i) {
    const core::Protocol* p = core::protocolAt(int(i) + 1);
    if (p == nullptr || p->name.empty()) continue;
    if (p->netConsole != 0 && !onConsole()) continue;
    userPrintf(" .%c%c>%s\n", menuLetter, p->name[0], p->name.c_str() + 1);
  }
  userPrintf(" .%c?> -- this list\n", menuLetter);
  newLine();
}

bool runSendCommand(const std::string& dir, const std::vector<std::string>& names, int protocol) {
  return runTemplate(dir, names, protocol, true);
}

bool runReceiveCommand(const std::string& dir, const std::vector<std::string>& names, int protocol) {
  return runTemplate(dir, names, protocol, false);
}

int countdown(const char* label, long seconds) {
  // The keys are read here: the output layer must not take ESC for itself.
  uint8_t& outputState = terminal::output::state().outputState;
  const uint8_t saved = outputState;
  outputState = terminal::OUT_NOSTOP;
  struct Restore {
    uint8_t& state;
    uint8_t value;
    ~Restore() { state = value; }
  } restore{outputState, saved};
  userPrintf("\n\nCountdown to %s, ESC to abort.\n\n%ld\a", label, seconds);
  const int32_t end = terminal::clockSeconds() + int32_t(seconds);
  long shown = seconds;
  for (;;) {
    const long left = long(end - terminal::clockSeconds());
    if (left <= 0) break;
    if (left < shown) {
      shown = left;
      userPrintf(" . %ld", left);
    }
    if (terminal::keyWaiting()) {
      if (terminal::getChar() == kEsc) {
        userPrintf(" Aborted!\n");
        return 1;
      }
    } else if (!terminal::callGoesOn()) {
      break;   // nobody left to wait for
    } else {
      pauseMs(100);
    }
  }
  userPrintf("\n\n%s!\a\n\n", label);
  return 0;
}

void downloadCommand() {
  userPrintf("\bDownload ");
  const uint16_t flags = room().flags;
  if (!users::loggedIn() && !core::cfg().readOk) {
    userPrintf("\n --Must log in to download.\n ");
    return;
  }
  if ((flags & rooms::roomFlag::kGroupOnly) && (flags & rooms::roomFlag::kUploadOnly) &&
      !rooms::groupAccess(rooms::state().curRoomNo, rooms::GroupGens(users::state().curUser.groupGen))) {
    userPrintf("\n --Room is upload only.\n ");
    return;
  }
  if (!(flags & rooms::roomFlag::kDirectory)) {
    userPrintf(isExpert() ? "? " : "\n Not a directory room.");
    return;
  }
  downloadFile(0);
}

void uploadCommand() {
  userPrintf("\bUpload ");
  const uint16_t flags = room().flags;
  if ((flags & rooms::roomFlag::kGroupOnly) && (flags & rooms::roomFlag::kDownloadOnly) &&
      !rooms::groupAccess(rooms::state().curRoomNo, rooms::GroupGens(users::state().curUser.groupGen))) {
    userPrintf("\n\n  --Room is download only.\n ");
    return;
  }
  if (!users::loggedIn() && !core::cfg().enterOk) {
    userPrintf("\n\n  --Must log in to upload.\n ");
    return;
  }
  if (!(flags & rooms::roomFlag::kDirectory)) {
    userPrintf(isExpert() ? "? " : "\n Not a directory room.");
    return;
  }
  uploadFile(0);
}

void downloadFile(int letter) {
  const int n = chooseProtocol(letter, 'D');
  if (n == 0) return;
  const core::Protocol& p = *core::protocolAt(n);
  const bool batch = p.batch != 0;
  if (!enterRoomDir()) return;

  std::string answer = terminal::askCleanString("filename", batch ? 80 : 20, true);
  std::vector<std::string> names;
  if (!answer.empty()) {
    if (batch) names = batchFiles(answer, p.block);
    else if (std::string real = singleFile(answer, p.block); !real.empty()) names.push_back(real);
  }
  if (names.empty()) {
    backHome();
    return;
  }
  if (!isExpert()) showBlurb("wcdown", BLURB_WCDOWN, false, KIND_BLURB);
  if (names.size() > 1) colourPrintf('3', "\n %d files.", int(names.size()));
  const bool hangUp = terminal::askYesNo("Hang up after file transfer", 0) == 1;
  if (terminal::askYesNo("Ready for file transfer", 0) != 1) {
    backHome();
    return;
  }

  const time_t start = now();
  runSendCommand(room().dirPathResolved(), names, n);
  const time_t end = now();
  core::chargeTransfer(start, end, false);
  core::logLine(core::textf("%s download of file %s in room %s]",
      p.name.c_str(), answer.c_str(), room().name.c_str()), core::TRAP_DOWNLOAD);
  if (hangUp) hangUpAfterTransfer();
  backHome();
}

void uploadFile(int letter) {
  const int n = chooseProtocol(letter, 'U');
  if (n == 0) return;
  const core::Protocol& p = *core::protocolAt(n);
  const bool batch = p.batch != 0;

  std::string name, comments;
  bool hangUp = false;
  if (!batch) {
    name = terminal::askCleanString("filename", 20, true);
    if (name.empty() || checkNewFile(name) != 1) return;
    comments = terminal::askStringQuery("comments", 64, false, true, "");
    hangUp = terminal::askYesNo("Hang up after file transfer", 0) == 1;
  }
  if (!isExpert()) showBlurb("wcup", BLURB_WCUP, false, KIND_BLURB);
  newLine();
  if (terminal::askYesNo("Ready for file transfer", 0) != 1) {
    backHome();
    return;
  }
  // Every file already there gets its record now, so that afterwards only
  // the new ones lack one.
  fileSet(0);

  // The program writes what the sender names: it runs in a directory of
  // its own, and only the files that pass the checks of a new file's name
  // become part of the room.
  std::vector<std::string> stored;
  {
    UploadStaging staging(room().dirPathResolved());
    if (!staging.ok()) {
      const int err = errno;
      userPrintf("\n Cannot receive files in this room.");
      core::logLine(core::textf("No upload directory in room %s]: %s", room().name.c_str(), std::strerror(err)),
                    core::TRAP_ERROR);
      backHome();
      return;
    }
    const time_t start = now();
    std::vector<std::string> names;
    if (!batch) names.push_back(name);
    const bool ran = runReceiveCommand(staging.path(), names, n);
    const time_t end = now();
    core::chargeTransfer(start, end, true);
    if (ran && enterRoomDir()) stored = takeArrivals(staging, batch ? std::string() : name, p.name, room().name);
  }

  if (!batch) {
    if (!stored.empty()) {
      const std::string& real = stored.front();
      if (uploadIsHidden()) hideUpload(real);
      setFileInfo(room().dirPathResolved(), real, userName(), comments);
      core::logLine(core::textf("%s upload of file %s in room %s]",
          p.name.c_str(), real.c_str(), room().name.c_str()), core::TRAP_UPLOAD);
      postRoomNote(comments.empty() ? core::textf("%s uploaded by %s", real.c_str(), userName().c_str())
                                    : core::textf("%s uploaded by %s\n Comments: %s",
                                        real.c_str(), userName().c_str(), comments.c_str()));
    }
  } else {
    core::logLine(core::textf("%s file upload in room %s]",
        p.name.c_str(), room().name.c_str()), core::TRAP_UPLOAD);
    std::string note;
    if (fileSet(1, &note) > 0) postRoomNote(note);
  }
  if (hangUp) hangUpAfterTransfer();
  backHome();
}

void installTransferHooks() {
  rooms::menus::Hooks& menu = rooms::menus::hooks();
  menu.changeAttributes = changeAttributes;
  menu.fileSet = [] { fileSet(2); };
  menu.moveFile = moveFile;
  menu.renameFile = renameFile;
  menu.setFileInfoCommand = setFileInfoCommand;
  menu.unlinkFile = unlinkFile;
  menu.resetFileInfo = resetFileInfo;
  menu.deleteMatching = deleteMatching;
}

}  // namespace files
