// A received room file incorporated into the shared room of the demo
// board, as the exchange with "Sample Node" does: messages stored, mail
// delivered, passed on or bounced. The table must stay in order whatever
// the file holds.
#include <cstdio>
#include <string>

#include "base/syslog.h"
#include "network/net_message.h"
#include "messages/nodes.h"
#include "tests/fuzz/fuzz_board.h"
#include "users/user_log.h"

namespace {

constexpr int kSharedRoom = 4;

// The record goes through the shared room buffer and current room number, so the Lobby is fetched
// again last and the set-up does not end with the shared room current.
void addSharedRoom() {
  rooms::RoomRecord rec;
  rec.gen = 1;
  rec.flags = uint16_t(rooms::roomFlag::kInUse | rooms::roomFlag::kShared | rooms::roomFlag::kPublic);
  rec.name = "Shared";
  rooms::state().roomBuf = rec;
  rooms::state().curRoomNo = kSharedRoom;
  rooms::putRoom(kSharedRoom);
  rooms::syncRoomTab();
  rooms::getRoom(rooms::LOBBY);
}

// Runs inside the set-up, before users are created, and again after each board() call, because
// startBoard resets the board's modules. The fixed clock gives every run the same message time.
void seams() {
  users::installLoginSeams();
  core::setAidePoster(messages::postAideNote);
  messages::state().seams.now = [] { return int32_t(700000000); };
  users::setGuestDefaults();
  users::initUserRooms();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // This set-up runs only on the first input; its users, room and files reach later runs through
  // the snapshot.
  fuzz::board([] {
    seams();
    for (auto [initials, name] : {std::pair{"sn", "Sample Node"}, {"bo", "Bob"}})
      users::createUser(name, initials, "secret1");
    qtest::editUserRecord("Sample Node", [](users::LogRecord& r) { r.node = true; });
    addSharedRoom();
    fuzz::writeFile(fuzz::boardDir() + "/NODES.VEL",
                    "#NODE \"Sample Node\" \"Test Region\"\n#MAIL_TMP sample.mai\n#EXPIRE 30\n"
                    "#ROOM Shared \"Remote Shared\"\n#GROUP Club Clubbers\n"
                    "#NODE Hub \"Hub Region\"\n#MAIL_TMP hub.mai\n");
    fuzz::writeFile(fuzz::boardDir() + "/ROUTE.VEL", "#ROUTE Far Hub\n#DEFAULT_ROUTE Hub\n");
  });
  seams();
  network::resetState();
  network::netmsg::resetState();
  network::setDefaultGroupSource([] { return std::string("Everyone"); });
  if (!qtest::becomeUser("Sample Node") || !network::readNode("Sample Node")) std::abort();
  // The size's parity picks the file name, so no input byte is spent on the choice: 7 bytes go to
  // mesg.tmp, 8 to roomin.0.
  const std::string file = (size & 1) ? "mesg.tmp" : "roomin.0";
  fuzz::writeFile(fuzz::boardDir() + "/temp/" + file, data, size);
  try {
    if (network::importFile(kSharedRoom, file, "Shared", "Remote Shared") < 0) std::abort();
  } catch (const fuzz::FatalExit& e) {
    fuzz::unexpectedExit(e);
  }
  const core::ConfigRecord& c = core::cfg();
  // The order is tested first, so the subtraction cannot wrap. With nMessages 100 and msgTabBase
  // 1, newestMsg may reach 101; 102 aborts.
  if (c.msgTabBase > c.oldestMsg || c.oldestMsg > c.newestMsg ||
      c.newestMsg - c.msgTabBase >= uint32_t(c.nMessages) + 1)
    std::abort();
  if (core::aideMessagePending()) core::discardAideMessage();
  network::setDefaultGroupSource(nullptr);
  core::setAidePoster(nullptr);
  return 0;
}
