// The demo board in the scratch directory for the fuzz targets whose
// readers store what they read (messages, the user's record): set up once,
// its data files kept as a snapshot, and before every input the snapshot
// laid back and the board configured afresh from it, so that one input's
// messages never change how the next one runs.
#pragma once

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "board/configure.h"
#include "base/syslog.h"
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
#include "login/login.h"

namespace fuzz {

// A line with a caller who never types: the first time the board waits
// for a key (a pager's "More", a question) he hangs up, and every input
// loop stops as it does when a caller is lost.
class QuietLine : public terminal::Line {
 public:
  bool carrier = true;
  void putByte(uint8_t) override {}
  bool carrierDetect() override { return carrier; }
  void dtrLow() override { carrier = false; }
};

// A line whose far end is scripted: what the caller (or his modem) sends
// waits in rx, the carrier is a flag the script sets, and the board's DTR
// drop hangs up. What the board sends goes nowhere.
class ScriptedLine : public terminal::Line {
 public:
  std::deque<uint8_t> rx;
  bool carrier = false;
  bool atOnce = false;   // the modem acts on DTR and on its commands at once
  void putByte(uint8_t) override {}
  bool rxEmpty() override { return rx.empty(); }
  int getByte() override {
    if (rx.empty()) return -1;
    int c = rx.front();
    rx.pop_front();
    return c;
  }
  bool carrierDetect() override { return carrier; }
  void dtrLow() override { carrier = false; }
  bool settlesAtOnce() override { return atOnce; }
};

// The output and input layers back at their start with that caller on the
// line, an 80-column terminal.
inline void quietCaller() {
  static QuietLine line;
  line.carrier = true;
  terminal::output::resetState();
  terminal::output::hooks() = {};
  terminal::input::resetState();
  terminal::input::hooks() = {};
  terminal::carrier::resetState();
  users::callVars() = {};
  users::callVars().termWidth = 80;
  users::callVars().termLinefeeds = true;
  terminal::installLine(&line);
  terminal::carrier::state().haveCarrier = true;
  terminal::carrier::state().modStat = true;
  terminal::input::hooks().wait = [](int) { line.carrier = false; };
}

inline const std::string& boardDir() {
  static const std::string dir = inScratch("board");
  return dir;
}

inline void startBoard() {
  qtest::resetBoardModules();
  core::resetState();
  quietCaller();
  enterScratch();
  core::state().startDir = boardDir();
  if (::chdir(boardDir().c_str()) != 0) std::abort();
  core::configure();
  core::openDataFiles();
  halls::getGroup();
  halls::getHall();
  rooms::getRoom(rooms::LOBBY);
}

// The demo's configuration with a small message file and user log: the
// board is configured afresh for every input, and the configuration reads
// the whole message file.
inline std::string smallConfig(const std::string& path) {
  std::ifstream in(path);
  std::string out, line;
  while (std::getline(in, line)) {
    if (line.rfind("#MESSAGEK", 0) == 0) line = "#MESSAGEK 8";
    else if (line.rfind("#NMESSAGES", 0) == 0) line = "#NMESSAGES 100";
    else if (line.rfind("#MAXLOGTAB", 0) == 0) line = "#MAXLOGTAB 20";
    out += line + "\n";
  }
  return out;
}

// dir becomes a copy of from. libFuzzer's timer interrupts system calls
// every second, and the library's file copy gives up on an interrupted one,
// so the copy is tried again.
inline void copyTree(const std::string& from, const std::string& dir) {
  namespace fs = std::filesystem;
  for (int tries = 0;; ++tries) {
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (!ec) fs::copy(from, dir, fs::copy_options::recursive, ec);
    if (!ec) return;
    if (ec != std::errc::interrupted || tries == 100) std::abort();
  }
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
    for (const char* f : {"CRON.VEL", "EXTERNAL.VEL", "GRPDATA.VEL"})
      fs::copy_file(demo + "/" + f, boardDir() + "/" + f);
    writeFile(boardDir() + "/CONFIG.VEL", smallConfig(demo + "/CONFIG.VEL"));
    for (const char* d : {"msgs", "help", "temp", "rooms", "apps"})
      fs::create_directories(boardDir() + "/" + d);
    startBoard();
    if (setUp) setUp();
    core::closeDataFiles();
    copyTree(boardDir(), snap);
    made = true;
  } else {
    core::closeDataFiles();
  }
  copyTree(snap, boardDir());
  startBoard();
}

}  // namespace fuzz
