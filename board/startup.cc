// Program entry and exit of the board: the switches, the clock check, the
// prompt for shells, initSystem (saved tables or a full configuration, the
// data files, the trap file), the greeting on the console, the command loop,
// and shutdownSystem in the order that saves every table.
//
// Steps that belong to subsystems still to come (the event runner) are
// called from here as they arrive.
#include "board/startup.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "login/accounting.h"
#include "board/command_hooks.h"
#include "board/command_loop.h"
#include "base/crash.h"
#include "board/cron.h"
#include "base/data_file.h"
#include "base/external_file.h"
#include "board/configure.h"
#include "terminal/idle.h"
#include "base/misc.h"
#include "base/signals.h"
#include "base/switches.h"
#include "base/syslog.h"
#include "base/system.h"
#include "board/table_check.h"
#include "board/tables.h"
#include "doors/applications.h"
#include "doors/door_files.h"
#include "files/directory.h"
#include "files/file_info.h"
#include "rooms/help_files.h"
#include "files/transfer.h"
#include "messaging/entry.h"
#include "messaging/mail.h"
#include "network/net_call.h"
#include "network/net_message.h"
#include "messages/msg_file.h"
#include "messaging/reader.h"
#include "base/clock.h"
#include "platform/serial_port.h"
#include "admin/admin_menus.h"
#include "admin/group_admin.h"
#include "rooms/halls.h"
#include "navigation/navigation.h"
#include "navigation/room_prompt.h"
#include "admin/room_edit.h"
#include "rooms/room_record.h"
#include "terminal/carrier.h"
#include "board/console.h"
#include "terminal/console_curses.h"
#include "terminal/input.h"
#include "terminal/line_open.h"
#include "terminal/modem.h"
#include "terminal/port_seam.h"
#include "terminal/output.h"
#include "terminal/run_program.h"
#include "terminal/screen.h"
#include "login/login.h"
#include "admin/user_edit.h"
#include "users/state.h"

namespace core {

namespace {

// 1 April 1989: a PC whose clock reads earlier was never set.
constexpr time_t kEarliestClock = 607415813;

}  // namespace

// The modules meet here: the idle routine draws on the console, the input
// wait reports to the idle routine, the crash report closes what is open.
void connectModules() {
  IdleHooks& idle = idleHooks();
  idle.saveScreen = terminal::saveScreen;
  idle.restoreScreen = terminal::restoreScreen;
  idle.initScreen = terminal::initScreen;
  idle.clearScreen = terminal::clearScreen;
  idle.gotoXY = [](int row, int col) {
    auto& g = terminal::screen::state().grid;
    g.curRow = row;
    g.curCol = col;
  };
  idle.writeText = [](std::string_view text, uint8_t attr) {
    auto& g = terminal::screen::state().grid;
    terminal::consoleWriteAt(g.curRow, std::string(size_t(g.curCol), ' ') + std::string(text), attr);
  };
  idle.rows = [] { return terminal::screen::state().grid.rows(); };

  terminal::input::hooks().idleEvent = idleEvent;
  terminal::input::hooks().syncClock = platform::syncClock;
  terminal::output::hooks().activity = [] { idleEvent(IDLE_ACTIVITY); };
  files::installHelpHooks();
  files::installFileInfoHooks();
  users::installLoginSeams();
  users::session::Hooks& login = users::session::hooks();
  login.helpFile = [](const char* name) { files::showHelp(name); };
  login.showLogout = files::showLogout;
  login.knownRooms = [](int mode) { rooms::showRoomList(mode, false, false); };
  login.lineRate = [] { return int(terminal::rateOf(terminal::modem::state().baudIndex)); };
  installEntryHooks();
  messages::installMailHooks();
  network::installNetMessageHooks();
  installNetworkCommands();
  installCronHooks();
  users::installUserEditHooks();
  installAdminCommands();
  terminal::installConsoleHooks();
  messages::installReaderSeams();
  messages::reader::hooks().respond = messages::replyToMessage;
  installCommandHooks();
  installAccountingHooks();
  installAccountingCommands();
  doors::installDoorHooks();
  installDoorCommands();

  // The transfers, the text transfers and the aide and sysop menus' file
  // functions; the menus' re-reads here.
  files::installTransferHooks();
  installFileCommands();
  rooms::menus::Hooks& menu = rooms::menus::hooks();
  menu.readGroupData = rereadGroupData;
  login.clearReadRestrictions = messages::clearReadRestrictions;
  login.showNewMessages = [] { messages::Showmess(messages::READ_NEW, false, false); };

  setAidePoster(messages::postAideNote);
  setLoggedInRoomSource([] { return users::loggedIn() ? rooms::state().roomBuf.name : std::string(); });

  // The command loop's prompt is shown again after an advertisement of the
  // wait.
  terminal::input::hooks().showRoomPrompt = rooms::roomPrompt;
  // The advertisement of an idle main prompt comes every #ADTIME seconds;
  // #ADCHANCE is the share of prompts that show one, and has no say here.
  terminal::input::hooks().adInterval = [] { return int(cfg().adTime); };
  terminal::input::hooks().showAdvert = [] {
    files::showBlurb("AD", files::BLURB_AD, false, files::KIND_BLURB);
  };
  installExternalTables();
  // The new user's application runs like any child; every child runs with
  // the data files closed, and they are opened again after it.
  users::session::hooks().runProgram = [](const std::string& command) { terminal::runProgram(command); };
  terminal::setDataFileHooks(closeDataFiles, openDataFiles);
  // Every child goes through the runner, which writes the door files
  // before it and reads them back after.
  doors::setProgramRunner(terminal::runProgram);
  terminal::setDoorFileHooks(doors::writeDoorFiles, doors::readDoorFiles);
  network::setDefaultGroupSource([] { return external::state().defaultGroup; });
  menu.readExternalFile = rereadExternalFile;
  menu.dosShell = doors::dosShell;
  menu.editUserAsk = users::editUserAsk;
  terminal::console::hooks().dosShell = doors::dosShell;
  // The dial-out terminal's Ctrl-N, on the link the sysop has made: each
  // step runs whatever became of the one before; the mail sent is cut from
  // the node's mail file only when both went through.
  terminal::console::hooks().networkExchange = [] {
    bool got = network::receiveFiles();
    bool sent = network::sendFiles();
    network::settleSentMail(got && sent);
    network::incorporate();
  };

  CrashHooks& crash = crashHooks();
  crash.closeFiles = [] {
    closeDataFiles();
    // A crash in the middle of a configuration leaves no half-made file.
    abandonNewDataFiles();
    closeTrapFile();
  };
  crash.freeTables = freeTables;
  crash.releaseLine = [] {
    terminal::hangUp();
    terminal::dropLine();
    terminal::closeModemPort();
  };

  // Modem control reaches the serial driver through these; the driver
  // installs itself as the line when the port opens.
  terminal::PortOps& port = terminal::portOps();
  port.openPort = platform::openPort;
  port.closePort = platform::closePort;
  port.setPortBaud = [](int32_t rate) { platform::setPortBaud(uint32_t(rate)); };
  port.setPortFormat = platform::setPortFormat;
  port.ringIndicator = platform::ringIndicator;
  port.openError = [] { return platform::portOpenError(); };
  port.peerAddress = platform::portPeerAddress;
  port.clientTerminal = platform::portClientTerminal;
  port.clientCharset = [] {
    switch (platform::portClientCharset()) {
      case platform::ClientCharset::cp437: return terminal::ClientCharset::cp437;
      case platform::ClientCharset::utf8: return terminal::ClientCharset::utf8;
      default: return terminal::ClientCharset::unknown;
    }
  };
  port.clientOwesAnswer = platform::portClientOwesAnswer;

  terminal::installModemControl();
}

namespace {

// The shells a sysop starts from the board say how to come back.
void preparePrompt() {
  const char* old = std::getenv("PROMPT");
  std::string prompt = std::string("\r\nType EXIT to return to ") + kProgramName + "\r\n" + (old ? old : "$p$g");
  if (::setenv("PROMPT", prompt.c_str(), 1) != 0) {
    consoleText("\n\nCan not set DOS prompt!\n");
    ::sleep(5);
  }
}

// What a caller who has not logged in is given: the terminal defaults of
// the configuration and every last-seen mark at the newest message.
void unloggedCaller() {
  terminal::startOutput();
  users::state().curUser.lastVisit.fill(cfg().newestMsg);
  messages::countRoomMessages();
}

void initSystem() {
  installSignalHandlers();
  std::srand(unsigned(platform::timeOfDay()));
  bool loaded = loadTables() && stampMatches(cfg());
  if (loaded) readLoginLimits();
  if (!loaded) {
    freeTables();
    // The pause lets the sysop read the screen before it is cleared; a
    // headless board (a service, the tests) has no screen to read.
    if (!startupOptions().doorMode && terminal::terminalDisplay() != nullptr) ::sleep(3);
    terminal::clearScreen();
    terminal::consoleCentre("Configuring %s - Please wait", kFamilyName);
    terminal::consoleNewLine();
    configure();
  }
  terminal::openModemPort();
  terminal::initScreen();
  idleEvent(IDLE_ACTIVITY);
  changeDir(cfg().homePath);
  openDataFiles();
  openTrapFile();
  logLine(std::string(kProgramName) + " Started", TRAP_SYSOP);
  if (std::string why = takeRefusedTable(); !why.empty())
    logLine(why + ", configured from the data files", TRAP_ERROR);
  halls::getGroup();
  halls::getHall();
  if (cfg().accounting) readGroupData();
  readExternalFile();
  rooms::getRoom(0);
  terminal::initModem();
  terminal::initModem();
  terminal::output::state().whichIO = terminal::IO_MODEM;
  state().startTime = platform::timeOfDay();
  terminal::clearScreen();
  unloggedCaller();
  idleEvent(IDLE_ACTIVITY);
}

[[noreturn]] void shutdownSystem() {
  if (users::loggedIn()) users::terminate(false, 0);
  if (!startupOptions().doorMode) terminal::dropLine();
  halls::putGroup();
  halls::putHall();
  saveTables();
  logLine(std::string(kProgramName) + " Terminated", TRAP_SYSOP);
  closeDataFiles();
  closeTrapFile();
  cfg().attr = 7;
  terminal::clearScreen();
  terminal::dropLine();
  terminal::closeModemPort();
  platform::releasePorts();
  terminal::closeConsole();
  freeTables();
  std::exit(int(state().exitRequest) - 1);
}

}  // namespace

int qvelMain(int argc, char** argv) {
  platform::syncClock();
  cfg().attr = 7;
  StartupOptions& opts = startupOptions();
  opts = StartupOptions{};
  int code = parseSwitches(argc, argv, opts);
  if (code >= 0) return code;
  state().debugMode = opts.debugMode;
  idle::state().memoryCheck = opts.memoryCheck;
  if (opts.reconfigure) std::remove("etc.tab");
  if (platform::timeOfDay() < kEarliestClock) {
    consoleText("\n\nPlease set your time and date!\n");
    return 1;
  }
  preparePrompt();
  connectModules();
  terminal::openConsole();  // opening the console initialises its screen
  initSystem();
  terminal::startConsoleLock();
  if (opts.baudGiven) {
    cfg().initBaud = uint8_t(opts.initialBaud);
    terminal::setBaud(opts.initialBaud);
  }
  if (opts.portOverride != 0) {
    cfg().mdata = opts.portOverride;
    terminal::closeModemPort();
    terminal::openModemPort();
    terminal::setBaud(cfg().initBaud);
  }
  if (opts.doorMode) terminal::carrier::state().detectflag = true;
  greetCaller();
  if (!opts.autoLoginText.empty() || !opts.autoLoginName.empty()) users::autoLogin(opts);
  // Run as another board's door, we take in what an application of ours
  // left from an earlier run, keeping the files the other board gave us.
  if (opts.doorMode) doors::readDoorFiles(false);
  idleEvent(IDLE_ACTIVITY);
  if (!opts.cronOnly) {
    commandLoop();
  } else {
    // No input wait tells of a line that could not be opened: tell it here.
    terminal::keepLineOpen();
    runAllEvents();
  }
  if (!state().exitRequest) state().exitRequest = 1;
  shutdownSystem();
}

}  // namespace core
