// Incorporation of received network files: room messages into the shared
// room, duplicates, own messages come back, mail delivered, passed on or
// bounced, group mapping with and without the default group, expiry,
// released messages, the whole incorporate run, the duplicate index, and a
// bounded fuzz run over damaged files.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "messages/dup_index.h"
#include "messages/msg_file.h"
#include "base/name_hash.h"
#include "network/net_message.h"
#include "tests/net_fixture.h"

namespace {

using messages::MessageRecord;
using qtest::kNetNow;
using qtest::kSharedRoom;
using qtest::netBytes;
using qtest::roomMsg;

// Message dates are in seconds, so ages in these tests are written as kNetNow less some multiple
// of this.
constexpr int32_t kDay = 86400;

// Hands network bytes to importFile and checks the outcome in three places: the message store
// (storedSince, stored), the counts of the import, and the mail files of the nodes that letters
// were sent on to. The node being networked with is Sample Node, loaded by NetTest::SetUp, and its
// block sets the expiry and group mapping used here.
class ImportTest : public qtest::NetTest {
 protected:
  // Returns importFile's result, the number of messages stored, which leaves out duplicates,
  // expired messages and mail that was bounced or passed on. The two room names stay those of the
  // shared room even when a test passes MAILROOM.
  int import(const std::string& bytes, int room = kSharedRoom, const char* file = "roomin.0") {
    dir.write(std::string("temp/") + file, bytes);
    return network::importFile(room, file, "Shared", "Remote Shared");
  }
  // Covers the latest import, not a running sum: in SecondImportOfTheSameFileStoresNothing the
  // duplicate count is 2 after one import and 1 after a later one. Read it before importing again.
  const network::ImportCounts& counts() { return network::netmsg::state().last; }

  // A letter carries its recipient in T and its destination node in Z, and has no R field. The
  // number doubles as source id, and the date is one minute old, so the 30 days of expiry do not
  // touch it.
  static std::string mail(const std::string& number, const std::string& to, const std::string& node,
                          const std::string& from = "Alice", const std::string& path = "Sample Node") {
    return netBytes(number,
                    {{'A', from},
                     {'D', std::to_string(kNetNow - 60)},
                     {'O', "Sample Node"},
                     {'o', "Test Region"},
                     {'P', path},
                     {'S', number},
                     {'T', to},
                     {'Z', node}},
                    "mail text");
  }
};

TEST_F(ImportTest, RoomMessagesAreStoredInTheLocalRoom) {
  // storedSince starts at the number after this one, so it has to be taken before the import.
  const uint32_t before = core::cfg().newestMsg;
  EXPECT_EQ(2, import(roomMsg("301", "Alice", kNetNow - kDay, "first") +
                      roomMsg("302", "Alan", kNetNow - kDay, "second")));
  auto got = storedSince(before);
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ(kSharedRoom, got[0].room);
  EXPECT_EQ("Alice", got[0].author);
  EXPECT_EQ("first", got[0].text);
  EXPECT_EQ("301", got[0].sourceId) << "the source id is kept";
  EXPECT_EQ(std::to_string(before + 1), got[0].number) << "a new local number";
  EXPECT_EQ("Shared", got[0].roomName) << "the remote room name becomes ours";
  EXPECT_EQ("Sample Node", got[0].path) << "the path is kept as received";
  EXPECT_EQ("Sample Node", got[1].origin);
}

TEST_F(ImportTest, SecondImportOfTheSameFileStoresNothing) {
  const std::string file = roomMsg("301", "Alice", kNetNow - kDay, "first") +
                           roomMsg("302", "Alan", kNetNow - kDay, "second");
  ASSERT_EQ(2, import(file));
  const uint32_t before = core::cfg().newestMsg;
  // Both messages match on origin, source id, author and date, so nothing is stored and newestMsg
  // must not move.
  EXPECT_EQ(0, import(file));
  EXPECT_EQ(2, counts().duplicate);
  EXPECT_EQ(before, core::cfg().newestMsg);
  // Same origin and source id but another date: a different message.
  EXPECT_EQ(1, import(roomMsg("301", "Alice", kNetNow - 2 * kDay, "other")));
  // The same message forwarded along another route, with another path.
  std::string again = roomMsg("302", "ALAN", kNetNow - kDay, "second");
  // The 12 characters are the letter P and the 11 of "Sample Node"; the zero byte that ends the
  // field stays in place. With the author in capitals as well, this shows that neither the path
  // nor the case of the author makes a message new.
  again.replace(again.find("PSample Node"), 12, "PSample Node!Hub");
  EXPECT_EQ(0, import(again));
  EXPECT_EQ(1, counts().duplicate);
}

TEST_F(ImportTest, DuplicatesFoundAfterTheTableIsRebuilt) {
  ASSERT_EQ(1, import(roomMsg("301", "Alice", kNetNow - kDay, "first")));
  // Whatever the duplicate check needs, origin and source id included, has to come back with the
  // rebuilt table; state left over from the first import is not enough.
  messages::buildMsgTab();
  EXPECT_EQ(0, import(roomMsg("301", "Alice", kNetNow - kDay, "first")));
  EXPECT_EQ(1, counts().duplicate);
}

TEST_F(ImportTest, OwnMessagesAndNonNumericNumbersAreRejected) {
  // The origin is this board's name in lower case, so the comparison must ignore case. Such a
  // message counts as a duplicate although it was not stored before.
  std::string own = netBytes("5", {{'A', "Bob"}, {'D', std::to_string(kNetNow)}, {'O', "demo board"}}, "mine");
  std::string bad = roomMsg("x5", "Alice", kNetNow, "bad");
  // An empty number counts as non-numeric just as "x5" does, which gives the 2 below; the aide
  // note reports both in one line.
  EXPECT_EQ(0, import(own + bad + netBytes("", {}, "empty number")));
  EXPECT_EQ(1, counts().duplicate);
  EXPECT_EQ(2, counts().nonNumeric);
  EXPECT_NE(std::string::npos, pendingAide().find(" \n Rejected 2 messages with non-numeric source ID numbers.\n"));
}

TEST_F(ImportTest, MailForALocalUserIsStoredOnceWithItsRecipient) {
  const uint32_t before = core::cfg().newestMsg;
  // The account is "Bob": the lookup ignores case, while the stored letter keeps the recipient as
  // it was received.
  EXPECT_EQ(1, import(mail("40", "bob", "Demo Board"), rooms::MAILROOM, "mesg.tmp"));
  auto got = storedSince(before);
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(rooms::MAILROOM, got[0].room);
  EXPECT_EQ("bob", got[0].to);
  EXPECT_EQ("Alice", got[0].author);
  // Storing the letter is not enough; the recipient's user record must also be marked, here for an
  // account that is not the one logged in.
  EXPECT_TRUE(qtest::userRecord("Bob").roomVisit[rooms::MAILROOM].hasMail);
  // Mail for Sysop is taken without an account of that name.
  EXPECT_EQ(1, import(mail("41", "Sysop", "Demo Board"), rooms::MAILROOM, "mesg.tmp"));
}

TEST_F(ImportTest, MailSentAgainIsADuplicateButOtherMailOfTheSameSourceIsNot) {
  // A node whose exchange broke sends its mail file again: the mail that
  // came the first time is dropped, by origin and source id with author
  // and date, while a different letter is still taken.
  const uint32_t before = core::cfg().newestMsg;
  const std::string letter = mail("40", "bob", "Demo Board");
  EXPECT_EQ(1, import(letter, rooms::MAILROOM, "mesg.tmp"));
  // The file holds letter 40 again and the new letter 43, so one is dropped and one stored, which
  // makes two since the start.
  EXPECT_EQ(1, import(letter + mail("43", "bob", "Demo Board"), rooms::MAILROOM, "mesg.tmp"));
  EXPECT_EQ(1, counts().duplicate);
  EXPECT_EQ(2u, storedSince(before).size());
  // Same number from another author (another letter that reused it) is new.
  EXPECT_EQ(1, import(mail("40", "bob", "Demo Board", "Carol"), rooms::MAILROOM, "mesg.tmp"));
  EXPECT_EQ(0, counts().duplicate);
}

TEST_F(ImportTest, ABrokenExchangeTakesInWhatCameAndSaysNothingOfWhatDidNot) {
  // Only the mail file came before the line broke: no room file, and no
  // note that the node failed to send one.
  dir.write("temp/mesg.tmp", mail("44", "bob", "Demo Board") + mail("45", "bob", "Demo Board").substr(0, 30));
  const uint32_t before = core::cfg().newestMsg;
  // With false the absent room file goes unmentioned; the default call in
  // RoomFileTheRemoteDidNotSendIsReported prints the line that must be missing here.
  network::incorporate(false);
  auto got = storedSince(before);
  // The 30 bytes kept of letter 45 are 5 for the start and number, 7 for A, 11 for D and then
  // "OSample", so it ends inside its O field, before any text.
  ASSERT_EQ(1u, got.size()) << "the torn second letter is dropped";
  EXPECT_EQ("44", got[0].sourceId);
  EXPECT_EQ(std::string::npos, line.sent.find(" Room not found on other system."));
  EXPECT_FALSE(dir.exists("temp/mesg.tmp"));
}

TEST_F(ImportTest, MailForAnUnknownUserIsBouncedToItsOrigin) {
  const uint32_t before = core::cfg().newestMsg;
  // The result is 0 because a bounced letter is not stored here; the answer goes into the mail
  // file of the node it came from.
  EXPECT_EQ(0, import(mail("42", "Zed", "Demo Board"), rooms::MAILROOM, "mesg.tmp"));
  EXPECT_EQ(before, core::cfg().newestMsg);
  auto out = netFile("sample.mai");
  ASSERT_EQ(1u, out.size());
  EXPECT_EQ("Demo Board", out[0].author);
  EXPECT_EQ("Alice", out[0].to);
  // Sender and recipient change places: the reply is addressed to the letter's author at its
  // origin node and region, and is written in the name of this board.
  EXPECT_EQ("Sample Node", out[0].destNode);
  EXPECT_EQ("Test Region", out[0].destRegion);
  EXPECT_EQ("Demo Board", out[0].origin);
  EXPECT_EQ(" \n No 'Zed' user found on Demo Board.", out[0].text);
  EXPECT_EQ("42", out[0].number) << "numeric, so the origin node accepts it";
}

TEST_F(ImportTest, MailForAThirdNodeIsPassedOnAndNotStored) {
  const uint32_t before = core::cfg().newestMsg;
  // ROUTE.VEL sends mail for Far by way of Hub, so the letter lands in Hub's mail file while its
  // destination remains Far.
  EXPECT_EQ(0, import(mail("43", "Zed", "Far"), rooms::MAILROOM, "mesg.tmp"));
  EXPECT_EQ(before, core::cfg().newestMsg);
  EXPECT_EQ(1, counts().passedOn);
  auto out = netFile("hub.mai");
  ASSERT_EQ(1u, out.size());
  EXPECT_EQ("Zed", out[0].to);
  EXPECT_EQ("Far", out[0].destNode);
  EXPECT_EQ("Sample Node", out[0].origin);
  // This board adds itself to the path when it passes the letter on, which is how a later node can
  // recognise a circle; the origin stays that of the first sender.
  EXPECT_EQ("Sample Node!Demo Board", out[0].path);
  EXPECT_FALSE(dir.exists("sample.mai"));
}

TEST_F(ImportTest, UnroutableMailIsBouncedWithANote) {
  // Nowhere is neither a node in NODES.VEL nor a target in ROUTE.VEL, and there is no default
  // route, so no mail file can take the letter.
  EXPECT_EQ(0, import(mail("44", "Zed", "Nowhere"), rooms::MAILROOM, "mesg.tmp"));
  EXPECT_EQ(1, counts().bounced);
  auto out = netFile("sample.mai");
  ASSERT_EQ(1u, out.size());
  EXPECT_EQ(" \n Can not route mail to 'Nowhere' via path 'Sample Node'.\n", out[0].text);
  EXPECT_NE(std::string::npos,
            pendingAide().find(" \n Can not route mail from 'Sample Node' to 'Nowhere' via path 'Sample Node'.\n"));
}

TEST_F(ImportTest, GroupsAreMappedOrRejected) {
  const uint32_t before = core::cfg().newestMsg;
  auto grp = [](const char* n, const char* g) { return roomMsg(n, "Alice", kNetNow, "g", {{'G', g}}); };
  // The node's block pairs the local group Club with the remote name Clubbers. The match ignores
  // case, and the message is stored under the local name; Strangers has no pair and is dropped
  // without raising netError.
  EXPECT_EQ(1, import(grp("50", "clubbers") + grp("51", "Strangers")));
  EXPECT_EQ(1, counts().unmapped);
  auto got = storedSince(before);
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ("Club", got[0].group);
  EXPECT_FALSE(network::state().netError);

  // Once a default group is given, an unmapped group no longer costs the message: it is stored
  // under the default, but netError is set and a note names the original group.
  network::setDefaultGroupSource([] { return std::string("Everyone"); });
  EXPECT_EQ(1, import(grp("52", "Strangers")));
  EXPECT_EQ("Everyone", stored(core::cfg().newestMsg).group);
  EXPECT_TRUE(network::state().netError);
  EXPECT_NE(std::string::npos, pendingAide().find("Message #52 mapped from group 'Strangers'."));
}

// A message is dropped when its age exceeds expire times a day. For 30 days the limit is 2592000
// seconds: that age is still kept, and 2592001 is not. An expiry of 0 keeps just what is dated
// this very second.
TEST_F(ImportTest, MessagesOlderThanTheNodesExpiryAreDropped) {
  struct Case {
    int16_t expire;
    int32_t age;
    bool kept;
  } cases[] = {{30, 29 * kDay, true}, {30, 30 * kDay, true}, {30, 30 * kDay + 1, false},
               {0, 0, true},          {0, 1, false}};
  // A new number for each case keeps the duplicate check from deciding the result.
  int n = 600;
  for (const Case& c : cases) {
    // Overrides the 30 that SetUp read from NODES.VEL; the import takes the expiry from the loaded
    // node.
    network::state().netNode.expire = c.expire;
    import(roomMsg(std::to_string(++n), "Alice", kNetNow - c.age, "t"));
    EXPECT_EQ(c.kept ? 1 : 0, counts().stored) << c.expire << " " << c.age;
    EXPECT_EQ(c.kept ? 0 : 1, counts().expired) << c.expire << " " << c.age;
  }
}

TEST_F(ImportTest, ReleasedRestrictedMessageArrivesWithItsReleaseCopy) {
  const uint32_t before = core::cfg().newestMsg;
  std::string m = netBytes("60", {{'A', "Alice"}, {'D', std::to_string(kNetNow)}, {'O', "Sample Node"}, {'X', "Y"}},
                           "released", messages::ATTR_RELEASED);
  // One message comes in and the result is 1, yet two numbers are used: the original, which keeps
  // its restriction, and the copy, whose copyOf names the original.
  EXPECT_EQ(1, import(m));
  auto got = storedSince(before);
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ("Y", got[0].restriction);
  EXPECT_EQ(std::to_string(before + 1), got[1].copyOf);
  EXPECT_EQ(kSharedRoom, got[1].room);
}

TEST_F(ImportTest, MissingFileGivesMinusOne) {
  // The -1 sets a file that cannot be opened apart from one that yields no messages, which gives
  // 0.
  EXPECT_EQ(-1, network::importFile(kSharedRoom, "roomin.9", "Shared", "Remote Shared"));
}

TEST_F(ImportTest, IncorporatePrintsTheTableAndCleansUp) {
  std::string shown;
  core::setConsoleSink([&](std::string_view t) { shown += t; });
  // The number in the file name follows the order of the #ROOM lines in the node's block, so
  // roomin.0 is for Shared and roomin.1 for Nowhere. Message 303 is 40 days old and falls to the
  // 30-day expiry.
  dir.write("temp/roomin.0", roomMsg("301", "Alice", kNetNow, "a") + roomMsg("302", "Alan", kNetNow, "b") +
                                 roomMsg("303", "Old", kNetNow - 40 * kDay, "c"));
  // Even an empty file shows that the remote has the room, so the complaint is about the local
  // side, where Nowhere does not exist.
  dir.write("temp/roomin.1", "");
  dir.write("temp/mesg.tmp", mail("40", "Bob", "Demo Board"));
  // No import reads this leftover; the clean-up has to remove it by its name pattern and still
  // spare keep.txt.
  dir.write("temp/ROOM.3", "left over");
  dir.write("temp/keep.txt", "not ours");
  const uint32_t before = core::cfg().newestMsg;
  users::callVars().termIBM = true;   // the rule is drawn in the PC's line characters
  network::incorporate();

  const std::string& out = line.sent;
  EXPECT_NE(std::string::npos, out.find("                           Room:  New: Expired: Duplicate:"));
  EXPECT_NE(std::string::npos, out.find(std::string(59, '\xCD')));
  EXPECT_NE(std::string::npos, out.find("                         Shared     2      1      0")) << out;
  EXPECT_NE(std::string::npos, out.find("                        Nowhere   Room not found on local system."));
  EXPECT_NE(std::string::npos, out.find("Totals:                       1     2      1      0"));
  EXPECT_NE(std::string::npos, out.find(" 1 new message(s)"));
  EXPECT_EQ(before + 4, core::cfg().newestMsg) << "3 stored and the note in Aide";
  EXPECT_FALSE(dir.exists("temp/roomin.0"));
  EXPECT_FALSE(dir.exists("temp/roomin.1"));
  EXPECT_FALSE(dir.exists("temp/mesg.tmp"));
  EXPECT_FALSE(dir.exists("temp/ROOM.3"));
  EXPECT_TRUE(dir.exists("temp/keep.txt"));
  EXPECT_EQ(1, network::netmsg::state().totalExpired);
  // The two room messages and the letter count as entered; the note posted in Aide does not.
  EXPECT_EQ(3, users::session::state().msgsEntered);

  // The note is posted after the imports, so it holds the newest number, and nothing is left
  // pending afterwards.
  MessageRecord note = stored(core::cfg().newestMsg);
  EXPECT_EQ(rooms::AIDEROOM, note.room);
  EXPECT_NE(std::string::npos, note.text.find(" \n No 'Nowhere' room accessable local."));
  EXPECT_NE(std::string::npos, note.text.find(" \n \n While netting with 'Sample Node'\n"));
  EXPECT_FALSE(core::aideMessagePending());
}

TEST_F(ImportTest, RoomFileTheRemoteDidNotSendIsReported) {
  // No file was written to temp/, so Shared has no room file, and the default call reports that on
  // the line and in the Aide note.
  network::incorporate();
  EXPECT_NE(std::string::npos, line.sent.find(" Room not found on other system."));
  MessageRecord note = stored(core::cfg().newestMsg);
  EXPECT_NE(std::string::npos, note.text.find(" \n Can not see room 'Remote Shared' on remote."));
}

// --- the duplicate index ---------------------------------------------------------

TEST(DupIndexTest, AnswersLikeAWalkOverTheTable) {
  // Random stores and lookups are compared with a plain walk over the table. The fixed seed makes
  // a failure repeat at the same step.
  std::mt19937 rng(7);
  const uint32_t cap = 500;
  messages::MsgTabRing tab;
  // One slot more than the 500 messages kept at a time, as message n lives in slot n - base.
  tab.assign(cap + 1, {});
  messages::DupIndex ix;
  uint32_t base = 1, newest = 0;
  ix.rebuild(tab, base, 0, 0);
  for (int step = 0; step < 3000; ++step) {
    // Store one message, dropping the oldest slot when the table is full.
    ++newest;
    // At message 501 with base 1 the slot would be 500, so the oldest goes, base becomes 2 and the
    // slot is 499. The drop and the new base belong together. The index is not told, so lookup
    // must leave out numbers below base.
    if (newest - base >= cap) {
      tab.dropOldest(1);
      ++base;
    }
    messages::MsgTabEntry e;
    // 4 hashes times 50 ids make 200 keys for up to 500 messages, so many keys have several
    // holders and long chains get tested.
    e.originHash = uint16_t(rng() % 4);
    e.sourceId = int32_t(rng() % 50);
    // About one entry in ten is marked as a local copy, which lookup must pass over.
    if (rng() % 10 == 0) e.flags2 = messages::MT_DUPLICATE;
    tab[newest - base] = e;
    ix.add(e, newest);
    // Rebuilds at steps 0, 997, 1994 and 2991, so that adding on top of a rebuilt index is tested
    // too.
    if (step % 997 == 0) ix.rebuild(tab, base, newest - base + 1, newest);

    uint16_t h = uint16_t(rng() % 4);
    int32_t s = int32_t(rng() % 50);
    // Collected from the newest number down, because lookup must return its matches in that order.
    std::vector<uint32_t> walk;
    for (uint32_t n = newest; n >= base && n > 0; --n) {
      const messages::MsgTabEntry& t = tab[n - base];
      if (t.originHash == h && t.sourceId == s && !(t.flags2 & messages::MT_DUPLICATE)) walk.push_back(n);
    }
    ASSERT_EQ(walk, ix.lookup(h, s, tab, base, newest - base + 1)) << step;
  }
}

// --- fuzz ------------------------------------------------------------------------

// Thousands of damaged network files from a seeded generator: every one is
// read and incorporated; nothing may crash, and the table must stay sound.
TEST_F(ImportTest, DamagedFilesNeverCrashOrBreakTheTable) {
  // A group name spoilt by an edit then maps to Everyone, so those messages go on to storage
  // instead of being dropped early.
  network::setDefaultGroupSource([] { return std::string("Everyone"); });
  // The undamaged parts cover a room message, local mail, mail passed on by way of Hub, a mapped
  // group with a restriction, and a bounce.
  const std::string seed = roomMsg("301", "Alice", kNetNow, "first message\nline two") +
                           mail("40", "Bob", "Demo Board") + mail("41", "Zed", "Far") +
                           roomMsg("302", "Alan", kNetNow, "g", {{'G', "Clubbers"}, {'X', "M"}}) +
                           mail("42", "Nobody", "Demo Board");
  std::mt19937 rng(20240611);
  // Bytes with a meaning in the format, such as the field end, the message start and field
  // letters, turn up far more often than with random bytes alone.
  const char alphabet[] = {'\0', '\xFF', 'M', 'A', 'P', 'Z', 'T', '\r', '1', 'x'};
  for (int round = 0; round < 3000; ++round) {
    std::string f = seed;
    int edits = 1 + int(rng() % 8);
    // An erase or a cut can leave nothing, and taking a remainder by a size of zero must be
    // avoided.
    for (int e = 0; e < edits && !f.empty(); ++e) {
      size_t at = rng() % f.size();
      switch (rng() % 5) {
        case 0: f[at] = char(rng()); break;
        case 1: f[at] = alphabet[rng() % sizeof alphabet]; break;
        case 2: f.erase(at, 1 + rng() % 16); break;
        // Runs of up to 300 bytes go past the 255 characters a path may have.
        case 3: f.insert(at, std::string(1 + rng() % 300, char(rng()))); break;
        case 4: f.resize(at); break;
      }
    }
    int got = import(f, kSharedRoom, round % 2 ? "mesg.tmp" : "roomin.0");
    ASSERT_GE(got, 0) << round;
    const core::ConfigRecord& c = core::cfg();
    // The table begins at or before the oldest message, the oldest is not above the newest, and
    // the newest lies at most nMessages slots after the base, so its slot exists.
    ASSERT_LE(c.msgTabBase, c.oldestMsg) << round;
    ASSERT_LE(c.oldestMsg, c.newestMsg) << round;
    ASSERT_LT(c.newestMsg - c.msgTabBase, uint32_t(c.nMessages) + 1) << round;
    // Notes and node mail files would otherwise pile up over 3000 rounds.
    if (core::aideMessagePending()) core::discardAideMessage();
    std::remove((dir / "sample.mai").c_str());
    std::remove((dir / "hub.mai").c_str());
  }
  // The newest message stored is still whole and readable.
  MessageRecord last = stored(core::cfg().newestMsg);
  EXPECT_EQ(std::to_string(core::cfg().newestMsg), last.number);
}

}  // namespace
