// The room table: one 36-byte RoomTabEntry per room, a copy of the fields of
// ROOM.DAT that navigation and access tests need, saved as room.tab
// (layout: docs/formats.md, room.tab).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "base/config_record.h"
#include "base/le.h"

namespace rooms {

struct RoomTabEntry {
  uint8_t gen = 0;
  uint8_t group = 0;
  uint8_t groupGen = 0;
  uint16_t flags = 0;          // the same bits as the RoomRecord's flags
  std::string name;            // at most 30 characters
  bool operator==(const RoomTabEntry&) const = default;
};

namespace roomTabDisk {
constexpr size_t kGen = 0, kGroup = kGen + 1, kGroupGen = kGroup + 1, kFlags = kGroupGen + 1,
                 kName = kFlags + 2, kSize = kName + 31;
static_assert(kSize == 36);
}  // namespace roomTabDisk

inline void encodeRoomTabEntry(const RoomTabEntry& e, uint8_t* p) {
  using namespace roomTabDisk;
  le::put8(p + kGen, e.gen);
  le::put8(p + kGroup, e.group);
  le::put8(p + kGroupGen, e.groupGen);
  le::put16(p + kFlags, e.flags);
  le::putText(p + kName, 31, e.name);
}

inline RoomTabEntry decodeRoomTabEntry(const uint8_t* p) {
  using namespace roomTabDisk;
  RoomTabEntry e;
  e.gen = le::get8(p + kGen);
  e.group = le::get8(p + kGroup);
  e.groupGen = le::get8(p + kGroupGen);
  e.flags = le::get16(p + kFlags);
  e.name = le::getText(p + kName, 31);
  return e;
}

// The table lives in the rooms module's state: MAXROOMS entries.
std::array<RoomTabEntry, core::MAXROOMS>& roomTab();

}  // namespace rooms
