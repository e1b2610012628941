// Hall administration: creating, renaming and deleting halls, the sysop's
// forced access, the list of halls, the rooms of the current hall and its
// windows, and the user's default hall.
//
// A refused confirmation reloads the hall table from HALL.DAT, so that the
// edits made on the way to it are dropped.
#include <string>

#include "base/syslog.h"
#include "base/system.h"
#include "base/name_hash.h"
#include "admin/admin_internal.h"
#include "admin/group_admin.h"
#include "rooms/halls.h"
#include "rooms/room_record.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "login/login.h"
#include "users/state.h"
#include "users/user_log.h"

namespace halls {

using namespace adminDetail;
using terminal::askYesNo;
using terminal::newLine;
using terminal::userPrintf;

namespace {

// Modes for askYesNo. The first two choose the default answer; the third is used in a series of
// questions, where abort can be answered too.
constexpr int kNoDefault = 0, kYesDefault = 1, kSeriesNoDefault = 3;
// A no is 0, and a negative result means that no answer came. Tests written as "!= kAnswerYes"
// therefore treat no and a lost call alike.
constexpr int kAnswerYes = 1, kAnswerAbort = 2;

Hall& hallAt(int h) { return state().halls[size_t(h)]; }
Hall& curHall() { return hallAt(state().curHallNo); }
const std::string& roomName(int r) { return rooms::roomTab()[size_t(r)].name; }

// Anything but yes reloads the whole table, so every unsaved edit to any hall is lost, not just
// those of the hall in hand. Callers must simply return after a false.
bool confirmOrReload() {
  if (askYesNo("Confirm", kNoDefault) == kAnswerYes) return true;
  getHall();
  return false;
}

// The group a hall is to be owned by: an empty answer makes it open to
// all. False (after the message) when no such group exists.
bool askHallGroup(Hall& hall, const char* prompt) {
  std::string name = askName(prompt);
  // Only the flag is cleared. The old number stays in hall.group, which renameHall reads only
  // while kGroupOnly is set.
  if (name.empty()) {
    hall.flags &= uint8_t(~hallFlag::kGroupOnly);
    return true;
  }
  int g = findGroup(name);
  if (g < 0) {
    // This hall's group is untouched here, but both callers have already edited the table and must
    // reload it.
    userPrintf("\n No such group.");
    return false;
  }
  hall.flags |= hallFlag::kGroupOnly;
  hall.group = uint8_t(g);
  return true;
}

}  // namespace

// The hall is built directly in the shared table. Once a slot is being filled, each way out has to
// go through putHall or getHall, or a half-made hall would stay in memory.
void newHall() {
  std::string name = askName("hall");
  if (name.empty() || findHall(name) >= 0) {
    userPrintf("\n We already have a %s hall.", name.c_str());
    return;
  }
  // Takes the lowest free slot: with 0, 1 and 2 in use and 3 free, h ends as 3. Only a full table
  // lets h reach MAXHALLS, which is no valid index.
  int h = 0;
  while (h < MAXHALLS && (hallAt(h).flags & hallFlag::kInUse)) ++h;
  if (h == MAXHALLS) {
    userPrintf("\n Hall table full.");
    return;
  }
  Hall& hall = hallAt(h);
  // A deleted hall keeps its windows and description; a new hall in its
  // slot starts without them, or it would open from rooms nobody chose.
  for (uint16_t& bits : hall.rooms) bits &= uint16_t(~(hallRoom::kInHall | hallRoom::kWindow));
  hall.flags &= uint8_t(~hallFlag::kDescribed);
  hall.hallDesc.clear();
  hall.name = name;
  hall.flags |= hallFlag::kInUse;
  if (!askHallGroup(hall, "group for hall")) {
    getHall();
    return;
  }
  // The new hall is reached from where the sysop stands.
  const size_t here = size_t(rooms::state().curRoomNo);
  // The link works both ways: the current hall gets a window in this room, and the new hall holds
  // the same room with a window of its own.
  curHall().rooms[here] |= hallRoom::kWindow;
  hall.rooms[here] |= hallRoom::kInHall | hallRoom::kWindow;
  if (!confirmOrReload()) return;
  putHall();
  core::logLine(textf("Hall %s created", name.c_str()), core::TRAP_SYSOP);
}

// Changes the name, description file and owning group in one pass. Each part can be left alone,
// and nothing is written before the final confirmation.
void renameHall() {
  std::string name = askName("hall");
  int h = findHall(name);
  if (name.empty() || h < 0) {
    userPrintf("\n No hall %s", name.c_str());
    return;
  }
  std::string newName = askName("new name for hall");
  // An empty new name keeps the old one, so it is not looked up. Finding the hall itself is no
  // clash either, hence the test against h.
  int other = newName.empty() ? -1 : findHall(newName);
  if (other >= 0 && other != h) {
    userPrintf("\n A %s hall already exists", newName.c_str());
    return;
  }
  Hall& hall = hallAt(h);
  // The range test guards the array index, because the group number comes from the stored table.
  if ((hall.flags & hallFlag::kGroupOnly) && hall.group < MAXGROUPS)
    userPrintf("\n Owned by group %s\n ", state().groups[hall.group].name.c_str());
  int described = askYesNo("Description", (hall.flags & hallFlag::kDescribed) ? kYesDefault : kNoDefault);
  // No answer has to be told apart from no, since no goes on to clear the description flag.
  if (described < 0) {
    getHall();
    return;
  }
  if (described == kAnswerYes) {
    // The name is checked where the file is shown, as every typed name is.
    hall.hallDesc = terminal::askString("Description Filename", 14, false, true, hall.hallDesc, false);
    // The flag follows the name: an empty file name means no description, even after a yes.
    if (hall.hallDesc.empty())
      hall.flags &= uint8_t(~hallFlag::kDescribed);
    else
      hall.flags |= hallFlag::kDescribed;
  } else {
    // The file name stays in the record, so a later yes hands it to the prompt again.
    hall.flags &= uint8_t(~hallFlag::kDescribed);
  }
  if (askYesNo("Change group", kNoDefault) == kAnswerYes && !askHallGroup(hall, "new group for hall")) {
    getHall();
    return;
  }
  // Copied before the assignment, because the log line needs both names.
  std::string oldName = hall.name;
  if (!newName.empty()) hall.name = newName;
  if (!confirmOrReload()) return;
  putHall();
  core::logLine(textf("Hall %s renamed %s", oldName.c_str(), hallAt(h).name.c_str()), core::TRAP_SYSOP);
}

// Offers to exclude the hall's rooms one by one, then deletes the hall only if none is left. The
// hall must be the current one, since roomInHall edits whichever hall that is.
void killHall() {
  const int h = state().curHallNo;
  if (h == ROOT || h == MAINTENANCE) {
    userPrintf("\n Root and Maintenance hallways are required.");
    return;
  }
  bool excluded = false;
  for (int r = 0; r < core::MAXROOMS; ++r) {
    if (!(hallAt(h).rooms[size_t(r)] & hallRoom::kInHall)) continue;
    userPrintf("\n Room '%s' is still in this hall. ", roomName(r).c_str());
    RoomInHall res = roomInHall(r, true);
    // Abort ends the questions, not the function: rooms excluded so far are still saved and
    // reported below.
    if (res == RIH_ABORT) break;
    if (res == RIH_CHANGED) excluded = true;
  }
  if (excluded) {
    // What was excluded stays excluded, whatever happens to the hall.
    putHall();
    core::postAideMessage();
  }
  Hall& hall = hallAt(h);
  // The bits are read again, as a no or an abort may have left rooms behind. A single one is
  // enough to refuse the deletion.
  for (uint16_t bits : hall.rooms) {
    if (bits & hallRoom::kInHall) {
      userPrintf("\n Hall '%s' still has rooms.", hall.name.c_str());
      return;
    }
  }
  if (askYesNo("Delete hallway", kNoDefault) != kAnswerYes) return;
  // Clearing the flags frees the slot. The name remains in it and is still used for the messages
  // below.
  hall.flags &= uint8_t(~(hallFlag::kInUse | hallFlag::kGroupOnly));
  putHall();
  std::string text = textf("Hallway '%s' deleted.", hall.name.c_str());
  userPrintf("%s", text.c_str());
  core::aideMessage("%s\n", text.c_str());
  core::logLine(text, core::TRAP_SYSOP);
  core::postAideMessage();
  // The sysop stood in the hall; it has no rooms and may be reused.
  state().curHallNo = ROOT;
}

// Moves the sysop without any group check. Only the current hall number changes, so the hall table
// is not written.
void forceHall() {
  std::string name = askName("hallway");
  int h = findHall(name);
  if (name.empty() || h < 0) {
    userPrintf("\n No such hall.");
    return;
  }
  state().curHallNo = h;
  core::logLine(textf("Access forced to hallway %s", hallAt(h).name.c_str()), core::TRAP_SYSOP);
}

void listAllHalls() {
  newLine();
  newLine();
  for (int h = 0; h < MAXHALLS; ++h) {
    // Tested before each hall, so a stopped listing ends early but still gets its closing newline.
    if (terminal::output::state().outputState == terminal::OUT_STOP) break;
    if (hallAt(h).flags & hallFlag::kInUse) userPrintf(" %s:", hallAt(h).name.c_str());
  }
  newLine();
}

RoomInHall roomInHall(int r, bool series) {
  if (r < 0 || r >= core::MAXROOMS) return RIH_UNCHANGED;
  uint16_t& bits = curHall().rooms[size_t(r)];
  // Taken before the bit is flipped; the question, the direction of the change and the wording of
  // the report all depend on it.
  const bool in = bits & hallRoom::kInHall;
  int a = askYesNo(in ? "Exclude from hall" : "Add to hall", series ? kSeriesNoDefault : kNoDefault);
  // In a series a lost call counts as abort, or the caller's loop would go on asking about every
  // remaining room.
  if (a == kAnswerAbort || (a < 0 && series)) return RIH_ABORT;
  if (a != kAnswerYes) return RIH_UNCHANGED;
  if (in)
    bits &= uint16_t(~hallRoom::kInHall);
  else
    bits |= hallRoom::kInHall;
  const char* hallName = curHall().name.c_str();
  std::string text = textf(in ? "Room %s excluded from hall %s by %s" : "Room %s added to hall %s by %s",
                           roomName(r).c_str(), hallName, actorName().c_str());
  // A series only collects its lines here; the caller must call postAideMessage when the loop is
  // over.
  if (series) {
    core::logLine(text, core::TRAP_AIDE);
    core::aideMessage(in ? " Excluded %s\n" : " Added    %s\n", roomName(r).c_str());
  } else {
    reportAndNote(text, core::TRAP_AIDE);
  }
  return RIH_CHANGED;
}

void roomInHallAsk() {
  std::string name = askName("room name");
  int r = name.empty() ? -1 : rooms::lookupRoom(name);
  if (r < 0) {
    userPrintf("\n No %s room", name.c_str());
    return;
  }
  roomInHall(r, false);
  // Written whatever the answer was; after a no this merely stores the same table again.
  putHall();
}

void allRoomsInHall() {
  bool changed = false;
  for (int r = 0; r < core::MAXROOMS; ++r) {
    if (!(rooms::roomTab()[size_t(r)].flags & rooms::roomFlag::kInUse)) continue;
    userPrintf(" %s", roomName(r).c_str());
    RoomInHall res = roomInHall(r, true);
    // Leaves the loop only, so changes accepted before the abort are still posted and written.
    if (res == RIH_ABORT) break;
    if (res == RIH_CHANGED) changed = true;
  }
  // The lines collected by roomInHall do not name the hall or the aide, so this closing line does.
  // Without a change nothing is posted.
  if (changed) {
    core::aideMessage("\n By %s, in hall %s\n", actorName().c_str(), curHall().name.c_str());
    core::postAideMessage();
  }
  putHall();
}

// A window belongs to a pair of hall and room: the bit changed is the current hall's entry for the
// room the user stands in.
void toggleWindow() {
  const int here = rooms::state().curRoomNo;
  uint16_t& bits = curHall().rooms[size_t(here)];
  const bool window = bits & hallRoom::kWindow;
  if (askYesNo(window ? "Unwindow" : "Window", kNoDefault) == kAnswerYes) {
    if (window)
      bits &= uint16_t(~hallRoom::kWindow);
    else
      bits |= hallRoom::kWindow;
    reportAndNote(textf(window ? "Hall %s made invisible from room %s> by %s"
                               : "Hall %s made visible from room %s> by %s",
                        curHall().name.c_str(), rooms::state().roomBuf.name.c_str(), actorName().c_str()),
                  core::TRAP_AIDE);
  }
  putHall();
}

void setDefaultHall() {
  std::string name = askName("hallway");
  int h = name.empty() ? -1 : findHall(name);
  // A partial name is tried only after the exact one fails, and the user's groups are passed to
  // that search.
  if (h < 0 && !name.empty()) h = findHallPartial(name, myGroups());
  // The exact search above takes no groups, so access has to be checked here. A negative h stops
  // the test before it is used as a hall number.
  if (h < 0 || !hallAccessible(h, myGroups())) {
    userPrintf("\n No such hall.");
    return;
  }
  // The record keeps a hash of the hall's name, not its slot number.
  users::LogRecord& me = users::state().curUser;
  userPrintf(" Default hallway: %s", hallAt(h).name.c_str());
  // Root is where every call starts anyway: 0 says "no default".
  me.defaultHall = h == ROOT ? 0 : int16_t(messages::nameHash(hallAt(h).name));
  if (users::loggedIn()) users::saveCurUser();
}

}  // namespace halls
