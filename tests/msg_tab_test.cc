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

#include "base/cron_table.h"
#include "base/le.h"
#include "base/system.h"
#include "board/table_check.h"
#include "board/tables.h"
#include "messages/msg_file.h"
#include "base/name_hash.h"
#include "rooms/room_record.h"
#include "rooms/room_tab.h"
#include "tests/scratch_dir.h"
#include "users/call_vars.h"
#include "users/log_record.h"
#include "users/log_tab.h"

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
    c.maxText = 800;   // what the configuration lowers #MAXTEXT to for so small a file
    c.nMessages = kSlots;
    c.nodeName = "Hub";
    c.msgPath = dir / "home";
    core::allocTables();
    // The data files a load checks the saved tables against: four free
    // user slots, and rooms 0 to 7 by name.
    dir.writeBytes("home/LOG.DAT", Bytes(4 * users::logDisk::kSize, 0));
    for (int i = 0; i < 4; ++i) users::logTab()[size_t(i)].slot = uint16_t(i);
    Bytes roomDat(size_t(core::MAXROOMS) * rooms::roomDisk::kSize, 0);
    for (int r = 0; r < 8; ++r) {
      rooms::RoomRecord rec;
      rec.name = "Room " + std::to_string(r);
      rooms::encodeRoomRecord(rec, roomDat.data() + size_t(r) * rooms::roomDisk::kSize);
      rooms::roomTab()[size_t(r)] = rooms::roomTabEntryOf(rec);
    }
    dir.writeBytes("home/ROOM.DAT", roomDat);
    core::readCronFile();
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

  // The four counters, the bytes of msg.tab as an orderly shutdown leaves
  // them, and MSG.DAT.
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
    Bytes msg = dir.read("home/MSG.DAT");
    EXPECT_EQ(2048u, msg.size());
    out.insert(out.end(), msg.begin(), msg.end());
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

std::string fixturePath() { return std::string(QVEL_SOURCE_DIR) + "/tests/msg_tab_fixture/evening.bin"; }

}  // namespace

// The same sequence of operations must leave the same msg.tab (and MSG.DAT)
// as the table did before it became a ring, so that an older build and this one can each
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
  ASSERT_TRUE(core::loadTables()) << core::takeRefusedTable();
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
  const size_t snap = 16 + size_t(kSlots) * 21 + 2048;
  for (size_t at = 0; at < want.size(); at += snap)
    EXPECT_EQ(Bytes(want.begin() + long(at), want.begin() + long(at + snap)),
              Bytes(image.begin() + long(at), image.begin() + long(at + snap)))
        << "snapshot " << at / snap;
}

// The ring against a plain array moved the way the table used to move:
// every slot, the one past the ring included, after every kind of move,
// of every size, from every position of the ring's start.
TEST(MsgTabRingModel, MovesLikeABlockMovedArray) {
  const size_t n = 9, ring = n - 1;
  std::mt19937 rng(11);
  MsgTabRing tab;
  tab.assign(n, MsgTabEntry{});
  std::vector<MsgTabEntry> model(n);
  uint32_t stamp = 0;
  for (int round = 0; round < 4000; ++round) {
    uint32_t what = rng() % 10;
    if (what < 5) {
      // A write to any slot, the last one too.
      size_t s = rng() % n;
      MsgTabEntry e;
      e.location = ++stamp;
      e.room = uint8_t(s);
      tab[s] = e;
      model[s] = e;
    } else {
      size_t k = rng() % 12 == 0 ? ring + rng() % 3 : rng() % (ring / 2 + 1);
      size_t kk = std::min(k, ring);
      if (what < 8) {
        tab.dropOldest(k);
        std::move(model.begin() + long(kk), model.begin() + long(ring), model.begin());
        std::fill(model.begin() + long(ring - kk), model.begin() + long(ring), MsgTabEntry{});
      } else {
        tab.makeRoomBelow(k);
        std::move_backward(model.begin(), model.begin() + long(ring - kk), model.begin() + long(ring));
        std::fill(model.begin(), model.begin() + long(kk), MsgTabEntry{});
      }
    }
    for (size_t s = 0; s < n; ++s) ASSERT_EQ(model[s], tab[s]) << "round " << round << " slot " << s;
  }
  MsgTabRing copy = tab;
  EXPECT_TRUE(copy == tab);
  copy[3].sourceId += 1;
  EXPECT_FALSE(copy == tab);
  copy.assign(n, MsgTabEntry{});   // starts again at the front
  copy.dropOldest(0);
  for (size_t s = 0; s < n; ++s) EXPECT_EQ(MsgTabEntry{}, copy[s]);
}

// A full table whose start has gone round the ring more than once: every
// number still finds its own message, and deleting the oldest or the newest
// message (whichever end of the ring's storage they lie at) changes that
// message alone, in the file, in its entry and in the room counts.
TEST_F(MsgTable, FullTableAcrossTheWrapKeepsEveryNumberAndItsEdges) {
  core::cfg().messageK = 16;   // room for every message: only the table wraps
  createMsgFile(dir / "home/MSG.DAT");
  zapMsgFil();
  buildMsgTab();
  const core::ConfigRecord& c = core::cfg();
  auto numberAt = [](uint32_t n) {
    state().msgFile.seek(state().msgTab[size_t(msgIndex(n))].location);
    EXPECT_TRUE(readMsgHeader());
    return state().curMsg.number + "/" + std::to_string(state().curMsg.room);
  };
  for (int i = 1; i < kSlots; ++i) post(5, 10);
  ASSERT_EQ(kSlots, msgTabCount());
  ASSERT_EQ(1u, c.msgTabBase);
  // The first registration after full drops exactly the placeholder.
  uint32_t first = post(5, 10);
  EXPECT_EQ(2u, c.msgTabBase);
  EXPECT_EQ(kSlots, msgTabCount());
  EXPECT_EQ(-1, msgIndex(1));
  EXPECT_EQ(kSlots - 1, msgIndex(first));

  for (int lap = 0; lap < 2 * kSlots + 3; ++lap) {
    SCOPED_TRACE(lap);
    uint32_t newest = post(uint8_t(4 + lap % 2), 10, [&](MessageRecord& m) {
      if (lap % 3 == 0) m.to = "Ann";   // mail: counted for her, not for others
    });
    ASSERT_EQ(kSlots, msgTabCount());
    ASSERT_EQ(newest - kSlots + 1, c.msgTabBase);
    uint32_t oldest = c.msgTabBase;
    for (uint32_t n : {oldest, oldest + 1, oldest + 11, newest - 1, newest})
      EXPECT_EQ(std::to_string(n) + "/" + std::to_string(state().msgTab[size_t(msgIndex(n))].room), numberAt(n));

    countRoomMessages();
    const RoomMsgCount before4 = state().roomMsgCount[4], before5 = state().roomMsgCount[5];
    const RoomMsgCount beforeDump = state().roomMsgCount[3];
    const uint8_t oldRoom = state().msgTab[0].room, newRoom = state().msgTab[size_t(kSlots - 1)].room;
    const MsgTabEntry second = state().msgTab[1], last = state().msgTab[size_t(kSlots - 2)];
    changeMessage(oldest, 3, 0xFF);
    changeMessage(newest, 3, 0xFF);
    EXPECT_EQ(std::to_string(oldest) + "/3", numberAt(oldest));
    EXPECT_EQ(std::to_string(newest) + "/3", numberAt(newest));
    EXPECT_EQ(3, state().msgTab[0].room);
    EXPECT_EQ(3, state().msgTab[size_t(kSlots - 1)].room);
    EXPECT_EQ(second, state().msgTab[1]);
    EXPECT_EQ(last, state().msgTab[size_t(kSlots - 2)]);
    // The counts kept by the change equal a recount.
    RoomMsgCount live4 = state().roomMsgCount[4], live5 = state().roomMsgCount[5];
    RoomMsgCount liveDump = state().roomMsgCount[3];
    countRoomMessages();
    EXPECT_EQ(live4.total, state().roomMsgCount[4].total);
    EXPECT_EQ(live5.visible, state().roomMsgCount[5].visible);
    EXPECT_EQ(liveDump.total, state().roomMsgCount[3].total);
    EXPECT_EQ(beforeDump.total + 2, state().roomMsgCount[3].total);
    EXPECT_EQ(before4.total + before5.total - 2, state().roomMsgCount[4].total + state().roomMsgCount[5].total);
    // Put back, so the next lap starts from the same kind of table.
    changeMessage(oldest, oldRoom, 0xFF);
    changeMessage(newest, newRoom, 0xFF);
  }
}
