// The two hall and group operations that talk to the user: the Read
// command's group restriction and the list of halls a room is in.
#pragma once

#include <string>

namespace halls {

// Asks for the group the Read command is to keep to. readGroup is cleared,
// then set to the group's name when the user may read it; the result says
// whether the restriction stands (false: the caller clears its restriction
// bit). Reads the current user's memberships and privileges.
bool askReadGroup(std::string& readGroup);

// "Room %s is contained in " and "%s: " for each hall in use that holds the
// current room and admits the current user.
void showRoomHalls();

}  // namespace halls
