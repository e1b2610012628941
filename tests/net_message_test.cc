// The network form of a message (a known byte image both ways, the path,
// the read rules on damaged input), mail routing into a node's mail file,
// saveMessage's route check, and the export of a room for a node.
#include "network/net_message.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "messaging/entry.h"
#include "messages/msg_file.h"
#include "tests/net_fixture.h"

namespace {

using messages::MessageRecord;
using qtest::netBytes;
using namespace std::string_literals;

// The writer, the reader and the router all work on the one message in messages::state().curMsg,
// so a test fills it, calls the code and looks there again for what was filled in.
class NetMessageTest : public qtest::NetTest {
 protected:
  // A reference, not a copy: written() completes fields in it and readAll() or netFile()
  // overwrites it.
  MessageRecord& cur() { return messages::state().curMsg; }

  // The rewind is required between writing and reading the same stream. c is an int so that the
  // 0xFF that starts a message is not taken for the end of the file.
  std::string written() {
    std::FILE* f = std::tmpfile();
    EXPECT_TRUE(network::writeNetMessage(f));
    std::rewind(f);
    std::string out;
    for (int c; (c = std::getc(f)) != EOF;) out.push_back(char(c));
    std::fclose(f);
    return out;
  }
  // Each message is copied out of curMsg before the next read replaces it; reading ends at the
  // first call that finds no whole message.
  std::vector<MessageRecord> readAll(const std::string& bytes) {
    std::FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    std::vector<MessageRecord> out;
    while (network::readNetMessage(f)) out.push_back(cur());
    std::fclose(f);
    return out;
  }
};

TEST_F(NetMessageTest, WrittenInFieldOrderWithDefaultsAndColoursStripped) {
  MessageRecord& m = cur();
  m = MessageRecord{};
  m.attribute = 0x04;
  m.number = "12";
  // The literal is split because a hex escape takes in all hex digits after it: "\x013" would be
  // the single byte 0x13, not a colour code and its digit.
  m.author = "Al\x01" "3ice";
  m.date = "700000000";
  m.path = "Hub";
  m.roomName = "Lobby";
  m.title = "Dr\x01" "3";          // N keeps its colour codes
  m.linkedFile = "secret.txt";      // never written
  m.copyOf = "7";                   // never written
  m.text = "Hi\n";
  // The s suffix covers the joined literal and keeps its length; without it the string would end
  // at the first zero byte. Origin and region come from this board, S from the number, and the
  // path "Hub" has grown by this node.
  const std::string expected =
      "\xFF\x04"
      "12\0"
      "AAlice\0"
      "D700000000\0"
      "ODemo Board\0"
      "oLocalhost\0"
      "PHub!Demo Board\0"
      "RLobby\0"
      "S12\0"
      "NDr\x01" "3\0"
      "MHi\n\0"s;
  EXPECT_EQ(expected, written());
  // What was filled in is in curMsg as well.
  EXPECT_EQ("Demo Board", m.origin);
  EXPECT_EQ("Localhost", m.originRegion);
  EXPECT_EQ("Hub!Demo Board", m.path);
  EXPECT_EQ("12", m.sourceId);

  // readAll reads into curMsg, which m refers to, so the checks on the filled-in fields have to
  // come before this line.
  auto back = readAll(expected);
  ASSERT_EQ(1u, back.size());
  const MessageRecord& r = back[0];
  EXPECT_EQ(0x04, r.attribute);
  EXPECT_EQ("12", r.number);
  EXPECT_EQ("Alice", r.author);
  EXPECT_EQ("700000000", r.date);
  EXPECT_EQ("Demo Board", r.origin);
  EXPECT_EQ("Localhost", r.originRegion);
  EXPECT_EQ("Hub!Demo Board", r.path);
  EXPECT_EQ("Lobby", r.roomName);
  EXPECT_EQ("12", r.sourceId);
  EXPECT_EQ("Dr\x01" "3", r.title);
  EXPECT_EQ("Hi\n", r.text);
  EXPECT_TRUE(r.linkedFile.empty());
}

TEST_F(NetMessageTest, EmptyDateIsNowAndEmptyPathIsThisNode) {
  MessageRecord& m = cur();
  m = MessageRecord{};
  m.number = "3";
  m.origin = "Elsewhere";
  m.originRegion = "Far";
  const std::string out = written();
  // The exact comparison works because SetUp replaces the message clock with one that returns
  // kNetNow.
  EXPECT_EQ(std::to_string(qtest::kNetNow), m.date);
  EXPECT_EQ("Demo Board", m.path);
  EXPECT_EQ("Elsewhere", m.origin) << "a given origin is kept";
  // The zero byte in the search shows that the path ends there and that the given origin was not
  // added as a further stop.
  EXPECT_NE(std::string::npos, out.find("PDemo Board\0"s));
}

// A grown path is the old one, a '!' and the node name. 242 + 1 + 10 gives 253 and is accepted;
// 243 gives 254, which with its closing zero byte would reach 255, and is refused.
TEST_F(NetMessageTest, PathGrowsUntilItWouldReach255) {
  const std::string node = "Demo Board";   // 10 characters
  struct Case {
    size_t length;
    bool overflow;
  } cases[] = {{1, false}, {242, false}, {243, true}, {255, true}};
  for (const Case& c : cases) {
    bool overflow = false;
    std::string path(c.length, 'x');
    std::string grown = network::grownPath(path, node, overflow);
    EXPECT_EQ(c.overflow, overflow) << c.length;
    // On overflow the path comes back whole and unchanged, not cut or partly extended.
    EXPECT_EQ(c.overflow ? path : path + "!" + node, grown) << c.length;
  }
  // Starts as true to show that grownPath also clears the flag. An empty path becomes just the
  // node name, without a '!'.
  bool overflow = true;
  EXPECT_EQ(node, network::grownPath("", node, overflow));
  EXPECT_FALSE(overflow);

  // The writer reports the overflow and leaves the path as it was.
  MessageRecord& m = cur();
  m = MessageRecord{};
  m.number = "44";
  m.path = std::string(250, 'p');
  // 250 + 1 + 10 would be 261. written() still expects success: the message goes out with its old
  // path, and the trouble shows in netError and the aide note.
  written();
  EXPECT_EQ(std::string(250, 'p'), m.path);
  EXPECT_TRUE(network::state().netError);
  EXPECT_NE(std::string::npos, pendingAide().find(" \n Path overflow in message #44\n"));
}

TEST_F(NetMessageTest, ReadingSkipsGarbageAndKeepsWithinLimits) {
  std::string bytes = "junk before\r\n";
  // The carriage return and the 0xFF inside the author are dropped, leaving "Bob"; in the middle
  // of a field 0xFF must not start a new message.
  bytes += netBytes("5", {{'A', "Bo\rb\xFF"},
                          {'L', "linked.txt"},                       // dropped
                          {'C', "3"},                                // dropped
                          {'R', std::string(40, 'r')},               // cut, rest skipped
                          {'P', std::string(300, 'p')},              // cut at 255
                          {'T', "Carol"}},
                    "text");
  // With nothing but a number and text, this one shows the defaults: origin, region and path from
  // the loaded node, source id from the number.
  bytes += netBytes("6", {}, "second");
  auto got = readAll(bytes);
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ("Bob", got[0].author);
  EXPECT_TRUE(got[0].linkedFile.empty());
  EXPECT_TRUE(got[0].copyOf.empty());
  EXPECT_EQ(std::string(30, 'r'), got[0].roomName);
  EXPECT_EQ(std::string(255, 'p'), got[0].path);
  EXPECT_EQ("Carol", got[0].to) << "the field after an over-long one is still found";
  EXPECT_EQ("text", got[0].text);
  // Defaults from the node being networked with.
  EXPECT_EQ("Sample Node", got[1].origin);
  EXPECT_EQ("Test Region", got[1].originRegion);
  EXPECT_EQ("6", got[1].sourceId);
  EXPECT_EQ("Sample Node", got[1].path);
}

TEST_F(NetMessageTest, MessageCutOffByTheEndIsNotReturned) {
  const std::string whole = qtest::roomMsg("9", "Bob", 1000, "hello");
  // Tries every cut from nothing up to one byte short. The last lacks just the zero byte after the
  // text, so that byte is what completes a message.
  for (size_t len = 0; len < whole.size(); ++len)
    EXPECT_TRUE(readAll(whole.substr(0, len)).empty()) << len;
  EXPECT_EQ(1u, readAll(whole).size());
}

// --- routing -------------------------------------------------------------------

class RouteMailTest : public NetMessageTest {
 protected:
  // Resets the whole of curMsg, so a test sets further fields after this call, and calls it again
  // before another routeMail because writing fills in fields and extends the path.
  void mailTo(const std::string& node, const std::string& path = "") {
    MessageRecord& m = cur();
    m = MessageRecord{};
    m.number = "77";
    m.author = "Bob";
    m.to = "Zed";
    m.destNode = node;
    m.path = path;
    m.text = "hello";
  }
};

TEST_F(RouteMailTest, ByRouteToTheViaNodesMailFile) {
  mailTo("Far");
  EXPECT_TRUE(network::routeMail());
  auto out = netFile("hub.mai");
  ASSERT_EQ(1u, out.size());
  EXPECT_EQ("Far", out[0].destNode);
  EXPECT_EQ("Zed", out[0].to);
  // The path was empty, so it now begins with this board.
  EXPECT_EQ("Demo Board", out[0].path);
  EXPECT_FALSE(network::state().netError);
  // Routing needs Hub's block to learn its mail file, yet the caller is still in the middle of
  // networking with Sample Node. The 30 is Sample Node's #EXPIRE; Hub's block has none.
  EXPECT_EQ("Sample Node", network::state().netNode.name) << "the node networked with stays loaded";
  EXPECT_EQ(30, network::state().netNode.expire);
}

TEST_F(RouteMailTest, DirectNodeWithoutRoute) {
  // There is no route for this node, so its own block is used, found without regard to case.
  mailTo("sample node");
  EXPECT_TRUE(network::routeMail());
  EXPECT_EQ(1u, netFile("sample.mai").size());
  EXPECT_FALSE(dir.exists("hub.mai"));
}

TEST_F(RouteMailTest, UnknownNodeTakesTheDefaultRoute) {
  dir.write("ROUTE.VEL", std::string(qtest::kNetRoutes) + "#DEFAULT_ROUTE Hub\n");
  mailTo("Nowhere");
  EXPECT_TRUE(network::routeMail());
  EXPECT_EQ(1u, netFile("hub.mai").size());
  // Success and netError are independent: the mail is written, but taking the default route is
  // still reported to the aides.
  EXPECT_TRUE(network::state().netError);
  EXPECT_NE(std::string::npos,
            pendingAide().find(" \n Can't find mail route to Nowhere, defaulting mail route to Hub."));
}

TEST_F(RouteMailTest, UnknownNodeWithoutDefaultRouteFails) {
  mailTo("Nowhere");
  // Without a route, a node block or a default there is no file to write to, and routeMail returns
  // false.
  EXPECT_FALSE(network::routeMail());
  EXPECT_TRUE(network::state().netError);
  EXPECT_NE(std::string::npos, pendingAide().find(" \n Default mail route not found."));
}

TEST_F(RouteMailTest, CircularPathIsRefused) {
  // This board stands second in the path, so the letter has been here before; it is refused before
  // Hub's mail file is created.
  mailTo("Hub", "Sample Node!Demo Board!Other");
  EXPECT_FALSE(network::routeMail());
  EXPECT_FALSE(dir.exists("hub.mai"));
  EXPECT_NE(std::string::npos,
            pendingAide().find(" \n Circular route found in mail message #77.\n Path 'Sample Node!Demo Board!Other'."));
  // At the start of the path it is the origin, not a circle.
  network::state().netError = false;
  mailTo("Hub", "Demo Board!Other");
  EXPECT_TRUE(network::routeMail());
}

TEST_F(RouteMailTest, SavedMailForAnotherNodeGoesToItsMailFile) {
  // saveMessage reaches the route check through these hooks, so they must be in place before the
  // save.
  network::installNetMessageHooks();
  messages::entry::state().mailMode = true;
  mailTo("Far");
  // Set after mailTo, which clears the record.
  cur().room = rooms::MAILROOM;
  const uint32_t before = core::cfg().newestMsg;
  messages::saveMessage();
  auto out = netFile("hub.mai");
  ASSERT_EQ(1u, out.size());
  // The copy for Hub carries this board as origin and the new local number as source id, while the
  // stored one keeps an empty origin. What the writer fills in must therefore not reach the local
  // message.
  EXPECT_EQ("Demo Board", out[0].origin);
  EXPECT_EQ(std::to_string(before + 1), out[0].sourceId);
  auto here = storedSince(before);
  ASSERT_EQ(1u, here.size());
  EXPECT_EQ("Far", here[0].destNode);
  EXPECT_TRUE(here[0].origin.empty()) << "a local message has no origin";
  EXPECT_FALSE(core::aideMessagePending());
}

TEST_F(RouteMailTest, SavedMailForThisBoardIsNotRouted) {
  network::installNetMessageHooks();
  // The default route makes the check below mean something: if this board's own name were treated
  // as an unknown node, the letter would end up in hub.mai.
  dir.write("ROUTE.VEL", std::string(qtest::kNetRoutes) + "#DEFAULT_ROUTE Hub\n");
  messages::entry::state().mailMode = true;
  mailTo("Demo Board");
  cur().to = "Bob";
  cur().room = rooms::MAILROOM;
  messages::saveMessage();
  EXPECT_FALSE(dir.exists("hub.mai"));
}

// --- export --------------------------------------------------------------------

class ExportTest : public NetMessageTest {
 protected:
  // Stores curMsg directly, without saveMessage and its route check. The number is read from
  // newestMsg after both calls.
  uint32_t post(int room, const std::string& author, const std::string& to = "") {
    MessageRecord& m = cur();
    m = MessageRecord{};
    m.room = uint8_t(room);
    m.author = author;
    m.to = to;
    m.text = "by " + author;
    messages::appendMessage();
    messages::registerMessage();
    return core::cfg().newestMsg;
  }
};

TEST_F(ExportTest, RoomsTheNodeMaySee) {
  using namespace rooms::roomFlag;
  EXPECT_TRUE(network::canNodeSee(qtest::kSharedRoom));
  EXPECT_FALSE(network::canNodeSee(rooms::LOBBY)) << "not shared";
  addRoom(5, "Club room", kShared | kGroupOnly);
  // The new generation leaves the node's account outside group 7, so the shared flag alone does
  // not open the room to it.
  rooms::roomTab()[5].group = 7;
  halls::state().groups[7].gen = 9;
  EXPECT_FALSE(network::canNodeSee(5));
  // Read-only opens a shared group room even to a node that is not a member.
  rooms::roomTab()[5].flags |= kReadOnly;
  EXPECT_TRUE(network::canNodeSee(5));
  rooms::roomTab()[rooms::AIDEROOM].flags |= kShared;
  EXPECT_FALSE(network::canNodeSee(rooms::AIDEROOM));
  // The Aide room needs both the shared flag and an account with aide rights; neither alone will
  // do.
  users::state().curUser.aide = true;
  EXPECT_TRUE(network::canNodeSee(rooms::AIDEROOM));
  EXPECT_FALSE(network::canNodeSee(400));
}

TEST_F(ExportTest, NewPublicMessagesOfTheRoomOnly) {
  users::LogRecord& acct = users::state().curUser;
  const uint32_t old = post(qtest::kSharedRoom, "Bob");
  // Visit slot 3 holds the number of the first message and the room points at that slot, so just
  // what came after it counts as new.
  acct.lastVisit[3] = old;
  acct.roomVisit[qtest::kSharedRoom].visitIndex = 3;
  const uint32_t fresh = post(qtest::kSharedRoom, "Carol");
  // A message whose author is the board itself is not exported.
  post(qtest::kSharedRoom, "Demo Board");           // a system note
  post(qtest::kSharedRoom, "Bob", "Carol");         // mail
  post(rooms::LOBBY, "Bob");                        // another room
  network::exportRoom(qtest::kSharedRoom, "room.0");
  auto out = netFile("temp/room.0");
  ASSERT_EQ(1u, out.size());
  EXPECT_EQ("Carol", out[0].author);
  EXPECT_EQ(std::to_string(fresh), out[0].number);
  EXPECT_EQ(std::to_string(fresh), out[0].sourceId);
  EXPECT_EQ("Demo Board", out[0].origin);
  EXPECT_EQ("Shared", out[0].roomName);
  // The export counts as a visit: the room's index moves from 3 to 0, and msgsRead rises by the
  // one message sent.
  EXPECT_EQ(0, acct.roomVisit[qtest::kSharedRoom].visitIndex);
  EXPECT_EQ(1, users::session::state().msgsRead);
}

TEST_F(ExportTest, ReleasedCopyGoesOutUnrestricted) {
  const uint32_t base = post(qtest::kSharedRoom, "Bob");
  // Restricted and released: the duplicate in the room is what readers see.
  messages::changeMessage(base, 0xFF, messages::ATTR_RELEASED);
  // post() stores no restriction, so the flag is set in the table by hand before the copy is made.
  messages::state().msgTab[size_t(messages::msgIndex(base))].flags |= messages::MT_RESTRICTED;
  messages::copyMessage(base, qtest::kSharedRoom);
  const uint32_t copy = core::cfg().newestMsg;
  std::FILE* f = std::fopen((dir / "temp/one").c_str(), "wb");
  // Called with the copy's number, yet the message goes out under the number of the original, with
  // the released bit and the restriction taken off, so the remote sees one ordinary message.
  network::exportMessage(copy, f);
  std::fclose(f);
  auto out = netFile("temp/one");
  ASSERT_EQ(1u, out.size());
  EXPECT_EQ(std::to_string(base), out[0].number);
  EXPECT_EQ(0, out[0].attribute & messages::ATTR_RELEASED);
  EXPECT_TRUE(out[0].restriction.empty());
}

}  // namespace
