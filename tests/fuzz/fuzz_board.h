// The demo board in the scratch directory for the fuzz targets whose
// readers store what they read (messages, the user's record): set up once,
// its data files kept as a snapshot, and before every input the snapshot
// laid back and the board configured afresh from it, so that one input's
// messages never change how the next one runs.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "core/configure.h"
#include "core/syslog.h"
#include "messages/msg_file.h"
#include "rooms/halls.h"
#include "rooms/room_record.h"
#include "terminal/carrier.h"
#include "terminal/input.h"
#include "terminal/line.h"
#include "terminal/output.h"
#include "tests/demo_board.h"
#include "tests/fuzz/fuzz_support.h"
#include "users/call_vars.h"
#include "users/login.h"

namespace fuzz {

// A line with a caller who never types and never hangs up.
class QuietLine : public terminal::Line {
 public:
  void putByte(uint8_t) override {}
  bool carrierDetect() override { return true; }
};

inline const std::string& boardDir() {
  static const std::string dir = inScratch("board");
  return dir;
}

inline void startBoard() {
  static QuietLine line;
  qtest::resetBoardModules();
  terminal::output::resetState();
  terminal::input::resetState();
  terminal::carrier::resetState();
  users::callVars() = {};
  users::callVars().termWidth = 80;
  terminal::installLine(&line);
  terminal::carrier::state().haveCarrier = true;
  core::resetState();
  enterScratch();
  core::state().startDir = boardDir();
  if (::chdir(boardDir().c_str()) != 0) std::abort();
  core::configure();
  core::openDataFiles();
  halls::getGroup();
  halls::getHall();
  rooms::getRoom(rooms::LOBBY);
}

// Sets the board up on the first call (setUp adds what the target needs,
// while the data files are open) and restores it on every later one.
inline void board(const std::function<void()>& setUp) {
  namespace fs = std::filesystem;
  static bool made = false;
  const std::string snap = inScratch("board.snap");
  if (!made) {
    fs::remove_all(boardDir());
    fs::remove_all(snap);
    fs::create_directories(boardDir());
    const std::string demo = std::string(QVEL_SOURCE_DIR) + "/demo";
    for (const char* f : {"CONFIG.VEL", "CRON.VEL", "EXTERNAL.VEL", "GRPDATA.VEL"})
      fs::copy_file(demo + "/" + f, boardDir() + "/" + f);
    for (const char* d : {"msgs", "help", "temp", "rooms", "apps"})
      fs::create_directories(boardDir() + "/" + d);
    startBoard();
    if (setUp) setUp();
    core::closeDataFiles();
    fs::copy(boardDir(), snap, fs::copy_options::recursive);
    made = true;
  } else {
    core::closeDataFiles();
  }
  fs::remove_all(boardDir());
  fs::copy(snap, boardDir(), fs::copy_options::recursive);
  startBoard();
}

}  // namespace fuzz
