// What the command loop's hooks hand to the reader and the message editor:
// the Read menu's restrictions and range, and the Enter menu's modes.
#include "board/command_hooks.h"

#include <gtest/gtest.h>

#include "messaging/entry.h"
#include "messaging/reader.h"

namespace {

using core::cmd::ReadRequest;
namespace rf = core::cmd::readFlag;

// Each row gives the menu's flags, the reader's flags expected from them, and whether the user
// marker is expected. The by-user flag has no reader bit of its own: the row with kByUser alone
// leaves readFlags at 0 and puts kReadUserMarker in readUser, and the last row shows that it
// combines with a restriction.
TEST(CommandHooks, ReadRequestBecomesTheReadersRestrictions) {
  struct Case {
    uint8_t menu;
    uint8_t reader;
    bool byUser;
  } cases[] = {
      {0, 0, false},
      {rf::kExclusive, messages::READ_EXCLUSIVE, false},
      {rf::kLimited, messages::READ_LIMITED, false},
      {rf::kPublic, messages::READ_PUBLIC, false},
      {rf::kExclusive | rf::kPublic, messages::READ_EXCLUSIVE | messages::READ_PUBLIC, false},
      {rf::kByUser, 0, true},
      {rf::kLimited | rf::kByUser, messages::READ_LIMITED, true},
  };
  for (const Case& c : cases) {
    // What an earlier read left behind must not narrow this one.
    messages::reader::resetState();
    messages::reader::State& r = messages::reader::state();
    r.readFlags = messages::READ_EXCLUSIVE | messages::READ_LIMITED | messages::READ_PUBLIC;
    r.readUser = "Bob*";
    r.readGroup = "Staff";
    ReadRequest req;
    req.readFlags = c.menu;
    core::applyReadRequest(req);
    EXPECT_EQ(c.reader, r.readFlags) << int(c.menu);
    EXPECT_EQ(c.byUser ? std::string(messages::kReadUserMarker) : std::string(), r.readUser)
        << int(c.menu);
    EXPECT_TRUE(r.readGroup.empty()) << "the reader asks for the group itself";
  }
}

// The command loop and the reader each have their own constants for the range, so the mapping is
// checked value by value and does not rely on the numbers being equal.
TEST(CommandHooks, ReadRangeMapsToTheReadersModes) {
  EXPECT_EQ(messages::READ_NEW, core::readModeOf(core::cmd::READ_NEW));
  EXPECT_EQ(messages::READ_ALL, core::readModeOf(core::cmd::READ_ALL));
  EXPECT_EQ(messages::READ_OLD, core::readModeOf(core::cmd::READ_OLD));
  EXPECT_EQ(messages::READ_NEW, core::readModeOf(7)) << "an unknown range reads what is new";
}

TEST(CommandHooks, EntryModesReachTheEditorAndAreNeverAReply) {
  struct Case {
    bool mail, group, file, old;
  } cases[] = {
      {false, false, false, false}, {true, false, false, false}, {true, true, false, false},
      {false, true, false, false},  {false, false, true, false}, {false, true, false, true},
  };
  for (const Case& c : cases) {
    messages::entry::resetState();
    messages::entry::State& e = messages::entry::state();
    // All five flags start true, so a row that expects false passes only if applyEntryModes()
    // writes that flag; one it left alone would show. The test gives no value for replying, which
    // has to come out false in every row.
    e.mailMode = e.groupMode = e.fileMode = e.oldMode = e.replying = true;
    core::cmd::EntryModes m;
    m.mailMode = c.mail;
    m.groupMode = c.group;
    m.fileMode = c.file;
    m.oldMode = c.old;
    core::applyEntryModes(m);
    EXPECT_EQ(c.mail, e.mailMode);
    EXPECT_EQ(c.group, e.groupMode);
    EXPECT_EQ(c.file, e.fileMode);
    EXPECT_EQ(c.old, e.oldMode);
    EXPECT_FALSE(e.replying);
  }
}

}  // namespace
