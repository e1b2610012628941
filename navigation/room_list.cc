// The listings of the rooms a user knows, in their sections and with the
// legend of the suffix characters shown, and the list of halls he may enter.
#include <functional>
#include <string>

#include "rooms/halls.h"
#include "navigation/nav_internal.h"
#include "navigation/navigation.h"
#include "rooms/room_record.h"
#include "terminal/output.h"
#include "users/call_vars.h"

namespace rooms {

using namespace navDetail;

namespace {

using terminal::newLine;
using terminal::putString;
using terminal::userPrintf;

// The room loops test this before each room, and showRoomList resets it only at its start, so a
// stop ends the current section and the ones after it.
bool stopped() { return terminal::output::state().outputState == terminal::OUT_STOP; }

struct Section {
  std::string header;                 // written with a line end after it
  bool headerAlways = false;          // else only before the first entry
  // Asked only about rooms already found open and known, so it need not test for either.
  std::function<bool(int)> qualifies;
};

// The open, known rooms of one section in number order. The short form
// writes "name, " per entry; the last separator is rubbed out at the end.
void listSection(const Section& s, bool info, bool counts) {
  // Without this test a stopped listing would still write the headers of its later sections.
  if (stopped()) return;
  auto header = [&] {
    putString(s.header);
    newLine();
  };
  if (s.headerAlways) header();
  bool any = false;
  for (int r = 0; r < core::MAXROOMS && !stopped(); ++r) {
    if (!open(r) || !known(r) || !s.qualifies(r)) continue;
    // The header waits for the first match, so a section with headerAlways false leaves no trace
    // when no room qualifies.
    if (!any && !s.headerAlways) header();
    any = true;
    listRoomLine(r, info, counts);
  }
  // Steps back over the last ", " and blanks it with two spaces. The long forms end their own
  // lines and have no separator to remove.
  if (any && !info && !counts) putString("\b\b  ");
}

// Excluded rooms with new messages are left out here; in LIST_ALL they come under excludedSection
// instead.
Section unreadSection() {
  const halls::State& hs = halls::state();
  std::string header = "\n Rooms with unread ";
  if (hs.curHallNo != 0)
    header += "messages along " + hs.halls[size_t(hs.curHallNo)].name + ":";
  else
    header += "messages:";
  return {header, true, [](int r) { return msgCount(r).news > 0 && !visit(r).excluded; }};
}

Section mailSection() {
  // Looks at the mail mark alone, so a room can appear here as well as in another section.
  return {"\n You have private mail in:", false, [](int r) { return visit(r).hasMail; }};
}

Section noUnseenSection() {
  // Takes excluded rooms too. In LIST_ALL an excluded room with 0 new messages is therefore listed
  // here, and one with 3 new under the excluded rooms.
  return {"\n No unseen msgs in:", true, [](int r) { return msgCount(r).news == 0; }};
}

// With all false, excluded rooms without new messages are left to noUnseenSection, so LIST_ALL
// does not show them twice.
Section excludedSection(bool all) {
  return {"\n Excluded rooms:", false,
          [all](int r) { return visit(r).excluded && (all || msgCount(r).news > 0); }};
}

Section typedSection(const char* type, uint16_t flag) {
  return {std::string("\n ") + type + " room:", false,
          [flag](int r) { return (roomTab()[size_t(r)].flags & flag) != 0; }};
}

// Window rooms; the long form names the halls each one leads to.
void listWindows(bool info, bool counts) {
  putString("\n Rooms exiting to other halls:\n ");
  if (!info) putString(" ");
  bool any = false;
  for (int r = 0; r < core::MAXROOMS && !stopped(); ++r) {
    if (!open(r) || !known(r) || !isWindow(r)) continue;
    any = true;
    if (!info) {
      listRoomLine(r, false, counts);
      continue;
    }
    putString(" ");
    // info is passed as false because the hall names take the place of the info line. With counts
    // the room's line has already ended, so the halls start on the next one.
    listRoomLine(r, false, counts);
    for (int h = 0; h < halls::MAXHALLS; ++h) {
      const halls::Hall& hall = halls::state().halls[size_t(h)];
      // A hall is named only if it is in use, has this room as a window and admits the user's
      // groups.
      if ((hall.flags & halls::hallFlag::kInUse) && (hall.rooms[size_t(r)] & halls::hallRoom::kWindow) &&
          halls::hallGroupAccess(h, userGroups()))
        userPrintf("%s: ", hall.name.c_str());
    }
    newLine();
    putString(" ");
  }
  if (any && !info && !counts) putString("\b\b  ");
}

}  // namespace

void showRoomList(int mode, bool info, bool counts) {
  terminal::output::state().outputState = terminal::OUT_NORMAL;
  // Must come before the first room is listed: the flags read after the sections decide which
  // legend lines appear.
  clearLegend();
  switch (mode) {
    case LIST_ALL:
      listSection(unreadSection(), info, counts);
      listSection(mailSection(), info, counts);
      listSection(noUnseenSection(), info, counts);
      listSection(excludedSection(false), info, counts);
      break;
    case LIST_NEW:
      listSection(unreadSection(), info, counts);
      listSection(mailSection(), info, counts);
      break;
    case LIST_WINDOWS: listWindows(info, counts); break;
    case LIST_DIRECTORY: listSection(typedSection("Directory", roomFlag::kDirectory), info, counts); break;
    case LIST_MAIL: listSection(mailSection(), info, counts); break;
    case LIST_APPLICATION: listSection(typedSection("Application", roomFlag::kApplication), info, counts); break;
    case LIST_LIMITED: listSection(typedSection("Limited Access", roomFlag::kGroupOnly), info, counts); break;
    case LIST_OLD: listSection(noUnseenSection(), info, counts); break;
    case LIST_EXCLUDED: listSection(excludedSection(true), info, counts); break;
    case LIST_SHARED: listSection(typedSection("Shared", roomFlag::kShared), info, counts); break;
    case LIST_ANONYMOUS: listSection(typedSection("anonYmous", roomFlag::kAnonymous), info, counts); break;
    default: break;
  }
  const users::CallVars& v = users::callVars();
  if (v.userExpert) return;
  const State& s = state();
  if (s.legendHidden) userPrintf("\n %c => hidden room", ')');
  if (s.legendGroupOnly) userPrintf("\n %c => group only room", v.termIBM ? 0xB3 : ':');
  // In a listing of directory rooms alone the mark would tell nothing new.
  if (s.legendDirectory && mode != LIST_DIRECTORY)
    userPrintf("\n %c => directory room", v.termIBM ? 0xB9 : ']');
}

void listRoomLine(int r, bool info, bool counts) {
  const users::CallVars& v = users::callVars();
  const std::string name = formatRoomName(r, v.termIBM);
  // Breaks the line before a name that would reach the terminal width: at width 80 and column 70,
  // a name of 10 characters moves down and one of 9 stays.
  if (terminal::output::state().outColumn + name.size() >= v.termWidth) newLine();
  if (!info && !counts) {
    terminal::colourPrintf('3', "%s", name.c_str());
    putString(", ");
    return;
  }
  // The info line is only in the record.
  const int back = state().curRoomNo;
  // This replaces the current room's record in roomBuf, so every path from here must reach
  // getRoom(back); roomPrompt stops the board when roomBuf and the table entry of curRoomNo
  // disagree.
  getRoom(r);
  const std::string infoLine = state().roomBuf.infoLine;
  terminal::colourPrintf('3', "%-*s", 31, name.c_str());
  if (counts) {
    const messages::RoomMsgCount& m = msgCount(r);
    if (v.userAide) userPrintf("%3d total, ", int(m.total));
    userPrintf("%3d messages, %3d new", int(m.visible), int(m.news));
    if (m.news > 0 && visit(r).hasMail) userPrintf(", (Mail)");
    newLine();
    if (info && !infoLine.empty()) putString("    ");
  }
  if (info) {
    userPrintf("%s", infoLine.c_str());
    // With counts and an empty info line nothing was written since the last line end, so none is
    // added. Without counts the room name still needs its line ended.
    if (!(counts && infoLine.empty())) newLine();
  }
  // Leaves a blank line between rooms when both counts and info are shown.
  if (info && counts) newLine();
  getRoom(back);
}

// Leaves the whole choice to hallAccessible, and writes the names one after another on the same
// line.
void listHalls() {
  newLine();
  userPrintf(" Hallways accessible.");
  newLine();
  for (int h = 0; h < halls::MAXHALLS; ++h)
    if (halls::hallAccessible(h, userGroups())) userPrintf(" %s:", halls::state().halls[size_t(h)].name.c_str());
}

}  // namespace rooms
