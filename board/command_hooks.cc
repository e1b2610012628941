// The command loop meets the features here. The menus gather a request (a
// ReadRequest, EntryModes) and the hook gives it to the module that owns
// that state for the one read or entry; nothing of it is kept between
// commands, so the reader's restrictions and the entry modes have a single
// owner each. The chat, the status display and the console's keys are the
// board's own (installConsoleHooks), and so is cron's next event.
#include "board/command_hooks.h"

#include "admin/admin_menus.h"
#include "admin/group_admin.h"
#include "admin/room_edit.h"
#include "base/external_file.h"
#include "board/cron.h"
#include "doors/applications.h"
#include "files/directory.h"
#include "files/file_info.h"
#include "files/transfer.h"
#include "files/zip_view.h"
#include "login/accounting.h"
#include "login/login.h"
#include "messaging/entry.h"
#include "messaging/reader.h"
#include "navigation/navigation.h"
#include "network/net_call.h"
#include "rooms/dir_scan.h"
#include "rooms/room_record.h"

namespace core {

int readModeOf(uint8_t range) {
  switch (range) {
    case cmd::READ_ALL: return messages::READ_ALL;
    case cmd::READ_OLD: return messages::READ_OLD;
    default: return messages::READ_NEW;
  }
}

void applyReadRequest(const cmd::ReadRequest& req) {
  messages::clearReadRestrictions();
  const uint8_t f = req.readFlags;
  if (f & cmd::readFlag::kExclusive) messages::setReadRestriction(messages::READ_EXCLUSIVE);
  if (f & cmd::readFlag::kLimited) messages::setReadRestriction(messages::READ_LIMITED);
  if (f & cmd::readFlag::kPublic) messages::setReadRestriction(messages::READ_PUBLIC);
  if (f & cmd::readFlag::kByUser) messages::setReadByUser();
}

void applyEntryModes(const cmd::EntryModes& modes) {
  messages::entry::State& e = messages::entry::state();
  e.mailMode = modes.mailMode;
  e.groupMode = modes.groupMode;
  e.fileMode = modes.fileMode;
  e.oldMode = modes.oldMode;
  e.replying = false;
}

namespace {

void showMess(const cmd::ReadRequest& req) {
  applyReadRequest(req);
  messages::Showmess(readModeOf(req.range), req.reverse, req.verbose);
}

// All modes end with the entry. A file-linked mode left standing would
// make the next reply from the reader ask for a file.
void enterMessage(const cmd::EntryModes& modes) {
  applyEntryModes(modes);
  messages::enterMessage();
  messages::clearEntryModes();
}

int messagesEnteredIn(int room) {
  if (room < 0 || room >= MAXROOMS) return 0;
  return messages::entry::state().roomEntries[size_t(room)];
}

// The goto that leaves the room unread says so before it leaves.
void gotoRoom(const std::string& name, bool bypass) {
  rooms::nav::state().bypassMark = bypass;
  rooms::enterRoomByName(name);
}

}  // namespace

void installCommandHooks() {
  cmd::Hooks& h = cmd::hooks();
  h.showMess = showMess;
  h.enterMessage = enterMessage;
  h.messagesEnteredIn = messagesEnteredIn;

  h.gotoNextRoom = [](bool bypass) { gotoRoom("", bypass); };
  h.gotoRoom = gotoRoom;
  h.listUnreadRooms = [] { rooms::showRoomList(rooms::LIST_NEW, false, false); };
  h.jumpBack = rooms::jumpBack;
  h.stepRoom = [](int direction) { rooms::walkRoom(direction > 0 ? 1 : 0); };
  h.stepHall = [](int direction) { rooms::nextHall(direction > 0 ? 1 : -1); };
  h.showRoomList = rooms::showRoomList;
  h.listHalls = rooms::listHalls;
  h.selectHall = rooms::selectHall;
}

void installEntryHooks() {
  users::session::Hooks& h = users::session::hooks();
  h.mailToSysop = [] {
    messages::clearEntryModes();
    messages::entry::state().mailMode = true;
    messages::enterMessage();
    messages::clearEntryModes();
  };
  h.newUserMessage = messages::newUserMessage;
  h.clearRoomEntries = [] { messages::entry::state().roomEntries.fill(0); };
}

void installAdminCommands() {
  cmd::Hooks& h = cmd::hooks();
  h.aideMenu = [](char preset) { rooms::aideMenu(preset == 0, preset); };
  h.sysopMenu = rooms::sysopMenu;
  h.sysopFunctions = rooms::sysopMenu;
  h.createRoom = [](bool groupOnly) { rooms::createRoom(groupOnly); };
  h.roomInfo = rooms::showRoomInfo;
  h.chooseDefaultHall = halls::setDefaultHall;
}

void installFileCommands() {
  cmd::Hooks& h = cmd::hooks();
  h.directoryList = files::directoryCommand;
  h.zipView = files::zipCommand;
  h.fileInfoList = [](bool extended) { files::fileInfoCommand(extended); };
  h.downloadMenu = [](bool) { files::downloadCommand(); };
  h.uploadMenu = [](bool) { files::uploadCommand(); };
  h.uploadText = files::textUploadCommand;
  h.showTextFile = files::textDownloadCommand;
}

void installDoorCommands() {
  cmd::Hooks& h = cmd::hooks();
  h.roomApplication = doors::roomApplication;
  h.runApplication = [](const std::string& command, const std::string& dropFile) {
    doors::runExternalCommand(command, dropFile);
  };
}

void installNetworkCommands() {
  cmd::hooks().answerNode = [] { network::answerNode(); };
  cron::hooks().netCallout = [](const std::string& node, bool local) {
    network::call::state().netLocal = local;
    return network::netCallout(node);
  };
  network::call::hooks().networked = markNodeDone;
}

void installAccountingCommands() { cmd::hooks().accountCommand = chargeTime; }

void installExternalTables() {
  cmd::hooks().externalCommands = [] {
    std::vector<cmd::ExternalCommand> out;
    for (const ExternalEntry& e : externalCommandList())
      out.push_back(cmd::ExternalCommand{e.name, e.command, e.local == 1});
    return out;
  };
  messages::entry::hooks().findEditor = [](int key) -> const messages::ExternalEditor* {
    // The editor's menu keeps the pointer only while it runs the editor.
    static messages::ExternalEditor chosen;
    const Editor* e = editorFor(key);
    if (e == nullptr) return nullptr;
    chosen = messages::ExternalEditor{e->name, e->command, e->local == 1};
    return &chosen;
  };
  files::setBatchProtocolTest(isBatchProtocol);
}

}  // namespace core
