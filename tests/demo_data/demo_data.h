// The binary data files that the demo installation ships: ROOM.DAT and
// HALL.DAT with the demo's rooms beside the four fixed ones, and the
// FILEINFO.VEL of the Files room's directory. They are made here with the
// board's own codecs, so that what demo/ holds is exactly what the board
// would write; make_demo_data writes them into demo/, and a unit test checks
// that the committed copies are still what this code makes.
//
// The rest of a first start is left to the board: GRP.DAT, LOG.DAT and
// MSG.DAT are created and the tables built from the files, as for any new
// installation (docs/guide.md, "The demo's rooms").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace demo {

// The demo's own rooms, by slot.
constexpr int DOOR_LOUNGE = 4, FILES = 5, CHATTER = 6, HIDEAWAY = 7;
constexpr int kLastRoom = HIDEAWAY;

// The directory of the Files room, relative to the start directory.
inline constexpr const char* kFilesDir = "files";

struct DataFile {
  std::string path;             // relative to demo/
  std::vector<uint8_t> bytes;
};

// ROOM.DAT, HALL.DAT and files/FILEINFO.VEL, in that order.
std::vector<DataFile> demoDataFiles();

}  // namespace demo
