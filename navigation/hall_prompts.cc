// The user-facing hall and group operations, over the output and input
// layers.
#include "navigation/hall_prompts.h"

#include "rooms/halls.h"
#include "rooms/room_record.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "users/call_vars.h"
#include "users/state.h"

namespace halls {

namespace {
// Settles which single group a read is limited to, and prints the halls that hold the current
// room. Both judge access by the current user's group generations, fetched afresh here. When the
// group question returns false, Showmess ends the read before showing a message.
GroupGens userGroups() { return GroupGens(users::state().curUser.groupGen); }
}  // namespace

bool askReadGroup(std::string& readGroup) {
  readGroup.clear();
  std::string name = terminal::askString("group", 31, false, true, "", false);
  if (name.empty()) return false;
  const users::CallVars& v = users::callVars();
  int g = findGroup(name);
  if (g < 0) g = findGroupPartial(name, userGroups(), v.userAide);
  if (g < 0) {
    terminal::userPrintf("\n No such group!");
    terminal::newLine();
    return false;
  }
  if (!inGroup(g, userGroups()) && !v.userSysop && !v.userAide) return false;
  const Group& grp = state().groups[size_t(g)];
  // Aide rights are not enough for a locked group: an aide passes the test above and is refused
  // here.
  if ((grp.flags & groupFlag::kLocked) && !v.userSysop) return false;
  terminal::userPrintf("\n Reading group %s only.\n ", grp.name.c_str());
  readGroup = grp.name;
  return true;
}

void showRoomHalls() {
  const rooms::State& r = rooms::state();
  terminal::userPrintf("Room %s is contained in ", r.roomBuf.name.c_str());
  for (int h = 0; h < MAXHALLS; ++h) {
    const Hall& hall = state().halls[size_t(h)];
    // A hall the user may not enter is left out, not named as closed.
    if ((hall.flags & hallFlag::kInUse) && (hall.rooms[size_t(r.curRoomNo)] & hallRoom::kInHall) &&
        hallGroupAccess(h, userGroups()))
      terminal::userPrintf("%s: ", hall.name.c_str());
  }
}

}  // namespace halls
