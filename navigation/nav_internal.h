// What the goto and the listings share: the current user's view of a room.
#pragma once

#include <functional>

#include "messages/msg_file.h"
#include "rooms/room_record.h"
#include "users/log_record.h"

namespace rooms::navDetail {

users::RoomVisit& visit(int r);                 // curUser's entry for the room
messages::RoomMsgCount& msgCount(int r);        // its message counts
GroupGens userGroups();
bool open(int r);                               // roomAccessible for the current user
bool known(int r);                              // knowsRoom for the current user
// The first room after `from` in number order (249 is followed by 0) that
// qualifies, `from` itself not included; -1 when none.
int searchAfter(int from, const std::function<bool(int)>& qualifies);

}  // namespace rooms::navDetail
