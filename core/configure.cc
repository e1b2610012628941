// The full configuration and the opening of the five data files.
//
// Each data file belongs to its module (GRP.DAT and HALL.DAT to the halls,
// LOG.DAT to the user log, MSG.DAT to the messages, ROOM.DAT to the rooms);
// this file only decides, in the order the configuration needs, which are
// created and initialised and which are rebuilt from the others.
#include "core/configure.h"

#include <cstdio>

#include "core/config_reader.h"
#include "core/cron_table.h"
#include "core/crash.h"
#include "core/data_file.h"
#include "core/misc.h"
#include "core/system.h"
#include "core/tables.h"
#include "messages/msg_file.h"
#include "rooms/halls.h"
#include "rooms/room_record.h"
#include "users/log_build.h"
#include "users/user_log.h"

namespace core {

namespace {

// #MSGPATH is stored without a trailing separator; a sysop's "msgs/" or an
// old "msgs\" would otherwise give "msgs//MSG.DAT".
void trimMsgPath() {
  std::string& p = cfg().msgPath;
  while (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) p.pop_back();
}

// Opens or creates one file through its module; a file that can be neither
// is a fatal configuration error with the file's own message.
bool opened(DataFileOpen how, const char* failure) {
  if (how == DataFileOpen::failed) configError(failure);
  return how == DataFileOpen::created;
}

// LOG.DAT and MSG.DAT are opened by their modules by path; the creation and
// its console lines are the shared ones.
DataFileOpen openOrCreateByPath(const std::string& path) {
  OpenedDataFile f = openOrCreateDataFile(path);
  if (f.file) std::fclose(f.file);
  return f.how;
}

CreatedFiles openOrCreateDataFiles() {
  changeDir(cfg().homePath);
  trimMsgPath();
  CreatedFiles c;
  c.groups = opened(halls::openOrCreateGroupFile(), "Can't create group file!");
  c.halls = opened(halls::openOrCreateHallFile(), "Can't create hall file!");
  c.log = opened(openOrCreateByPath("LOG.DAT"), "Can't create log file!");
  if (!users::openLogFile(false)) configError("Can't create log file!");
  c.messages = opened(openOrCreateByPath(msgDatPath()), "Can't create message file!");
  if (!messages::openMsgFile(msgDatPath())) configError("Can't create message file!");
  c.rooms = opened(rooms::openOrCreateRoomFile(), "Can't create room file!");
  return c;
}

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
  // A file that vanished between the configuration and now is as fatal as
  // the original's failed open.
  if (!halls::openGroupFile() || !halls::openHallFile() || !users::openLogFile(false) ||
      !messages::openMsgFile(msgDatPath()) || !rooms::openRoomFile())
    systemCrash("misc", 101, ".DAT file missing!");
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
  consoleText("Configuration Complete\n");
}

}  // namespace core
