/*
 * Owns the one room table, shared by reference.
 */
#include "rooms/room_tab.h"

namespace rooms {

namespace {
// Flags start at 0, so no room is in use.
std::array<RoomTabEntry, core::MAXROOMS> gRoomTab;
}

std::array<RoomTabEntry, core::MAXROOMS>& roomTab() { return gRoomTab; }

}  // namespace rooms
