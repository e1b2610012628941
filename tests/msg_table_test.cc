// The message table as a ring of slots: the bytes of msg.tab after a long
// run of stores, drops, changes, saves, loads and rebuilds, against a copy
// kept from the table's earlier block-moving form; and the operations that
// meet the wrap of the ring.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/le.h"
#include "core/system.h"
#include "core/tables.h"
#include "messages/msg_file.h"
#include "messages/name_hash.h"
#include "rooms/room_tab.h"
#include "tests/scratch_dir.h"
#include "users/call_vars.h"

using namespace messages;

namespace {

using Bytes = std::vector<uint8_t>;

// A small board: 2 KiB of MSG.DAT and 24 slots, so that both the ring of
// the file and the table wrap many times within a few hundred messages.
class MsgTable : public ::testing::Test {
 protected:
  void SetUp() override {
    core::resetState();
    resetState();
    users::callVars() = {};
    core::setConsoleSink([](std::string_view) {});
    dir.mkdir("home");
    dir.write("home/CRON.VEL", "#DO EXIT 5\n#HOURS 4\n#DAYS Any\n");
    core::state().startDir = dir.path();
    core::ConfigRecord& c = core::cfg();
    c.homePath = dir / "home";
    c.maxLogTab = 4;
    c.messageK = 2;
    c.nMessages = kSlots;
    c.nodeName = "Hub";
    core::allocTables();
    for (int r = 0; r < 8; ++r) rooms::roomTab()[size_t(r)].name = "Room " + std::to_string(r);
    state().seams.now = [] { return int32_t(5000); };
    state().seams.loggedIn = [] { return true; };
    state().seams.userName = [] { return std::string("Ann"); };
    state().seams.setLastVisit = [this](int i, uint32_t n) { lastVisit[size_t(i)] = n; };
    state().seams.lastSeen = [this](int) { return lastVisit[15]; };
    ASSERT_TRUE(createMsgFile(dir / "home/MSG.DAT"));
    zapMsgFil();
    buildMsgTab();
  }
  void TearDown() override {
    core::freeTables();
    resetState();
    core::setConsoleSink(nullptr);
    core::resetState();
  }

  uint32_t post(uint8_t room, size_t textLen, const std::function<void(MessageRecord&)>& set = {}) {
    MessageRecord& m = state().curMsg;
    clearMessage(m);
    m.room = room;
    m.author = "Ann";
    m.text = std::string(textLen, char('a' + core::cfg().newestMsg % 26));
    if (set) set(m);
    EXPECT_TRUE(appendMessage());
    registerMessage();
    return core::cfg().newestMsg;
  }

  // The four counters and the bytes of msg.tab as an orderly shutdown
  // leaves them.
  Bytes shutdownImage() {
    core::saveTables();
    const core::ConfigRecord& c = core::cfg();
    Bytes out(16);
    le::put32(out.data(), c.newestMsg);
    le::put32(out.data() + 4, c.oldestMsg);
    le::put32(out.data() + 8, c.msgTabBase);
    le::put32(out.data() + 12, c.writeLoc);
    Bytes tab = dir.read("home/msg.tab");
    EXPECT_EQ(size_t(kSlots) * 21, tab.size());
    out.insert(out.end(), tab.begin(), tab.end());
    return out;
  }

  // One step of a mixed evening: mostly short messages of every kind, now
  // and then a long one that overwrites many starts at once, duplicates,
  // deletions and attribute changes of messages still in the table.
  void step(std::mt19937& rng) {
    const core::ConfigRecord& c = core::cfg();
    uint32_t r = rng() % 100;
    uint32_t span = c.newestMsg - c.msgTabBase + 1;
    uint32_t some = c.msgTabBase + rng() % span;
    if (r < 8 && span > 1) {
      copyMessage(some, uint8_t(rng() % 6));
    } else if (r < 13) {
      changeMessage(some, 3, 0xFF);                      // deleted: moved to Dump
    } else if (r < 16) {
      changeMessage(some, 0xFF, uint8_t(rng() % 8));     // received / replied / released
    } else if (r < 18) {
      // The edges: the oldest and the newest slot.
      changeMessage(c.msgTabBase, 3, 0xFF);
      changeMessage(c.newestMsg, 0xFF, ATTR_RECEIVED);
    } else {
      size_t len = r < 24 ? 200 + rng() % 500 : rng() % 24;
      uint32_t kind = rng() % 7;
      post(uint8_t(rng() % 8), len, [&](MessageRecord& m) {
        if (kind == 1) m.to = rng() % 2 ? "Bob" : "Sysop";
        if (kind == 1 && rng() % 3 == 0) m.forward = "Cy";
        if (kind == 2) m.group = "Club";
        if (kind == 3) m.restriction = rng() % 2 ? "M" : "Y";
        if (kind == 4) {
          m.origin = "Far";
          m.sourceId = std::to_string(rng() % 100000);
        }
        if (kind == 5) {
          m.to = "Dee";
          m.destNode = "Other";
        }
      });
    }
  }

  static constexpr int kSlots = 24;
  ScratchDir dir;
  std::array<uint32_t, 16> lastVisit{};
};

std::string fixturePath() { return std::string(QVEL_SOURCE_DIR) + "/tests/msg_table_fixture/evening.bin"; }

}  // namespace

// The same sequence of operations must leave the same msg.tab as the table
// did before it became a ring, so that an older build and this one can each
// take up the other's table. The fixture was made by the block-moving table;
// QVEL_WRITE_MSGTAB_FIXTURE=1 writes it anew from the code under test, which
// is only right when the layout of the file is meant to change.
TEST_F(MsgTable, ShutdownBytesMatchTheBlockMovingTable) {
  std::mt19937 rng(2027);
  Bytes image;
  auto run = [&](int n) {
    for (int i = 0; i < n; ++i) step(rng);
    Bytes b = shutdownImage();
    image.insert(image.end(), b.begin(), b.end());
  };
  run(40);    // the table fills for the first time
  // One message longer than the file: it keeps what fits and overwrites
  // every other start, so the whole table goes at once.
  post(4, 4000);
  Bytes b = shutdownImage();
  image.insert(image.end(), b.begin(), b.end());
  run(300);
  // Stopped and started again: the loaded table goes on from the file.
  std::filesystem::current_path(dir.path());
  ASSERT_TRUE(core::loadTables());
  run(150);
  // Rebuilt from MSG.DAT, then more of the same.
  buildMsgTab();
  run(150);

  if (std::getenv("QVEL_WRITE_MSGTAB_FIXTURE")) {
    std::filesystem::create_directories(std::filesystem::path(fixturePath()).parent_path());
    std::ofstream(fixturePath(), std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    GTEST_SKIP() << "fixture written";
  }
  std::ifstream in(fixturePath(), std::ios::binary);
  ASSERT_TRUE(in) << fixturePath();
  Bytes want((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(want.size(), image.size());
  const size_t snap = 16 + size_t(kSlots) * 21;
  for (size_t at = 0; at < want.size(); at += snap)
    EXPECT_EQ(Bytes(want.begin() + long(at), want.begin() + long(at + snap)),
              Bytes(image.begin() + long(at), image.begin() + long(at + snap)))
        << "snapshot " << at / snap;
}
