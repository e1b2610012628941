// The readers of NODES.VEL and ROUTE.VEL over files in a scratch home: every
// keyword of a node block, the values a block leaves alone, the warnings, the
// shared-room walk, aliases and routes with the default route, a missing
// ROUTE.VEL, and files cut short or full of garbage.
#include "messages/nodes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/syslog.h"
#include "base/system.h"
#include "tests/scratch_dir.h"
#include "tests/terminal_fakes.h"

namespace {

using namespace network;

// Two blocks that differ on purpose. The first sets every value the tests look at; the second sets
// only a phone and one room, so whatever else is found after loading it was left by the first. The
// lower-case #node must still end the first block, and the comment and the plain text line must
// pass without a warning.
const char* const kTwoNodes =
    "; comment line\n"
    "#NODE \"Sample Node\" \"Test Region\"\n"
    "#PHONE 5551234\n"
    "#BAUD 9600\n"
    "#PROTOCOL Zmodem\n"
    "#MAIL_TMP sample.mai\n"
    "#LOGIN W \"name:\" S \"xy;pw^M\"\n"
    "#REDIAL 3\n"
    "#DIAL_TIMEOUT 60\n"
    "#WAIT_TIMEOUT 25\n"
    "#EXPIRE 14\n"
    "#ROOM Lobby \"Their Lobby\"\n"
    "not a keyword line\n"
    "#ROOM Chat Talk\n"
    "#GROUP Club\n"
    "#GROUP Ours Theirs\n"
    "#node Other Elsewhere\n"
    "#PHONE 999\n"
    "#ROOM Misc Misc\n";

class NodesTest : public qtest::TerminalTest {
 protected:
  void SetUp() override {
    TerminalTest::SetUp();
    network::resetState();
    core::syslog::resetState();
    core::cfg().homePath = dir.path();
    dir.mkdir("temp");
    core::cfg().tempPath = dir / "temp";
    // Notes are gathered in a vector, so a test can count them as well as read them. The poster
    // holds this fixture's pointer, which is why TearDown has to take it out again.
    core::setAidePoster([this](const core::AideNote& n) { notes.push_back(n); });
  }
  void TearDown() override {
    network::resetState();
    core::syslog::resetState();
    core::setAidePoster(nullptr);
    TerminalTest::TearDown();
  }
  // Walks the shared rooms of the node that readNode loaded last, in file order. It runs until
  // nextRoom fails, because reaching the end of the walk is also what closes the room file.
  std::vector<std::pair<std::string, std::string>> rooms() {
    std::vector<std::pair<std::string, std::string>> out;
    std::string l, r;
    for (bool ok = firstRoom(l, r); ok; ok = nextRoom(l, r)) out.emplace_back(l, r);
    return out;
  }

  ScratchDir dir;
  std::vector<core::AideNote> notes;
};

TEST_F(NodesTest, EveryKeywordOfTheBlockIsKept) {
  dir.write("NODES.VEL", kTwoNodes);
  ASSERT_TRUE(readNode("sample node")) << "names are compared ignoring case";
  const NodeRecord& n = state().netNode;
  EXPECT_EQ("Sample Node", n.name);
  EXPECT_EQ("Test Region", n.region);
  EXPECT_EQ("5551234", n.phone);
  // The speed is kept as an index, not a rate: 300, 1200, 2400, 4800, 9600 count from 0, so 9600
  // is 4.
  EXPECT_EQ(4, n.baud);
  EXPECT_EQ("Zmodem", n.protocol);
  EXPECT_EQ("sample.mai", n.mailFile);
  EXPECT_EQ("#LOGIN W \"name:\" S \"xy;pw^M\"", n.login) << "the whole line, as written";
  EXPECT_EQ(3, n.redial);
  EXPECT_EQ(60, n.dialTimeout);
  EXPECT_EQ(25, n.waitTimeout);
  EXPECT_EQ(14, n.expire);
  EXPECT_EQ("Club", n.groups[0].local);
  EXPECT_EQ("Club", n.groups[0].remote) << "one name maps the group to itself";
  EXPECT_EQ("Ours", n.groups[1].local);
  EXPECT_EQ("Theirs", n.groups[1].remote);
  EXPECT_TRUE(n.groups[2].local.empty());
  // A non-zero roomPos means the block has a #ROOM line for firstRoom to start at; the Bare block
  // further down shows the zero case.
  EXPECT_NE(0, n.roomPos);
  EXPECT_EQ(std::string::npos, line.sent.find("Warning")) << line.sent;

  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // The plain text line between the two #ROOM lines is stepped over and does not end the walk.
  EXPECT_EQ((Pairs{{"Lobby", "Their Lobby"}, {"Chat", "Talk"}}), rooms())
      << "the walk stops at the next #NODE";
  // Reading changes the working directory; after the walk it must be the temp directory, not the
  // home that holds NODES.VEL.
  EXPECT_EQ(std::filesystem::path(dir / "temp"), std::filesystem::current_path());
  EXPECT_EQ(nullptr, state().roomFile) << "closed at the end of the walk";
}

TEST_F(NodesTest, ANewBlockKeepsWhatItDoesNotSetButNotGroupsAndRooms) {
  dir.write("NODES.VEL", kTwoNodes);
  // Loaded only to fill the record; the next read must then overwrite some fields, keep others and
  // clear the group map.
  ASSERT_TRUE(readNode("Sample Node"));
  ASSERT_TRUE(readNode("Other")) << "the last block runs to the end of the file";
  const NodeRecord& n = state().netNode;
  EXPECT_EQ("Other", n.name);
  EXPECT_EQ("Elsewhere", n.region);
  EXPECT_EQ("999", n.phone);
  EXPECT_EQ("Zmodem", n.protocol) << "left from the node loaded before";
  EXPECT_EQ(14, n.expire);
  EXPECT_TRUE(n.groups[0].local.empty()) << "the group map is cleared";
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ((Pairs{{"Misc", "Misc"}}), rooms()) << "the end of the file ends the walk";

  // The file is replaced while the record still holds the rooms of Other, so a zero roomPos can
  // only come from this read clearing it.
  dir.write("NODES.VEL", "#NODE Bare\n#PHONE 1\n");
  ASSERT_TRUE(readNode("Bare"));
  EXPECT_EQ(0, state().netNode.roomPos);
  std::string l, r;
  EXPECT_FALSE(firstRoom(l, r)) << "a block without #ROOM shares nothing";
  EXPECT_FALSE(readNode("Nobody")) << "a file without the block";
}

// Any text outside the five known speeds gives index 1, the same as 1200. So 19200 is not rounded
// down to 9600 but ends at 1, just like a word or a negative number.
TEST_F(NodesTest, BaudValuesGiveTheirIndexAndAnyOtherOne) {
  const std::pair<const char*, int> cases[] = {{"300", 0},  {"1200", 1},  {"2400", 2}, {"4800", 3},
                                               {"9600", 4}, {"19200", 1}, {"fast", 1}, {"-5", 1}};
  for (const auto& [text, index] : cases) {
    dir.write("NODES.VEL", std::string("#NODE N\n#BAUD ") + text + "\n");
    // An impossible index is planted first, so the result has to come from this read and not from
    // the case before.
    state().netNode.baud = 99;
    ASSERT_TRUE(readNode("N"));
    EXPECT_EQ(index, state().netNode.baud) << text;
  }
}

TEST_F(NodesTest, TooLongValuesAreIgnored) {
  const std::string thirty(30, 'x');
  // Gives each field a short known value, so a value refused later shows up as the old one still
  // being there.
  dir.write("NODES.VEL", "#NODE N R\n#PHONE 1\n#PROTOCOL P\n");
  ASSERT_TRUE(readNode("N"));
  dir.write("NODES.VEL", "#NODE " + thirty + "\n#NODE M " + thirty + "\n#PHONE " + thirty +
                             "\n#PROTOCOL " + std::string(29, 'y') + "\n#GROUP " + thirty + "\n");
  // The search compares the name in the file, while the record takes only what fits. A
  // 30-character name therefore matches and returns true, yet the record still says N.
  ASSERT_TRUE(readNode(thirty)) << "found, although the name is not kept";
  EXPECT_EQ("N", state().netNode.name);
  // Region and phone are 30 characters and keep R and 1, while the 29-character protocol replaces
  // P. The refused group leaves its slot empty, not old, since the map is cleared for each block.
  ASSERT_TRUE(readNode("M"));
  const NodeRecord& n = state().netNode;
  EXPECT_EQ("R", n.region);
  EXPECT_EQ("1", n.phone);
  EXPECT_EQ(std::string(29, 'y'), n.protocol) << "29 characters fit";
  EXPECT_TRUE(n.groups[0].local.empty());
}

TEST_F(NodesTest, UnknownAndReservedWordsInTheBlockAreWarnedAbout) {
  // The same misspelt keyword stands in both blocks, so the number of warnings tells which blocks
  // were examined. The words are reported in the case the file uses. The bare #ROOM and #GROUP
  // lines must not make the read fail.
  dir.write("NODES.VEL",
            "#NODE Far\n#PHOEN 1\n"
            "#NODE Near\n#PHOEN 2\n#DISCARD\n#discard_user x\n#ROOM\n#GROUP\n");
  ASSERT_TRUE(readNode("Near"));
  EXPECT_NE(line.sent.find("NODES.VEL - Warning: Unknown variable #PHOEN"), std::string::npos);
  EXPECT_NE(line.sent.find("NODES.VEL - Warning: Unknown variable #DISCARD"), std::string::npos);
  EXPECT_NE(line.sent.find("NODES.VEL - Warning: Unknown variable #discard_user"), std::string::npos);
  size_t first = line.sent.find("#PHOEN");
  EXPECT_EQ(std::string::npos, line.sent.find("#PHOEN", first + 1))
      << "the other node's block is not examined";
}

TEST_F(NodesTest, SixtyFiveGroupsOverflowTheMap) {
  std::string text = "#NODE N\n";
  // Numbered g0 to g64, which is one more than the slots 0 to 63 can take. The last slot must
  // still hold g63, so the extra group may not overwrite it, and the node still loads.
  for (int i = 0; i < 65; ++i) text += "#GROUP g" + std::to_string(i) + "\n";
  dir.write("NODES.VEL", text);
  ASSERT_TRUE(readNode("N"));
  EXPECT_EQ("g63", state().netNode.groups[63].local);
  EXPECT_NE(line.sent.find("Too many groups!!"), std::string::npos);
}

TEST_F(NodesTest, MissingNodesFile) {
  // Without the file the read fails and tells the terminal; it posts no aide note, as the count of
  // one further down confirms.
  EXPECT_FALSE(readNode("Any"));
  EXPECT_NE(line.sent.find("Can't find NODES.VEL!"), std::string::npos);

  dir.write("NODES.VEL", kTwoNodes);
  ASSERT_TRUE(readNode("Sample Node"));
  // The record still says that the node has rooms, so firstRoom goes back to the file by name and
  // fails there. That failure is the one that goes to the aides, with the node's name.
  std::filesystem::remove(dir / "NODES.VEL");
  std::string l, r;
  EXPECT_FALSE(firstRoom(l, r)) << "a file gone since the node was read shares no rooms";
  ASSERT_EQ(1u, notes.size());
  EXPECT_NE(notes[0].text.find("No rooms were shared with Sample Node."), std::string::npos);
}

TEST_F(NodesTest, NodesFileIsFoundIgnoringCase) {
  // On a file system that tells case apart, the lower-case name is found only if the reader
  // searches the directory without regard to case.
  dir.write("nodes.vel", "#NODE Low\n");
  EXPECT_TRUE(readNode("Low"));
}

TEST_F(NodesTest, AliasesAndRoutesAreAppliedOnce) {
  // #DEFAULT_ROUTE stands last on purpose: a search that finds its line stops before it, so only a
  // search without a match reads it. The lookup of Sample as a #ROUTE is the first to get that
  // far.
  dir.write("ROUTE.VEL",
            "#ALIAS sample \"Sample Node\"\n"
            "#ROUTE \"Far Node\" Hub\n"
            "#ROUTE Hub Sample\n"
            "#ROUTE short\n"
            "#DEFAULT_ROUTE Hub\n");
  struct Case {
    const char* name;
    const char* keyword;
    bool found;
    const char* after;
  } cases[] = {
      {"SAMPLE", "#ALIAS", true, "Sample Node"},
      {"far node", "#ROUTE", true, "Hub"},        // a chain is not followed
      {"Sample", "#ROUTE", false, "Sample"},      // an alias is no route
      {"short", "#ROUTE", false, "short"},        // a line without its target
      {"Hub", "#ALIAS", false, "Hub"},
  };
  for (const Case& c : cases) {
    // lookupRoute writes the target over the name it is given, so each case works on its own copy.
    // When nothing matches, the copy must come back unchanged.
    std::string name = c.name;
    EXPECT_EQ(c.found, lookupRoute(name, c.keyword)) << c.name;
    EXPECT_EQ(c.after, name) << c.name;
  }
  EXPECT_EQ("Hub", state().defaultRoute) << "read by the searches that reached the end";
  EXPECT_TRUE(notes.empty());
}

TEST_F(NodesTest, DefaultRouteIsTheLastOneReadBeforeTheMatch) {
  dir.write("ROUTE.VEL",
            "#DEFAULT_ROUTE First\n"
            "#ROUTE A Via\n"
            "#DEFAULT_ROUTE Second\n");
  std::string name = "A";
  // The search stops at the line for A, before Second is read, so the default route is still
  // First.
  EXPECT_TRUE(nodeRoute(name));
  EXPECT_EQ("Via", name);
  EXPECT_EQ("First", state().defaultRoute);

  name = "Unknown";
  // This search runs to the end and leaves Second as the default. Second is then looked up in
  // turn, and as it has no #ROUTE line the result is false.
  EXPECT_FALSE(nodeRoute(name)) << "no route, and Second has none either";
  EXPECT_EQ("Unknown", name);
  EXPECT_EQ("Second", state().defaultRoute);

  dir.write("ROUTE.VEL", "#DEFAULT_ROUTE Hub\n#ROUTE Hub Backbone\n");
  name = "Unknown";
  // Unknown has no line, so the default Hub is looked up and gives Backbone. The answer is left in
  // state().defaultRoute while the name stays as it was, so a caller has to look there for the
  // target.
  EXPECT_TRUE(nodeRoute(name)) << "the default route's own route";
  EXPECT_EQ("Unknown", name);
  EXPECT_EQ("Backbone", state().defaultRoute);
}

TEST_F(NodesTest, MissingRouteFileReadsAsEmptyAndIsNotedInAideOnce) {
  std::string name = "X";
  EXPECT_FALSE(nodeAlias(name));
  // The second lookup fails like the first but must stay silent, which keeps a long run of lookups
  // from flooding the aides.
  EXPECT_FALSE(nodeRoute(name));
  EXPECT_EQ("X", name);
  ASSERT_EQ(1u, notes.size()) << "one note, however often it is looked up";
  EXPECT_NE(notes[0].text.find("Can't find "), std::string::npos);
  EXPECT_NE(notes[0].text.find("ROUTE.VEL!"), std::string::npos);

  dir.write("ROUTE.VEL", "#ALIAS X Y\n");
  // A lookup that finds the file arms the note again, so the next disappearance is reported as a
  // new event.
  EXPECT_TRUE(nodeAlias(name));
  std::filesystem::remove(dir / "ROUTE.VEL");
  name = "X";
  EXPECT_FALSE(nodeAlias(name));
  EXPECT_EQ(2u, notes.size()) << "noted again once it has gone again";
}

TEST_F(NodesTest, MissingRouteFileJoinsAnAideMessageAlreadyBeingCollected) {
  // Opens a message that is still being collected. The missing file then adds its text to it and
  // nothing is posted until postAideMessage.
  core::aideMessage(" \n While netting:");
  std::string name = "X";
  EXPECT_FALSE(nodeRoute(name));
  EXPECT_TRUE(notes.empty()) << "posted with the message it joined";
  core::postAideMessage();
  ASSERT_EQ(1u, notes.size());
  EXPECT_NE(notes[0].text.find("While netting:"), std::string::npos);
  EXPECT_NE(notes[0].text.find("ROUTE.VEL!"), std::string::npos);
}

TEST_F(NodesTest, CutAndGarbledFilesAreReadWithoutHarm) {
  const std::string full = kTwoNodes;
  // Cuts the file at each length from empty to whole, so it ends once inside each keyword, quote
  // and number. The results are not checked: the readers only have to return.
  for (size_t len = 0; len <= full.size(); ++len) {
    dir.write("NODES.VEL", full.substr(0, len));
    readNode("Sample Node");
    rooms();
    readNode("Other");
  }
  // A fixed seed gives the same garbage on each run, so a failing round can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    std::string bytes = full;
    // Up to eight bytes become anything at all, including zeros, line ends and stray # signs,
    // while most of the block structure survives and is still parsed.
    for (int k = 0; k < 8; ++k) bytes[rng() % bytes.size()] = char(rng());
    dir.write("NODES.VEL", bytes);
    dir.write("ROUTE.VEL", bytes);
    readNode("Sample Node");
    rooms();
    std::string name = "Sample Node";
    nodeRoute(name);
    nodeAlias(name);
  }
  std::string junk(5000, '#');
  // Each # is overwritten, so the block named J is followed by 5000 random bytes, with line ends
  // only where chance puts them.
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = char(rng());
  dir.write("NODES.VEL", "#NODE J\n" + junk);
  readNode("J");
  rooms();
  dir.write("NODES.VEL", full);
  ASSERT_TRUE(readNode("Sample Node")) << "a good file afterwards reads as before";
  // Lobby and Chat again: nothing left from the broken files may disturb a later read or walk.
  EXPECT_EQ(2u, rooms().size());
}

}  // namespace
