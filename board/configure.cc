// The full configuration and the opening of the five data files.
//
// Each data file belongs to its module (GRP.DAT and HALL.DAT to the halls,
// LOG.DAT to the user log, MSG.DAT to the messages, ROOM.DAT to the rooms);
// this file only decides, in the order the configuration needs, which are
// created and initialised and which are rebuilt from the others.
#include "board/configure.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/config_reader.h"
#include "base/cron_table.h"
#include "base/crash.h"
#include "base/data_file.h"
#include "base/misc.h"
#include "base/system.h"
#include "board/tables.h"
#include "messages/msg_file.h"
#include "rooms/halls.h"
#include "rooms/room_record.h"
#include "users/log_build.h"
#include "users/user_log.h"

namespace core {

uint64_t msgDatSize() { return uint64_t(uint16_t(cfg().messageK)) * 1024; }

uint64_t logDatSize() { return uint64_t(users::logTabSize()) * users::logDisk::kSize; }

namespace {

// #MSGPATH is stored without a trailing separator; a sysop's "msgs/" or an
// old "msgs\" would otherwise give "msgs//MSG.DAT".
void trimMsgPath() {
  std::string& p = cfg().msgPath;
  while (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) p.pop_back();
}

// A data file that cannot be opened or created ends the start, taking the
// files created so far with it: the next start finds them missing and
// creates them again, instead of finding them half-made.
[[noreturn]] void refuse(const std::string& text) {
  abandonNewDataFiles();
  configError(text);
  std::abort();   // configError does not return
}

// Opens or creates one file through its module. A file that is there but
// cannot be used is refused with its name and the reason; one that cannot
// be created with the file's own message, after the reason.
bool opened(DataFileOpen how, const char* failure) {
  if (how == DataFileOpen::failed)
    refuse(lastDataFileCreationFailed() ? std::string(failure) : lastDataFileError());
  return how == DataFileOpen::created;
}

// LOG.DAT and MSG.DAT are opened by their modules by path; the creation and
// its console lines are the shared ones. The module then opens the file
// under the name it has until it is complete.
DataFileOpen openOrCreateByPath(const std::string& path, uint64_t size) {
  OpenedDataFile f = openOrCreateDataFile(path, size);
  if (f.file) std::fclose(f.file);
  return f.how;
}

CreatedFiles openOrCreateDataFiles() {
  // Files begun by a configuration that never finished are not this one's.
  abandonNewDataFiles();
  changeDir(cfg().homePath);
  trimMsgPath();
  CreatedFiles c;
  c.groups = opened(halls::openOrCreateGroupFile(), "Can't create group file!");
  c.halls = opened(halls::openOrCreateHallFile(), "Can't create hall file!");
  const std::string log = "LOG.DAT";
  c.log = opened(openOrCreateByPath(log, logDatSize()), "Can't create log file!");
  if (!users::openLogFile(false, dataFileInUse(log))) refuse("Can't create log file!");
  const std::string msg = msgDatPath();
  c.messages = opened(openOrCreateByPath(msg, msgDatSize()), "Can't create message file!");
  if (!messages::openMsgFile(dataFileInUse(msg))) refuse("Can't create message file!");
  c.rooms = opened(rooms::openOrCreateRoomFile(), "Can't create room file!");
  return c;
}

struct DataFile {
  std::string name;
  uint64_t size;
};

std::vector<DataFile> dataFiles() {
  return {{"GRP.DAT", halls::groupDisk::kFileSize},
          {"HALL.DAT", halls::hallDisk::kFileSize},
          {"LOG.DAT", logDatSize()},
          {msgDatPath(), msgDatSize()},
          {"ROOM.DAT", uint64_t(rooms::roomDisk::kSize) * MAXROOMS}};
}

// The reason for the first data file that is not there whole, or empty.
// A missing file gives none: its own message says so.
std::string firstDataFileProblem() {
  for (const DataFile& f : dataFiles()) {
    if (::access(f.name.c_str(), F_OK) != 0 && errno == ENOENT) continue;
    std::string problem = dataFileProblem(f.name, f.size);
    if (!problem.empty()) return problem;
  }
  return {};
}

// A short file would end the run at its first read past the end, in the
// words of that read, which do not say which file it was.
bool dataFilesWhole() { return firstDataFileProblem().empty(); }

}  // namespace

std::string msgDatPath() { return cfg().msgPath + "/MSG.DAT"; }

void closeDataFiles() {
  halls::closeGroupFile();
  halls::closeHallFile();
  rooms::closeRoomFile();
  messages::closeMsgFile();
  users::closeLogFile();
}

void openDataFiles() {
  trimMsgPath();
  if (halls::openGroupFile() && halls::openHallFile() && users::openLogFile(false) &&
      messages::openMsgFile(msgDatPath()) && rooms::openRoomFile() && dataFilesWhole())
    return;
  // A file that vanished between the configuration and now is as fatal as
  // the original's failed open; one that is there but cannot be used is
  // named with the reason.
  const std::string problem = firstDataFileProblem();
  systemCrash("misc", 101, problem.empty() ? ".DAT file missing!" : problem);
}

void configure() {
  closeDataFiles();
  readConfig(true);
  allocTables();
  readCronFile();
  changeDir(cfg().homePath);

  CreatedFiles created = openOrCreateDataFiles();
  if (created.messages) messages::zapMsgFil();
  if (created.rooms) rooms::clearRoomFile();
  if (created.log) users::clearLogFile();
  if (created.groups) halls::writeDefaultGroups();
  if (created.halls) halls::writeDefaultHalls();

  users::rebuildLogTab();
  if (created.restoreRooms()) {
    messages::buildMsgTab([](const messages::MessageRecord& m) {
      rooms::restoreRoomFromMessage(m.room, m.roomName, !m.copyOf.empty());
    });
  } else {
    messages::buildMsgTab();
  }
  rooms::buildRoomTab();
  if (created.buildHalls()) halls::buildHalls();

  closeDataFiles();
  // Only now, complete, do the files created above take their names.
  std::string failed = commitNewDataFiles();
  if (!failed.empty()) refuse(failed);
  consoleText("Configuration Complete\n");
}

}  // namespace core
