// A board over a scratch directory made from the demo installation, for the
// tests that need real data files: the configuration is copied, every
// directory it names is made, a full configuration runs there, and the data
// files are left open with the group and hall tables read and Lobby loaded,
// as initSystem leaves them.
#pragma once

#include <filesystem>
#include <string>

#include "board/command_loop.h"
#include "board/configure.h"
#include "base/syslog.h"
#include "base/system.h"
#include "messaging/entry.h"
#include "messages/msg_file.h"
#include "messaging/reader.h"
#include "rooms/halls.h"
#include "rooms/room_record.h"
#include "tests/scratch_dir.h"
#include "terminal/carrier.h"
#include "terminal/output.h"
#include "users/call_vars.h"
#include "login/login.h"
#include "login/login_guard.h"
#include "users/user_log.h"
#include "users/state.h"

namespace qtest {

// withHelp also copies the demo's help, menu and blurb files.
inline void copyDemoInstallation(const ScratchDir& dir, bool withHelp = false) {
  namespace fs = std::filesystem;
  const std::string demo = std::string(QVEL_SOURCE_DIR) + "/demo";
  fs::copy_file(demo + "/CONFIG.VEL", dir / "CONFIG.VEL");
  fs::copy_file(demo + "/CRON.VEL", dir / "CRON.VEL");
  for (const char* d : {"msgs", "help", "temp", "rooms", "apps"}) dir.mkdir(d);
  if (withHelp) {
    for (const auto& f : fs::directory_iterator(demo + "/help"))
      fs::copy_file(f.path(), dir / ("help/" + f.path().filename().string()));
  }
}

// Every module a call touches back at its start, hooks emptied.
inline void resetBoardModules() {
  users::resetState();
  users::session::resetState();
  users::session::hooks() = {};
  users::guard::resetState();
  rooms::resetState();
  halls::resetState();
  messages::resetState();
  messages::entry::resetState();
  messages::entry::hooks() = {};
  messages::reader::resetState();
  messages::reader::hooks() = {};
  core::cmd::resetState();
  core::cmd::hooks() = {};
  core::syslog::resetState();
}

// Changes a user's record in LOG.DAT; false when there is no such user.
template <class F>
bool editUserRecord(const std::string& name, F change) {
  users::LogRecord r;
  int slot = users::findUserRecord(name, r);
  if (slot < 0) return false;
  change(r);
  users::putLog(r, slot);
  return true;
}

// The named user's record as LOG.DAT holds it (a blank one when unknown).
inline users::LogRecord userRecord(const std::string& name) {
  users::LogRecord r;
  users::findUserRecord(name, r);
  return r;
}

// The named user is logged in on the modem, an expert with an 80-column
// plain terminal; false when there is no such user.
inline bool becomeUser(const std::string& name) {
  users::State& s = users::state();
  int slot = users::findUserRecord(name, s.curUser);
  if (slot < 0) return false;
  s.curUserSlot = slot;
  users::CallVars& v = users::callVars();
  v.userAide = s.curUser.aide;
  v.userSysop = s.curUser.sysop;
  v.userExpert = true;
  v.termWidth = 80;
  v.termNulls = 0;
  v.termLinefeeds = true;
  v.termAnsi = false;
  users::session::state().loggedIn = true;
  terminal::carrier::state().haveCarrier = true;
  terminal::carrier::state().justLostCarrier = false;
  terminal::output::state().outputState = terminal::OUT_NORMAL;
  return true;
}

// The configuration and the opening of initSystem, its console text dropped.
inline void configureDemoBoard(const ScratchDir& dir, bool openTrap = false) {
  core::state().startDir = dir.path();
  core::setConsoleSink([](std::string_view) {});
  core::configure();
  core::openDataFiles();
  if (openTrap) core::openTrapFile();
  halls::getGroup();
  halls::getHall();
  rooms::getRoom(rooms::LOBBY);
}

// The current room becomes a directory room "Files" over the scratch
// directory's files/; its path is returned.
inline std::string enterScratchFileRoom(const ScratchDir& dir) {
  dir.mkdir("files");
  rooms::RoomRecord& rb = rooms::state().roomBuf;
  rb.name = "Files";
  rb.flags |= rooms::roomFlag::kDirectory;
  rb.dirPath = dir / "files";
  return rb.dirPath;
}

}  // namespace qtest
