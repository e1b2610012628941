// The board itself, fed a caller's keys: the demo board run in-process with
// every module joined as at the start, a caller connected on a scripted
// line, and the input's bytes typed one at each wait of the board for
// input (the greeting and forced login, the command loop, the menus, the
// editor, the aide and sysop menus, the file area). When the keys run out
// the caller hangs up; the board must notice, end the call and come back
// to its wait for the next caller, where the harness ends the run. The
// board's clocks are the harness's, moved by each wait, so that time-outs
// come in board time (a byte 0xFF is 20 s of the caller's silence), and
// the sysop's date command sets that clock; child programs are answered
// by a stand-in that runs nothing; the data files are laid back before
// every input.
//
// Accounts on the board: "Sys Op" (so / sysop1, sysop and aide), "Ann
// Smith" (as / secret1, aide) and "Bob Jones" (bj / secret2); room 4
// "Files" is a directory room over the demo's files, in the root hall; no
// room can be made a directory room from the modem.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "board/startup.h"
#include "base/external_file.h"
#include "admin/set_date.h"
#include "terminal/clock_seam.h"
#include "terminal/console_input.h"
#include "terminal/line_timing.h"
#include "terminal/modem.h"
#include "terminal/port_seam.h"
#include "terminal/run_program.h"
#include "tests/fuzz/fuzz_board.h"

namespace {

// QVEL_FUZZ_SHOW set: what the caller sees goes to standard error, to
// read an input back (or to write a seed) by hand.
const bool kShow = std::getenv("QVEL_FUZZ_SHOW") != nullptr;

class CallerLine : public fuzz::ScriptedLine {
 public:
  void putByte(uint8_t c) override {
    if (kShow) std::fputc(c, stderr);
  }
  size_t putBytes(const uint8_t* p, size_t n) override {
    if (kShow) std::fwrite(p, 1, n, stderr);
    return n;
  }
  // The modem hangs up: the call is over, and what the caller would have
  // typed after it is not typed.
  void dtrLow() override;
};

struct Call {
  const uint8_t* keys = nullptr;
  size_t size = 0, at = 0;
  int64_t ms = 0;
  long sleeps = 0;
  long waitsAfter = 0;   // since the caller hung up
  int64_t dateShift = 0; // seconds the sysop moved the date by
};

CallerLine gLine;
Call gCall;

// The board's calendar: its time moves with the waits, its date with the
// sysop's date command. The line's millisecond clock never goes back.
int64_t calendar() { return 700000000 + gCall.ms / 1000 + gCall.dateShift; }

void CallerLine::dtrLow() {
  carrier = false;
  gCall.at = gCall.size;
}

// The board's pauses move its clock; a pause that never ends is a finding.
void boardSleeps(int ms) {
  gCall.ms += ms > 0 ? ms : 1;
  if (++gCall.sleeps > 2000000) {
    std::fprintf(stderr, "the board pauses without end\n");
    std::abort();
  }
}

// A byte of the input that is no key: the caller stays silent for 20
// seconds, so that the time-outs come.
constexpr uint8_t kSilence = 0xFF;

// One wait of the board for input, of ms in its time: the caller types his
// next key (or keeps silent), or hangs up when he has no more; once the
// board is back at its wait for a caller, it is asked to end.
void boardWaits(int ms) {
  Call& c = gCall;
  c.ms += ms > 0 ? ms : 1;
  if (c.at < c.size && c.keys[c.at] == kSilence) {
    ++c.at;
    c.ms += 20000;
    if (kShow) std::fprintf(stderr, "\x1b[7m(20 s)\x1b[0m");
    return;
  }
  if (c.at < c.size) {
    if (kShow) {
      uint8_t k = c.keys[c.at];
      std::fprintf(stderr, "\x1b[7m%c\x1b[0m", k >= 32 && k < 127 ? char(k) : '.');
    }
    gLine.rx.push_back(c.keys[c.at++]);
    return;
  }
  gLine.carrier = false;
  if (++c.waitsAfter > 20000) {
    std::fprintf(stderr, "the board still waits %ld times after the caller hung up\n", c.waitsAfter);
    std::abort();
  }
  if (!terminal::carrier::state().haveCarrier && !users::loggedIn()) core::state().exitRequest = 1;
}

void makeBoard() {
  namespace fs = std::filesystem;
  users::installLoginSeams();
  users::createUser("Sys Op", "so", "sysop1");
  users::createUser("Ann Smith", "as", "secret1");
  users::createUser("Bob Jones", "bj", "secret2");
  qtest::editUserRecord("Sys Op", [](users::LogRecord& r) { r.sysop = r.aide = true; });
  qtest::editUserRecord("Ann Smith", [](users::LogRecord& r) { r.aide = true; });
  const std::string demo = std::string(QVEL_SOURCE_DIR) + "/demo";
  const std::string dir = fuzz::boardDir();
  fs::create_directories(dir + "/files");
  for (const char* d : {"help", "files", "apps"})
    for (const auto& f : fs::directory_iterator(demo + "/" + d))
      fs::copy_file(f.path(), dir + "/" + d + "/" + f.path().filename().string(),
                    fs::copy_options::overwrite_existing);
  // The fuzzer is a sysop on the modem, and the harness runs with the
  // user's rights: no room may be pointed at a directory outside the
  // board, where his aide commands would delete or rename real files.
  std::FILE* ext = std::fopen((dir + "/EXTERNAL.VEL").c_str(), "a");
  if (!ext || std::fputs("\n#DIRECTORY *\n", ext) < 0 || std::fclose(ext) != 0) std::abort();
  rooms::RoomRecord& rb = rooms::state().roomBuf;
  rb = rooms::RoomRecord{};
  rb.flags = rooms::roomFlag::kInUse | rooms::roomFlag::kPublic | rooms::roomFlag::kDirectory;
  rb.name = "Files";
  rb.dirPath = dir + "/files";
  rb.infoLine = "The demo's files";
  rooms::putRoom(4);
  halls::state().halls[halls::ROOT].rooms[4] |= halls::hallRoom::kInHall;
  halls::putHall();
  rooms::getRoom(rooms::LOBBY);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::board(makeBoard);
  gCall = Call{};
  gCall.keys = data;
  gCall.size = size;
  gLine = CallerLine{};
  gLine.atOnce = true;
  std::srand(1);

  core::connectModules();
  // No device, no real clock, no child process: the harness's line and
  // clocks, and a stand-in for every program.
  terminal::resetPortOps();
  terminal::carrier::resetState();
  terminal::installLine(&gLine);
  terminal::installConsoleInput(nullptr);
  terminal::setSecondsSource([] { return int32_t(calendar()); });
  terminal::setLineTiming({[] { return gCall.ms; }, boardSleeps, boardSleeps});
  terminal::input::hooks().wait = [](int ms) { boardWaits(ms); };
  terminal::input::hooks().syncClock = nullptr;
  terminal::runner::state() = {};
  terminal::runner::state().childRunner = [](const std::vector<std::string>&) {
    platform::ChildResult r;
    r.started = true;
    r.exitCode = 0;
    return r;
  };
  messages::state().seams.now = [] { return int32_t(calendar()); };
  // The sysop's date command sets the harness's clock, never the machine's.
  core::setClockSetter([](time_t t) {
    gCall.dateShift = int64_t(t) - calendar();
    return 0;
  });

  core::ConfigRecord& c = core::cfg();
  c.dumbModem = 4;          // the speed is #INIT_BAUD: no result lines
  c.timeout = 2;
  c.unlogTimeout = 1;
  c.adChance = 0;
  try {
    core::readExternalFile();
    terminal::output::state().whichIO = terminal::IO_MODEM;
    terminal::startOutput();
    users::state().curUser.lastVisit.fill(c.newestMsg);
    messages::countRoomMessages();
    // The caller's modem answers: the carrier watch connects him at the
    // board's first wait.
    gLine.carrier = true;
    core::commandLoop();
    if (users::loggedIn()) users::terminate(false, 0);
  } catch (const fuzz::FatalExit& e) {
    fuzz::unexpectedExit(e);
  }
  if (c.msgTabBase > c.oldestMsg || c.oldestMsg > c.newestMsg) {
    std::fprintf(stderr, "the message table is out of order\n");
    std::abort();
  }
  core::state().exitRequest = 0;
  terminal::installLine(nullptr);
  terminal::setLineTiming({});
  terminal::setSecondsSource(nullptr);
  terminal::runner::state() = {};
  terminal::resetModemControl();
  return 0;
}
