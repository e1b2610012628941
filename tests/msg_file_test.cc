// The message ring, the message table and their rebuild, on a real MSG.DAT
// in a scratch directory.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "base/system.h"
#include "messages/msg_file.h"
#include "base/name_hash.h"
#include "rooms/room_tab.h"
#include "users/call_vars.h"

using namespace messages;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// A plain literal turned into a string_view ends at its first NUL, so a part that holds NUL bytes
// has to be passed with its explicit length, as string_view("2\0", 2).
Bytes bytesOf(std::initializer_list<std::string_view> parts) {
  Bytes b;
  for (std::string_view p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

class MsgFile : public ::testing::Test {
 protected:
  void SetUp() override {
    core::resetState();
    resetState();
    users::callVars() = {};
    core::setConsoleSink([](std::string_view) {});
    // mkdtemp writes the chosen name over the X's, so the template has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/qvel_msgXXXXXX";
    dir_ = mkdtemp(tmpl);
    path_ = dir_ + "/MSG.DAT";
    rooms::roomTab()[0].name = "Lobby";
    rooms::roomTab()[5].name = "Chat";
    core::cfg().nodeName = "Hub";
    // The clock stands still at 1000, so an undated message gets the field "D1000\0". The byte
    // images and the header lengths worked out below depend on those six bytes.
    state().seams.now = [] { return int32_t(1000); };
    // These two seams stand in for the user's visit list: the board stores a message number under
    // a visit slot, and a room's last seen number is the slot that visitIndex_ gives for it.
    state().seams.setLastVisit = [this](int i, uint32_t n) { lastVisit_[size_t(i)] = n; };
    state().seams.lastSeen = [this](int room) { return lastVisit_[size_t(visitIndex_[size_t(room)])]; };
  }
  void TearDown() override {
    resetState();
    core::setConsoleSink(nullptr);
    fs::remove_all(dir_);
  }

  // A cleared MSG.DAT of k KiB and a table of n slots, rebuilt as configure does.
  void fresh(int k, int n) {
    // The sizes go into the configuration first, because allocMsgTab takes no arguments. The file
    // has to exist before it is zapped, and be zapped before the table is built from it. A failed
    // ASSERT here leaves only this helper; the calling test runs on.
    core::cfg().messageK = int16_t(k);
    core::cfg().nMessages = int16_t(n);
    allocMsgTab();
    ASSERT_TRUE(createMsgFile(path_));
    zapMsgFil();
    buildMsgTab();
  }

  void logIn(const std::string& name) {
    // Being logged in changes what is written, not just what is seen: without it an ordinary
    // author's name is dropped from the record.
    state().seams.loggedIn = [] { return true; };
    state().seams.userName = [name] { return name; };
  }

  // Writes a message the way message entry does; returns its number.
  uint32_t post(uint8_t room, const std::string& text, const std::function<void(MessageRecord&)>& set = {}) {
    // Works on the shared curMsg, so whatever header was read before is lost. The set callback
    // runs last and may override the text and the room. The message is first appended to the file,
    // then entered in the table, and its number is taken from newestMsg after both.
    MessageRecord& m = state().curMsg;
    clearMessage(m);
    m.text = text;
    m.room = room;
    if (set) set(m);
    EXPECT_TRUE(appendMessage());
    registerMessage();
    return core::cfg().newestMsg;
  }

  // Reads the file through a stream of its own. The board's handle is closed first, so that
  // nothing it may still hold back is missed, and opened again because the tests go on posting and
  // reading.
  Bytes fileBytes() {
    closeMsgFile();
    std::ifstream in(path_, std::ios::binary);
    Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(openMsgFile(path_));
    return b;
  }
  // Replaces the whole file, which may end up shorter than the configured ring. The table is not
  // rebuilt here: the caller either seeks to a header itself or calls buildMsgTab.
  void writeFile(const Bytes& b) {
    closeMsgFile();
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    out.close();
    ASSERT_TRUE(openMsgFile(path_));
  }

  // The header and the whole text of message n, read as the reader does.
  std::string readBack(uint32_t n) {
    // A message that has left the table has a negative slot and gives "<gone>". Otherwise curMsg
    // is overwritten with the header found, which several tests inspect afterwards.
    int16_t s = msgIndex(n);
    if (s < 0) return "<gone>";
    state().msgFile.seek(state().msgTab[size_t(s)].location);
    EXPECT_TRUE(readMsgHeader());
    std::string text, piece;
    while (getMsgWord(piece, 150) != 0) text += piece;
    // getMsgWord returns 0 together with the last piece, so the loop ends before that piece is
    // added.
    text += piece;
    return state().curMsg.number + ":" + text;
  }

  std::string dir_, path_;
  // Indexed by visit slot, not by room. visitIndex_ starts as zeros, so every room looks at slot 0
  // until a test points it elsewhere.
  std::array<uint32_t, 16> lastVisit_{};
  std::array<int, core::MAXROOMS> visitIndex_{};
};

TEST(MsgTabCodec, KnownByteImage) {
  MsgTabEntry e;
  e.flags = MT_MAIL | MT_RELEASED;
  e.flags2 = MT_DUPLICATE;
  e.location = 0x00012345;
  e.dupDistance = 0x0203;
  e.room = 7;
  e.addressHash = 0xA1B2;
  e.authorHash = 0x0102;
  e.forwardHash = 0xFFFE;
  e.sourceId = -2;
  e.originHash = 0x4321;
  // Numbers lie low byte first. By offset: 0 flags, 1 flags2, 2 location (four bytes), 6
  // dupDistance, 8 room, 9 addressHash, 11 authorHash, 13 forwardHash, 15 sourceId (four bytes, so
  // -2 is FE FF FF FF), 19 originHash; 21 bytes in all.
  const uint8_t want[21] = {0x11, 0x01, 0x45, 0x23, 0x01, 0x00, 0x03, 0x02, 0x07, 0xB2, 0xA1,
                            0x02, 0x01, 0xFE, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0x21, 0x43};
  uint8_t got[21];
  encodeMsgTabEntry(e, got);
  EXPECT_EQ(Bytes(want, want + 21), Bytes(got, got + 21));
  uint8_t again[21];
  // Decoding is checked by encoding its result again: a field lost or misplaced on the way in
  // would change the bytes.
  encodeMsgTabEntry(decodeMsgTabEntry(want), again);
  EXPECT_EQ(Bytes(want, want + 21), Bytes(again, again + 21));
}

TEST(MsgRing, Arithmetic) {
  const uint32_t size = 1024;
  // An advance that lands exactly on the end stays at 1024, one byte more gives 1. Several laps
  // are taken off as well: 1023 + 3000 = 4023, less 3 * 1024 leaves 951.
  struct Case { uint64_t offset, n; uint32_t want; } cases[] = {
      {0, 0, 0}, {0, 7, 7}, {1020, 4, 1024},  // ends exactly at the end: next write wraps
      {1020, 5, 1}, {1024, 1, 1}, {1024, 0, 1024}, {1000, 1024, 1000}, {1023, 3000, 951},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.want, ringAdvance(c.offset, c.n, size)) << c.offset << "+" << c.n;
  // The end position 1024 and 0 are the same place in the file; this is the step that turns the
  // one into the other before writing.
  EXPECT_EQ(0u, ringWritePos(1024, size));
  EXPECT_EQ(1023u, ringWritePos(1023, size));
  // A number below the table's base has no slot. The last case shows that a slot past 65535 is not
  // cut to 16 bits.
  EXPECT_EQ(-1, slotOf(4, 5));
  EXPECT_EQ(0, slotOf(5, 5));
  EXPECT_EQ(70000, slotOf(70005, 5));
}

TEST_F(MsgFile, ZapWritesPlaceholderAndRebuildsToOne) {
  fresh(2, 16);
  Bytes b = fileBytes();
  ASSERT_EQ(2048u, b.size());
  // The placeholder is a complete message: marker FF, room 3, attribute 0, number "1" and an empty
  // text after M. It takes 7 bytes, so in the tests below the first posted message is number 2 at
  // offset 7.
  EXPECT_EQ(Bytes({0xFF, 0x03, 0x00, 0x31, 0x00, 0x4D, 0x00}), Bytes(b.begin(), b.begin() + 7));
  EXPECT_TRUE(std::all_of(b.begin() + 7, b.end(), [](uint8_t c) { return c == 0; }));
  const core::ConfigRecord& c = core::cfg();
  EXPECT_EQ(1u, c.msgTabBase);
  EXPECT_EQ(1u, c.oldestMsg);
  EXPECT_EQ(1u, c.newestMsg);
  EXPECT_EQ(7u, c.writeLoc);
  EXPECT_EQ(1, msgTabCount());
  EXPECT_EQ(3, state().msgTab[0].room);
}

TEST_F(MsgFile, AppendWritesFieldsInOrderWithTheirExceptions) {
  fresh(1, 16);
  logIn("Ann");
  post(0, "Hi there", [](MessageRecord& m) {
    m.author = "Ann";
    m.to = "Bob";
    m.group = "Ignored only as a flag";
    m.title = "Dr";
    m.path = "a!b";
    m.restriction = "";        // empty fields are not written
  });
  Bytes b = fileBytes();
  // The order is fixed by the writer and not by the order in which the fields were set: after
  // marker, room, attribute and number come A, D, N, G, R, P and T, and M with the text closes the
  // record.
  Bytes want = bytesOf({"\xFF", std::string_view("\0\0", 2), std::string_view("2\0", 2),
                        std::string_view("AAnn\0", 5), std::string_view("D1000\0", 6),
                        std::string_view("NDr\0", 4), std::string_view("GIgnored only as a flag\0", 24),
                        std::string_view("RLobby\0", 7), std::string_view("Pa!b\0", 5),
                        std::string_view("TBob\0", 5), std::string_view("MHi there\0", 10)});
  EXPECT_EQ(want, Bytes(b.begin() + 7, b.begin() + 7 + long(want.size())));
  EXPECT_EQ(7 + want.size(), core::cfg().writeLoc);

  const MsgTabEntry& e = state().msgTab[size_t(msgIndex(2))];
  EXPECT_EQ(MT_MAIL, e.flags);   // T wins over G
  EXPECT_EQ(nameHash("Bob"), e.addressHash);
  EXPECT_EQ(nameHash("Ann"), e.authorHash);
  EXPECT_EQ(7u, e.location);
}

TEST_F(MsgFile, AuthorDateAndRoomNameExceptions) {
  struct Case {
    const char* what;
    bool loggedIn;
    std::function<void(MessageRecord&)> set;
    // Built with an explicit length, since the NUL that ends each field would otherwise end the
    // string.
    std::string header;   // the bytes between the number and M
  } cases[] = {
      {"guest author dropped", false, [](MessageRecord& m) { m.author = "Ann"; },
       std::string("D1000\0RChat\0", 12)},
      {"board's own name kept without login", false, [](MessageRecord& m) { m.author = "hub"; },
       std::string("Ahub\0D1000\0RChat\0", 17)},
      {"record's date kept", true, [](MessageRecord& m) { m.date = "77"; },
       std::string("D77\0RChat\0", 10)},
      {"network message keeps its room name", true,
       [](MessageRecord& m) { m.origin = "Far"; m.roomName = "Elsewhere"; },
       std::string("D1000\0RElsewhere\0OFar\0", 22)},
      {"network message without a room name", true, [](MessageRecord& m) { m.origin = "Far"; },
       std::string("D1000\0OFar\0", 11)},
      {"duplicate carries only C", true,
       [](MessageRecord& m) { m.author = "Ann"; m.copyOf = "1"; m.date = "5"; m.roomName = "X"; },
       std::string("C1\0", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a cleared file, so its message is again number 2 at offset 7 and one
    // expected image fits them all.
    fresh(1, 16);
    if (c.loggedIn) logIn("Ann"); else state().seams.loggedIn = nullptr;
    post(5, "", c.set);
    Bytes b = fileBytes();
    // The literal is split because "\02" would be read as one octal escape instead of a NUL
    // followed by the digit 2.
    Bytes want = bytesOf({"\xFF\x05", std::string_view("\0" "2\0", 3), c.header, std::string_view("M\0", 2)});
    EXPECT_EQ(want, Bytes(b.begin() + 7, b.begin() + 7 + long(want.size())));
  }
}

TEST_F(MsgFile, MessagesAcrossTheEndReadBack) {
  fresh(1, 64);
  logIn("Ann");
  std::vector<std::pair<uint32_t, std::string>> sent;
  for (int i = 0; i < 12; ++i) {
    // The texts grow from 50 to 193 characters, 1458 in all, so 12 messages cannot fit in 1024
    // bytes and the ring has to wrap.
    std::string text = "message " + std::to_string(i) + " " + std::string(size_t(40 + 13 * i), 'a' + char(i));
    sent.push_back({post(0, text), text});
  }
  // Some message must have crossed the end of the 1 KiB file.
  bool crossed = false;
  for (auto& [n, text] : sent) {
    int16_t s = msgIndex(n);
    if (s < 0) continue;
    // The 10 is less than the real overhead of a message, so this test can miss a crossing but
    // does not report one that did not happen.
    if (state().msgTab[size_t(s)].location + text.size() + 10 > 1024) crossed = true;
    EXPECT_EQ(std::to_string(n) + ":" + text, readBack(n));
  }
  EXPECT_TRUE(crossed);
  EXPECT_LT(core::cfg().writeLoc, 1024u);
}

TEST_F(MsgFile, MessageEndingExactlyAtTheEndPutsTheNextAtZero) {
  fresh(1, 64);
  logIn("Ann");
  // Header of message 2: FF room attr "2\0" "D1000\0" "RLobby\0" "M" = 19 bytes, text + NUL.
  size_t textLen = 1024 - 7 - 19 - 1;
  // The placeholder's 7 bytes, 19 of header, 997 of text and the NUL make exactly 1024.
  post(0, std::string(textLen, 'x'));
  EXPECT_EQ(1024u, core::cfg().writeLoc);
  uint32_t n = post(0, "after");
  // The live table records the write position before it is wrapped, so 1024 is a valid location
  // here and has to read back like 0.
  EXPECT_EQ(1024u, state().msgTab[size_t(msgIndex(n))].location);
  EXPECT_EQ(std::to_string(n) + ":after", readBack(n));
  EXPECT_EQ(0xFF, fileBytes()[0]);
  buildMsgTab();
  EXPECT_EQ(0u, state().msgTab[size_t(msgIndex(n))].location);   // where the marker lies
  EXPECT_EQ(std::to_string(n) + ":after", readBack(n));
}

TEST_F(MsgFile, TextLongerThanTheRingKeepsWhatFitsAndItsOwnStart) {
  fresh(1, 64);
  logIn("Ann");
  // Message 2's header is 19 bytes (see above); the ring holds 1024 in all.
  uint32_t n = post(0, std::string(3000, 'x'));
  // Of the 3000 characters 1024 - 19 - 1 = 1004 are kept, which makes the record exactly one lap
  // long.
  EXPECT_EQ(std::to_string(n) + ":" + std::string(1024 - 19 - 1, 'x'), readBack(n));
  EXPECT_EQ(n, core::cfg().oldestMsg);   // it pushed out the placeholder, not itself
  buildMsgTab();
  EXPECT_EQ(std::to_string(n) + ":" + std::string(1024 - 19 - 1, 'x'), readBack(n));
  // After a full lap the write position is back at 7, on the long message's own marker, so the
  // next message has to push out the one that fills the ring.
  uint32_t next = post(0, "after");
  EXPECT_EQ(std::to_string(next) + ":after", readBack(next));
}

TEST_F(MsgFile, OverwritingTheOldestAdvancesOldestAndTheTable) {
  fresh(1, 64);
  logIn("Ann");
  // Room 0 is pointed at slot 15 instead of slot 0, which the board keeps at the newest number and
  // under which no message would count as new.
  visitIndex_[0] = 15;
  uint32_t a = post(0, std::string(300, 'a'));
  uint32_t b = post(0, std::string(300, 'b'));
  uint32_t c = post(0, std::string(300, 'c'));
  ASSERT_EQ(1u, core::cfg().oldestMsg);   // the placeholder survives until now
  countRoomMessages();
  // Three and not four: the placeholder lies in room 3.
  EXPECT_EQ(3, state().roomMsgCount[0].total);
  post(0, std::string(100, 'd'));         // wraps over the placeholder and message a
  const core::ConfigRecord& cf = core::cfg();
  // Messages a, b and c take 320 bytes each, which puts the write position at 7 + 960 = 967. The
  // new one needs 120, so 57 go before the end and 63 at the start, over the placeholder and the
  // marker of a at 7.
  EXPECT_EQ(b, cf.oldestMsg);
  EXPECT_EQ(b, cf.msgTabBase);
  EXPECT_EQ(b, lastVisit_[15]);
  EXPECT_EQ(cf.newestMsg, lastVisit_[0]);
  EXPECT_EQ(-1, msgIndex(a));
  EXPECT_EQ(std::to_string(c) + ":" + std::string(300, 'c'), readBack(c));
  // This total was kept up to date by the write itself; the recount that follows has to agree with
  // it.
  EXPECT_EQ(3, state().roomMsgCount[0].total);   // a left, d came
  countRoomMessages();
  EXPECT_EQ(3, state().roomMsgCount[0].total);
}

TEST_F(MsgFile, FullTableDropsExactlyOneSlotPerMessage) {
  fresh(8, 4);
  for (int i = 0; i < 3; ++i) post(0, "x");
  ASSERT_EQ(1u, core::cfg().msgTabBase);
  ASSERT_EQ(4, msgTabCount());
  // The placeholder and three messages fill the four slots. Message 5 moves the base from 1 to 2
  // and so lands in slot 5 - 2 = 3.
  uint32_t n = post(0, "y");
  EXPECT_EQ(2u, core::cfg().msgTabBase);
  EXPECT_EQ(1u, core::cfg().oldestMsg);   // still in the file, no longer indexed
  EXPECT_EQ(4, msgTabCount());
  EXPECT_EQ(3, msgIndex(n));
}

// The table a rebuild finds must be the one the live writes kept.
TEST_F(MsgFile, RebuildOfAWrappedRingMatchesTheLiveTable) {
  struct Case { int k, slots, messages; } cases[] = {
      {1, 64, 5}, {1, 64, 40}, {2, 8, 40}, {4, 200, 300}, {3, 16, 17}, {2, 1000, 6},
  };
  // A fixed seed makes a failure come back the same way in each run.
  std::mt19937 rng(7);
  for (const Case& cs : cases) {
    SCOPED_TRACE(testing::Message() << cs.k << "K " << cs.slots << " slots " << cs.messages);
    fresh(cs.k, cs.slots);
    logIn("Ann");
    uint32_t prev = 1;   // the newest message that is not itself a duplicate
    for (int i = 0; i < cs.messages; ++i) {
      int kind = int(rng() % 4);
      uint32_t n = post(uint8_t(rng() % 6), std::string(size_t(rng() % 120), 'q'), [&](MessageRecord& m) {
        m.author = "Ann";
        if (kind == 1) m.to = "Bob";
        if (kind == 2) m.group = "Club";
        // Only a base that is still in the table is copied, and prev passes over duplicates, so no
        // duplicate refers to another duplicate.
        if (kind == 3 && msgIndex(prev) >= 0) m.copyOf = std::to_string(prev);
      });
      if (state().curMsg.copyOf.empty()) prev = n;
    }
    core::ConfigRecord live = core::cfg();
    MsgTabRing liveTab = state().msgTab;
    // Impossible values, so that a number the rebuild forgot to set cannot pass by still holding
    // the live one.
    core::cfg().msgTabBase = core::cfg().oldestMsg = core::cfg().newestMsg = core::cfg().writeLoc = 99999;
    buildMsgTab();
    const core::ConfigRecord& c = core::cfg();
    EXPECT_EQ(live.oldestMsg, c.oldestMsg);
    EXPECT_EQ(live.newestMsg, c.newestMsg);
    EXPECT_EQ(live.msgTabBase, c.msgTabBase);
    // Compared modulo the ring size, because the live position may be the end where the rebuild
    // has 0.
    EXPECT_EQ(live.writeLoc % (cs.k * 1024u), c.writeLoc % (cs.k * 1024u));
    ASSERT_EQ(liveTab.size(), state().msgTab.size());
    for (size_t i = 0; i < msgTabCount(); ++i) {
      uint8_t a[21], b[21];
      MsgTabEntry le = liveTab[i], re = state().msgTab[i];
      // A message written at exactly the end is recorded there live and found at 0.
      if (le.location == uint32_t(cs.k * 1024)) le.location = 0;
      // A duplicate whose base has left is linked live but not by a rebuild.
      if ((le.flags2 & MT_DUPLICATE) && le.dupDistance > i) {
        // The base would lie at slot i - dupDistance, which is below 0 here. What the duplicate
        // takes over from its base cannot be found again, so only what its own record tells is
        // compared.
        EXPECT_EQ(le.location, re.location);
        EXPECT_EQ(le.room, re.room);
        EXPECT_EQ(le.dupDistance, re.dupDistance);
        continue;
      }
      encodeMsgTabEntry(le, a);
      encodeMsgTabEntry(re, b);
      EXPECT_EQ(Bytes(a, a + 21), Bytes(b, b + 21)) << "slot " << i;
    }
  }
}

TEST_F(MsgFile, RebuildKeepsOnlyTheNewestWhenTheFileHoldsMore) {
  fresh(4, 8);
  for (int i = 0; i < 30; ++i) post(0, "short");
  // Thirty short messages stay well under 4 KiB, so the ring has not wrapped and the placeholder
  // is still in the file.
  ASSERT_EQ(1u, core::cfg().oldestMsg);
  buildMsgTab();
  EXPECT_EQ(31u, core::cfg().newestMsg);
  EXPECT_EQ(1u, core::cfg().oldestMsg);
  // Message 31 is the newest and there are 8 slots, so the table starts at 31 - 8 + 1 = 24.
  EXPECT_EQ(24u, core::cfg().msgTabBase);
  EXPECT_EQ(8, msgTabCount());
  EXPECT_EQ("24:short", readBack(24));
  EXPECT_EQ("<gone>", readBack(23));
}

TEST_F(MsgFile, DuplicateIsLinkedToItsBase) {
  fresh(1, 64);
  logIn("Ann");
  uint32_t base = post(5, "secret", [](MessageRecord& m) { m.author = "Ann"; m.to = "Bob"; m.sourceId = "42"; });
  ASSERT_TRUE(copyMessage(base, 1));
  uint32_t dup = core::cfg().newestMsg;
  uint32_t loc = state().msgTab[size_t(msgIndex(dup))].location;
  Bytes b = fileBytes();
  // The duplicate carries just its own room and number, the reference C2 and an empty text;
  // addressee, author and source are not repeated in the file.
  Bytes want = bytesOf({"\xFF\x01", std::string_view("\0" "3\0", 3), std::string_view("C2\0M\0", 5)});
  EXPECT_EQ(want, Bytes(b.begin() + loc, b.begin() + loc + long(want.size())));
  // The first pass checks what the live write linked, the second what the rebuild at the end of
  // the first pass found. The entry is looked up anew each time because the table was rebuilt in
  // between.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass ? "after rebuild" : "live");
    const MsgTabEntry& d = state().msgTab[size_t(msgIndex(dup))];
    EXPECT_EQ(MT_MAIL, d.flags);
    EXPECT_EQ(MT_DUPLICATE, d.flags2);
    EXPECT_EQ(1, d.dupDistance);
    EXPECT_EQ(1, d.room);
    EXPECT_EQ(nameHash("Bob"), d.addressHash);
    EXPECT_EQ(nameHash("Ann"), d.authorHash);
    EXPECT_EQ(42, d.sourceId);
    buildMsgTab();
  }
}

TEST_F(MsgFile, ChangeMessageRewritesRoomAndAttributeInPlace) {
  fresh(1, 64);
  visitIndex_[3] = 15;
  visitIndex_[0] = 15;
  uint32_t n = post(0, "move me");
  uint32_t after = post(0, "stays");
  countRoomMessages();
  EXPECT_EQ(2, state().roomMsgCount[0].visible);
  // The position is an arbitrary one: changeMessage seeks about to rewrite the header and has to
  // put the caller's position back.
  state().msgFile.seek(123);
  changeMessage(n, 3, ATTR_RECEIVED | ATTR_RELEASED);
  EXPECT_EQ(123u, state().msgFile.tell());
  const MsgTabEntry& e = state().msgTab[size_t(msgIndex(n))];
  EXPECT_EQ(3, e.room);
  EXPECT_EQ(MT_RECEIVED | MT_RELEASED, e.flags);
  EXPECT_EQ(1, state().roomMsgCount[0].visible);
  EXPECT_EQ(1, state().roomMsgCount[0].news);
  // The counts of both rooms follow the move at once, without a recount.
  EXPECT_EQ(2, state().roomMsgCount[3].total);   // with the placeholder
  EXPECT_EQ(std::to_string(n) + ":move me", readBack(n));
  EXPECT_EQ(3, state().curMsg.room);
  EXPECT_EQ(ATTR_RECEIVED | ATTR_RELEASED, state().curMsg.attribute);
  EXPECT_EQ(std::to_string(after) + ":stays", readBack(after));
  // Room 0xFF means that the room stays as it is and only the attribute changes.
  changeMessage(n, 0xFF, 0);
  readBack(n);
  EXPECT_EQ(3, state().curMsg.room);
  EXPECT_EQ(0, state().curMsg.attribute);
}

// The moderated count beside the table follows every change of a slot and
// equals what a recount of the table finds, live and after a rebuild.
TEST_F(MsgFile, ModeratedCountFollowsStoreReleaseRingAndRebuild) {
  // Restriction "M" holds a message for moderation and is counted; "Y" marks it restricted as well
  // but does not count.
  auto moderated = [](MessageRecord& m) { m.restriction = "M"; m.author = "Ann"; };
  auto problem = [](MessageRecord& m) { m.restriction = "Y"; m.author = "Ann"; };
  auto check = [](uint32_t want, const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(want, state().moderatedCount);
    // recountModerated overwrites the count, so the running value is saved first and compared with
    // what the table gives.
    uint32_t live = state().moderatedCount;
    recountModerated();
    EXPECT_EQ(live, state().moderatedCount) << "the count drifted from the table";
  };
  fresh(1, 64);
  logIn("Ann");
  uint32_t m1 = post(0, std::string(200, 'm'), moderated);
  post(0, "problem", problem);
  post(0, "plain");
  check(1, "stored");
  EXPECT_EQ(MT_RESTRICTED, state().msgTab[size_t(msgIndex(m1 + 1))].flags);
  uint32_t m2 = post(5, "second", moderated);
  check(2, "a second one");

  changeMessage(m1, 0xFF, ATTR_RELEASED);
  ASSERT_TRUE(copyMessage(m1, 0));   // the release's duplicate is not held
  check(1, "released");
  // Clearing the released bit makes m1 held again, beside m2.
  changeMessage(m1, 0xFF, 0);
  check(2, "release taken back");
  changeMessage(m2, 0xFF, ATTR_RECEIVED);   // other attribute bits change nothing
  check(2, "received");

  buildMsgTab();
  check(2, "rebuilt");

  // The ring overwrites the first one (and the placeholder before it).
  while (msgIndex(m1) >= 0) post(0, std::string(150, 'x'));
  // m2 was written after m1, so it is still in the ring when m1 goes, and the count falls one at a
  // time.
  check(1, "overwritten by the ring");
  while (msgIndex(m2) >= 0) post(0, std::string(150, 'x'));
  check(0, "both gone");
  buildMsgTab();
  check(0, "rebuilt empty");
}

// A full table drops slots without the ring having wrapped.
TEST_F(MsgFile, ModeratedCountLosesSlotsDroppedFromAFullTable) {
  fresh(8, 4);
  post(0, "held", [](MessageRecord& m) { m.restriction = "M"; });
  for (int i = 0; i < 2; ++i) post(0, "x");
  EXPECT_EQ(1u, state().moderatedCount);
  // The placeholder, the held message and two others fill the four slots. This post drops the
  // placeholder, and the next one drops the held message and with it the count.
  post(0, "y");
  post(0, "z");
  EXPECT_EQ(0u, state().moderatedCount);
  EXPECT_EQ(1u, core::cfg().oldestMsg);   // still in the file, no longer indexed
  buildMsgTab();
  EXPECT_EQ(0u, state().moderatedCount);
}

TEST_F(MsgFile, HeaderReaderCutsLongValuesAndSkipsUnknownFields) {
  fresh(1, 16);
  std::string longName(40, 'n');
  // W is a letter the reader does not know. The value of A is longer than the record keeps, and T
  // after both shows that the reader still finds the start of the next field.
  Bytes img = bytesOf({std::string_view("\xFF\x05\x00", 3), std::string_view("9\0", 2), "A", longName, std::string_view("\0", 1),
                       std::string_view("Wwhat\0", 6), std::string_view("TBob\0", 5),
                       std::string_view("Mtext here\0", 11)});
  img.resize(1024, 0);
  writeFile(img);
  state().msgFile.seek(0);
  ASSERT_TRUE(readMsgHeader());
  const MessageRecord& m = state().curMsg;
  EXPECT_EQ("9", m.number);
  // 30 of the 40 characters are kept; the rest is read past up to the NUL.
  EXPECT_EQ(std::string(30, 'n'), m.author);
  EXPECT_EQ("Bob", m.to);
  EXPECT_EQ(5, m.room);
  std::string piece;
  std::vector<std::string> pieces;
  int stop;
  while ((stop = getMsgWord(piece, 150)) != 0) pieces.push_back(piece);
  pieces.push_back(piece);
  EXPECT_EQ((std::vector<std::string>{"text ", "here"}), pieces);
}

// A damaged ring whose last field runs round the file to the NUL of its own
// message number: the field letter came next again, so the header was read
// for ever. Both a whole ring and a file shorter than the ring.
TEST_F(MsgFile, HeaderRunningRoundTheRingEndsAfterOneLap) {
  fresh(1, 16);
  for (size_t size : {size_t(1024), size_t(12)}) {
    SCOPED_TRACE(size);
    // The "9" is a part of its own because "\x019" would be read as a single hex escape. The
    // attribute is 1 rather than 0 since a NUL would end the literal.
    Bytes img = bytesOf({"\xFF\x05\x01", "9", std::string_view("\0", 1), "RLobby"});
    // The parts make 11 bytes, so a size of 12 adds a single 'x'. The only NUL in the image is at
    // offset 4, right before the R.
    img.resize(size, 'x');
    writeFile(img);
    state().msgFile.seek(0);
    ASSERT_TRUE(readMsgHeader());
    EXPECT_EQ("9", state().curMsg.number);
  }
}

TEST_F(MsgFile, GetMsgWordStopsAtItsSizeAndPushesBack) {
  fresh(1, 16);
  Bytes img = bytesOf({std::string_view("\xFF\x00\x00", 3), std::string_view("9\0", 2), std::string_view("M  abcdef  gh\0", 14)});
  img.resize(1024, 0);
  writeFile(img);
  state().msgFile.seek(0);
  ASSERT_TRUE(readMsgHeader());
  std::string p;
  // A size of 6 gives at most 5 characters. The return value is the character that comes next,
  // which is not consumed: the following call begins with that 'd'.
  EXPECT_EQ('d', getMsgWord(p, 6));
  EXPECT_EQ("  abc", p);
  EXPECT_EQ('g', getMsgWord(p, 150));
  // The spaces after a word belong to its piece, so the pieces joined together give the text back
  // unchanged.
  EXPECT_EQ("def  ", p);
  EXPECT_EQ(0, getMsgWord(p, 150));
  EXPECT_EQ("gh", p);
}

TEST_F(MsgFile, ValuesNeverCarryAStartMarker) {
  fresh(1, 16);
  logIn("Ann");
  // The text literal is split because b is a hex digit and "\xFFb" would be one escape.
  post(0, "a\xFF" "b", [](MessageRecord& m) { m.author = "A\xFFnn"; });
  Bytes b = fileBytes();
  // The count starts at offset 1 to pass over the placeholder's marker. The FF bytes are left out,
  // not replaced, so the text reads back as "ab".
  EXPECT_EQ(1, std::count(b.begin() + 1, b.end(), 0xFF));   // only message 2's own marker
  EXPECT_EQ(std::to_string(core::cfg().newestMsg) + ":ab", readBack(core::cfg().newestMsg));
  EXPECT_EQ("Ann", state().curMsg.author);
}

// Visibility, answered from the table alone.
TEST(MsgVisible, Rules) {
  const uint16_t me = nameHash("Ann"), bob = nameHash("Bob"), club = nameHash("Club");
  auto mail = [](uint16_t to, uint16_t from) {
    MsgTabEntry e;
    e.flags = MT_MAIL;
    e.addressHash = to;
    e.authorHash = from;
    return e;
  };
  // Releasing leaves the original and adds a duplicate. The author sees the original and other
  // users the copy, so nobody meets the message twice; a guest sees neither.
  auto restricted = [](uint16_t from, bool released, bool dup) {
    MsgTabEntry e;
    e.flags = uint8_t(MT_RESTRICTED | (released ? MT_RELEASED : 0));
    e.flags2 = dup ? MT_DUPLICATE : 0;
    e.dupDistance = dup ? 1 : 0;
    e.authorHash = from;
    return e;
  };
  MsgTabEntry pub;
  MsgTabEntry group;
  group.flags = MT_GROUP;
  group.addressHash = club;
  MsgTabEntry net = mail(me, bob);
  net.flags2 = MT_NETMAIL;
  MsgTabEntry fwd = mail(bob, bob);
  fwd.forwardHash = me;
  MsgTabEntry ownRemote = mail(bob, me);
  ownRemote.originHash = nameHash("Far");
  MsgTabEntry orphan;
  orphan.flags2 = MT_DUPLICATE;
  // The cases below are judged as if in slot 5. A distance of 6 points to slot -1, so the base has
  // left the table, while the distance 1 of a released copy points to slot 4.
  orphan.dupDistance = 6;

  Viewer guest;
  Viewer user{true, me, false, false, 0, {}};
  Viewer member{true, me, false, false, 0, {nameHash("Other"), club}};
  // Belongs to Club as well as Other, but reading is limited to Other, so membership alone does
  // not show the Club message.
  Viewer restrictedRead = member;
  restrictedRead.readGroup = nameHash("Other");
  Viewer aide{true, me, true, false, 0, {}};
  Viewer sysop{true, me, false, true, 0, {}};

  struct Case { const char* what; MsgTabEntry e; Viewer v; bool want; } cases[] = {
      {"public, guest", pub, guest, true},
      {"mail, guest", mail(me, bob), guest, false},
      {"mail to me", mail(me, bob), user, true},
      {"mail to Bob", mail(bob, nameHash("Cy")), user, false},
      {"my own local mail", mail(bob, me), user, true},
      {"my mail that came back from afar", ownRemote, user, false},
      {"net mail named like me", net, user, false},
      {"forwarded to me", fwd, user, true},
      {"Sysop mail, sysop", mail(nameHash("SYSOP"), bob), sysop, true},
      {"Sysop mail, aide", mail(nameHash("Sysop"), bob), aide, false},
      {"Aide mail, aide", mail(nameHash("aide"), bob), aide, true},
      {"group, member", group, member, true},
      {"group, non-member", group, user, false},
      {"group, guest", group, guest, false},
      {"group, read restricted to another group", group, restrictedRead, false},
      {"restricted, plain user", restricted(bob, false, false), user, false},
      {"restricted, its author", restricted(me, false, false), user, true},
      {"restricted, aide", restricted(bob, false, false), aide, true},
      {"released original, aide", restricted(bob, true, false), aide, false},
      {"released original, author", restricted(me, true, false), user, true},
      {"released copy, others", restricted(bob, true, true), user, true},
      {"released copy, its author", restricted(me, true, true), user, false},
      {"released copy, guest", restricted(bob, true, true), guest, false},
      {"duplicate whose base left", orphan, user, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, msgVisibleTo(c.e, 5, c.v)) << c.what;
}

TEST_F(MsgFile, CountsFollowVisibilityAndLastSeen) {
  fresh(4, 64);
  logIn("Ann");
  state().seams.memberGroupHashes = [] { return std::vector<uint16_t>{nameHash("Club")}; };
  post(5, "a");
  post(5, "b", [](MessageRecord& m) { m.to = "Bob"; m.author = "Cy"; });
  post(5, "c", [](MessageRecord& m) { m.group = "Club"; });
  // Set between the posts, so that "d" and "e" are the ones after the last visit.
  lastVisit_[2] = core::cfg().newestMsg;   // seen up to here
  visitIndex_[5] = 2;
  post(5, "d", [](MessageRecord& m) { m.group = "Chess"; });
  post(5, "e");
  countRoomMessages();
  const RoomMsgCount& r = state().roomMsgCount[5];
  EXPECT_EQ(5, r.total);
  // Visible are a, c and e: b is mail between two others and d is for a group Ann is not in. Of
  // the two later messages that leaves e as the only new one.
  EXPECT_EQ(3, r.visible);
  EXPECT_EQ(1, r.news);
}

// A damaged MSG.DAT gives some table, never a crash or a hang.
TEST_F(MsgFile, TruncatedAndFlippedFilesRebuild) {
  fresh(1, 16);
  logIn("Ann");
  for (int i = 0; i < 14; ++i)
    post(uint8_t(i % 3), std::string(size_t(20 + 7 * i), 'z'), [](MessageRecord& m) { m.copyOf = ""; m.to = "Bob"; });
  Bytes good = fileBytes();
  auto check = [&] {
    buildMsgTab();
    const core::ConfigRecord& c = core::cfg();
    // The base may be one past the newest number, which is how an empty table looks.
    EXPECT_LE(c.msgTabBase, c.newestMsg + 1);
    EXPECT_LE(msgTabCount(), 17);
    countRoomMessages();
  };
  // Cuts the file at each possible length, from empty to whole, so that every field of a header is
  // broken off somewhere.
  for (size_t len = 0; len <= good.size(); len += 1) {
    writeFile(Bytes(good.begin(), good.begin() + long(len)));
    check();
  }
  std::mt19937 rng(3);
  for (int round = 0; round < 300; ++round) {
    Bytes bad = good;
    // Flips one to four single bits in a fresh copy of the good file, so damage does not add up
    // from round to round.
    for (int f = 0; f < 1 + round % 4; ++f) bad[rng() % bad.size()] ^= uint8_t(1u << (rng() % 8));
    if (round % 50 == 0) std::fill(bad.begin(), bad.end(), 'x');   // no marker, no NUL
    writeFile(bad);
    check();
    // The board must still be able to write after such a rebuild.
    post(0, "after");
  }
}

}  // namespace
