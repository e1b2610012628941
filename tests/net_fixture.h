// A demo board networking with "Sample Node": the node's account logged in,
// its block in netNode, a shared room, two local users, a hub that mail for
// a far node is routed through, and helpers that build network files byte
// by byte (independently of the writer under test) and read back what was
// stored.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "base/syslog.h"
#include "base/system.h"
#include "messages/msg_file.h"
#include "network/net_message.h"
#include "messages/nodes.h"
#include "rooms/halls.h"
#include "rooms/room_record.h"
#include "tests/demo_board.h"
#include "tests/scratch_dir.h"
#include "tests/terminal_fakes.h"
#include "login/login.h"
#include "users/user_log.h"

namespace qtest {

constexpr int32_t kNetNow = 700000000;
constexpr int kSharedRoom = 4;

inline const char* const kNetNodes =
    "#NODE \"Sample Node\" \"Test Region\"\n"
    "#MAIL_TMP sample.mai\n"
    "#EXPIRE 30\n"
    "#ROOM Shared \"Remote Shared\"\n"
    "#ROOM Nowhere Elsewhere\n"
    "#GROUP Club Clubbers\n"
    "#NODE Hub \"Hub Region\"\n"
    "#MAIL_TMP hub.mai\n";
inline const char* const kNetRoutes = "#ROUTE Far Hub\n";

// One message in network form: letters and values in the order given.
inline std::string netBytes(const std::string& number, const std::vector<std::pair<char, std::string>>& fields,
                            const std::string& text, uint8_t attr = 0) {
  std::string b = "\xFF";
  b.push_back(char(attr));
  b += number;
  b.push_back('\0');
  for (const auto& [letter, value] : fields) {
    b.push_back(letter);
    b += value;
    b.push_back('\0');
  }
  b.push_back('M');
  b += text;
  b.push_back('\0');
  return b;
}

// A room message from Sample Node dated `date`.
inline std::string roomMsg(const std::string& number, const std::string& author, int32_t date,
                           const std::string& text, std::vector<std::pair<char, std::string>> extra = {}) {
  std::vector<std::pair<char, std::string>> f = {{'A', author},
                                                 {'D', std::to_string(date)},
                                                 {'O', "Sample Node"},
                                                 {'o', "Test Region"},
                                                 {'P', "Sample Node"},
                                                 {'R', "Remote Shared"},
                                                 {'S', number}};
  f.insert(f.end(), extra.begin(), extra.end());
  return netBytes(number, f, text);
}

class NetTest : public TerminalTest {
 protected:
  void SetUp() override {
    TerminalTest::SetUp();
    copyDemoInstallation(dir);
    resetBoardModules();
    network::resetState();
    network::netmsg::resetState();
    configureDemoBoard(dir);
    users::installLoginSeams();
    core::setAidePoster(messages::postAideNote);
    messages::state().seams.now = [] { return kNetNow; };
    users::setGuestDefaults();
    users::initUserRooms();
    for (auto [initials, name] : {std::pair{"sn", "Sample Node"}, {"bo", "Bob"}, {"ca", "Carol"}})
      ASSERT_EQ(0, users::createUser(name, initials, "secret1"));
    editUserRecord("Sample Node", [](users::LogRecord& r) { r.node = true; });
    addRoom(kSharedRoom, "Shared", rooms::roomFlag::kShared | rooms::roomFlag::kPublic);
    dir.write("NODES.VEL", kNetNodes);
    dir.write("ROUTE.VEL", kNetRoutes);
    ASSERT_TRUE(becomeUser("Sample Node"));
    ASSERT_TRUE(network::readNode("Sample Node"));
    line.sent.clear();
  }
  void TearDown() override {
    core::closeDataFiles();
    resetBoardModules();
    network::resetState();
    network::netmsg::resetState();
    core::setAidePoster(nullptr);
    core::setConsoleSink(nullptr);
    TerminalTest::TearDown();
  }

  static void addRoom(int r, const std::string& name, uint16_t flags) {
    rooms::RoomRecord rec;
    rec.gen = 1;
    rec.flags = uint16_t(rooms::roomFlag::kInUse | flags);
    rec.name = name;
    const int back = rooms::state().curRoomNo;
    rooms::state().roomBuf = rec;
    rooms::state().curRoomNo = r;
    rooms::putRoom(r);
    rooms::syncRoomTab();
    rooms::getRoom(back);
  }

  // Message n as MSG.DAT holds it, with its text.
  static messages::MessageRecord stored(uint32_t n) {
    messages::State& st = messages::state();
    int16_t slot = messages::msgIndex(n);
    EXPECT_GE(slot, 0);
    if (slot < 0) return {};
    st.msgFile.seek(st.msgTab[size_t(slot)].location);
    EXPECT_TRUE(messages::readMsgHeader());
    messages::MessageRecord m = st.curMsg;
    for (int c; (c = messages::readRingByte()) > 0;) m.text.push_back(char(c));
    return m;
  }
  // The messages stored after number `before`.
  static std::vector<messages::MessageRecord> storedSince(uint32_t before) {
    std::vector<messages::MessageRecord> out;
    for (uint32_t n = before + 1; n <= core::cfg().newestMsg; ++n) out.push_back(stored(n));
    return out;
  }

  // Every message of a network file in #HOMEPATH or #TEMPPATH, as read back.
  std::vector<messages::MessageRecord> netFile(const std::string& name) {
    std::vector<messages::MessageRecord> out;
    std::FILE* f = std::fopen((dir / name).c_str(), "rb");
    if (f == nullptr) return out;
    while (network::readNetMessage(f)) out.push_back(messages::state().curMsg);
    std::fclose(f);
    return out;
  }

  // The text of the pending aide message (empty when none).
  std::string pendingAide() const {
    if (!core::aideMessagePending()) return "";
    std::fflush(core::syslog::state().aideFile);
    return dir.readText("temp/aidemsg.tmp");
  }

  ScratchDir dir;
};

}  // namespace qtest
