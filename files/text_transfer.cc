// The plain-text transfers of a directory room: a file shown to the caller
// as it stands (ANSI sequences and all), and a file taken in as the caller
// types it or sends it as ASCII, ended by Ctrl-Z.
#include <cstdio>

#include "base/syslog.h"
#include "base/system.h"
#include "rooms/dir_scan.h"
#include "files/directory.h"
#include "files/file_info.h"
#include "rooms/help_files.h"
#include "files/transfer.h"
#include "messaging/entry.h"
#include "messaging/maintenance.h"
#include "messages/msg_file.h"
#include "rooms/room_record.h"
#include "terminal/carrier.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "users/call_vars.h"
#include "users/state.h"

namespace files {

namespace {

using terminal::newLine;
using terminal::userPrintf;

constexpr int kCtrlZ = 26;

const rooms::RoomRecord& room() { return rooms::state().roomBuf; }
const std::string& userName() { return users::state().curUser.name; }
void backHome() { core::changeDir(core::cfg().homePath); }

// getChar gave 0 because the call is ending or the console wants the
// board, not because it dropped a key.
bool inputEnded() {
  const terminal::carrier::State& c = terminal::carrier::state();
  const terminal::input::State& in = terminal::input::state();
  return !terminal::callGoesOn() || c.justLostCarrier || c.newCarrier || core::state().exitRequest != 0 ||
         in.sysopFnRequest || in.chatRequest || in.eventRequest;
}

}  // namespace

void textDownloadCommand() {
  newLine();
  std::string name = terminal::askCleanString("filename", 20, true);
  if (!name.empty()) textDownload(name);
}

void textDownload(const std::string& name) {
  terminal::output::state().outputState = terminal::OUT_NORMAL;
  if (validFilename(name, 0) != 1) {
    userPrintf("\n No file %s", name.c_str());
    return;
  }
  if (core::changeDir(room().dirPathResolved()) != 1) return;
  if (hasWildcards(name)) {
    std::vector<FileDirEntry> found = scanFileDir(name, false);
    if (found.empty()) userPrintf("\n No file %s", name.c_str());
    for (const FileDirEntry& e : found)
      if (typeRawFile(e.name) == -1) break;
  } else {
    std::string real = findTypedFile(name);
    // A missing file is told by the display itself.
    typeRawFile(real.empty() ? name : real);
  }
  core::logLine(core::textf("Text download of file %s in room %s]",
      name.c_str(), room().name.c_str()), core::TRAP_DOWNLOAD);
  newLine();
  backHome();
}

void textUploadCommand() {
  newLine();
  std::string name = terminal::askCleanString("filename", 20, true);
  if (name.empty() || checkNewFile(name) != 1) return;
  std::string comments = terminal::askStringQuery("comments", 64, false, true, "");
  textUpload(name);
  if (core::changeDir(room().dirPathResolved()) != 1) return;
  std::string real = findTypedFile(name);
  if (!real.empty()) {
    setFileInfo(room().dirPathResolved(), real, userName(), comments);
    messages::state().curMsg.text = comments.empty()
                                        ? core::textf(" %s uploaded by %s", real.c_str(), userName().c_str())
                                        : core::textf(" %s uploaded by %s\n Comments: %s",
                                            real.c_str(), userName().c_str(), comments.c_str());
    messages::roomNote();
  }
  backHome();
}

void textUpload(const std::string& name) {
  if (!users::callVars().userExpert) showBlurb("textup", BLURB_TEXTUP, false, KIND_BLURB);
  if (core::changeDir(room().dirPathResolved()) != 1) return;
  newLine();
  // Never over a file that appeared since the name was checked.
  std::FILE* f = std::fopen(name.c_str(), "wx");
  if (f == nullptr) {
    userPrintf("\n Can't create %s!\n", name.c_str());
    backHome();
    return;
  }
  bool failed = false;
  for (;;) {
    // getChar echoes the key itself and turns a return into a line end; it
    // gives 0 for a key it ignores (a line feed) as well as for the end of
    // the call, and only the second ends the text.
    const int c = terminal::getChar();
    if (c == 0) {
      if (inputEnded()) break;
      continue;
    }
    if (c == kCtrlZ) break;
    if (terminal::output::state().outputState == terminal::OUT_STOP) break;
    failed = failed || std::fputc(c, f) == EOF;
  }
  failed = std::fclose(f) != 0 || failed;
  if (failed) userPrintf("\n Can't write %s!\n", name.c_str());
  if (messages::entry::state().groupMode && !findTypedFile(name).empty()) hideUpload(name);
  core::logLine(core::textf("Text upload of file %s in room %s]",
      name.c_str(), room().name.c_str()), core::TRAP_UPLOAD);
  backHome();
}

}  // namespace files
