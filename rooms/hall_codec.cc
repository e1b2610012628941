// The codecs of GRP.DAT and HALL.DAT. They stand apart from the open files
// and the tests of halls.cc so that grpconv can share them without pulling in
// the rest of the board.
#include "rooms/halls.h"

namespace halls {

// Translates groups and halls between structs and fixed-size disk records, field by field, so that
// the struct layout in memory does not matter. The file functions lay the records end to end,
// record i starting at i times the record size, and call the single-record functions for each.
// Encoder and decoder must name the same offsets in the same widths, or existing files would be
// misread. No lengths are checked: the caller supplies a buffer of the full record or file size.
void encodeGroup(const Group& g, uint8_t* p) {
  using namespace groupDisk;
  le::putText(p + kName, kGen - kName, g.name);
  le::put8(p + kGen, g.gen);
  le::putText(p + kDescription, kFlags - kDescription, g.description);
  le::put8(p + kFlags, g.flags);
  // Reserved bytes are carried through both ways, so reading and rewriting a file does not alter
  // them.
  le::put8(p + kReserved, g.reserved);
}

Group decodeGroup(const uint8_t* p) {
  using namespace groupDisk;
  Group g;
  g.name = le::getText(p + kName, kGen - kName);
  g.gen = le::get8(p + kGen);
  g.description = le::getText(p + kDescription, kFlags - kDescription);
  g.flags = le::get8(p + kFlags);
  g.reserved = le::get8(p + kReserved);
  return g;
}

std::vector<uint8_t> encodeGroupFile(const GroupFile& f) {
  // The vector starts zeroed, and its fixed size does not depend on how many groups are in use.
  std::vector<uint8_t> out(groupDisk::kFileSize);
  for (size_t g = 0; g < f.size(); ++g) encodeGroup(f[g], out.data() + g * groupDisk::kSize);
  return out;
}

GroupFile decodeGroupFile(const uint8_t* p) {
  GroupFile f;
  for (size_t g = 0; g < f.size(); ++g) f[g] = decodeGroup(p + g * groupDisk::kSize);
  return f;
}

void encodeHall(const Hall& h, uint8_t* p) {
  using namespace hallDisk;
  // A text field's width is the distance to the next field's offset, so moving an offset also
  // resizes the field before it.
  le::putText(p + kName, kGroup - kName, h.name);
  le::put8(p + kGroup, h.group);
  le::put8(p + kFlags, h.flags);
  le::put8(p + kReserved33, h.reserved33);
  // Two bytes per room: room 3's bits start at kRooms + 6.
  for (size_t r = 0; r < h.rooms.size(); ++r) le::put16(p + kRooms + 2 * r, h.rooms[r]);
  le::put8(p + kReserved534, h.reserved534);
  le::putText(p + kHallDesc, kSize - kHallDesc, h.hallDesc);
}

Hall decodeHall(const uint8_t* p) {
  using namespace hallDisk;
  Hall h;
  h.name = le::getText(p + kName, kGroup - kName);
  h.group = le::get8(p + kGroup);
  h.flags = le::get8(p + kFlags);
  h.reserved33 = le::get8(p + kReserved33);
  for (size_t r = 0; r < h.rooms.size(); ++r) h.rooms[r] = le::get16(p + kRooms + 2 * r);
  h.reserved534 = le::get8(p + kReserved534);
  h.hallDesc = le::getText(p + kHallDesc, kSize - kHallDesc);
  return h;
}

std::vector<uint8_t> encodeHallFile(const HallFile& f) {
  std::vector<uint8_t> out(hallDisk::kFileSize);
  for (size_t h = 0; h < f.size(); ++h) encodeHall(f[h], out.data() + h * hallDisk::kSize);
  return out;
}

HallFile decodeHallFile(const uint8_t* p) {
  HallFile f;
  for (size_t h = 0; h < f.size(); ++h) f[h] = decodeHall(p + h * hallDisk::kSize);
  return f;
}

}  // namespace halls
