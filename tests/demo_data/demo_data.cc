// The demo's rooms and halls, and the records of the Files room's files.
#include "tests/demo_data/demo_data.h"

#include "base/config_record.h"
#include "files/file_info.h"
#include "rooms/halls.h"
#include "rooms/room_record.h"

namespace demo {

namespace {

using namespace rooms::roomFlag;

struct DemoRoom {
  int slot;
  const char* name;
  uint16_t flags;
  const char* dirPath;
  const char* applic;
  const char* infoLine;
};

// Every demo room is permanent: they start empty, and "Zap empty rooms"
// must not take them away before anyone has written in them.
const DemoRoom kRooms[] = {
    {DOOR_LOUNGE, "Door Lounge", kInUse | kPublic | kPermanent | kApplication, "", "greet.sh",
     "The greeter door: Enter, then Application"},
    {FILES, "Files", kInUse | kPublic | kPermanent | kDirectory, kFilesDir, "",
     "A few small files to list, read and download"},
    {CHATTER, "Chatter", kInUse | kPublic | kPermanent, "", "", "Talk about anything at all"},
    {HIDEAWAY, "Hideaway", kInUse | kPermanent, "", "",
     "A hidden room: only those who know its name find it"},
};

struct DemoFileInfo {
  const char* name;
  const char* uploader;
  const char* comment;
};

// The files of demo/files/ (committed beside this record list).
const DemoFileInfo kFileInfo[] = {
    {"README.TXT", "Sysop", "What this file area holds"},
    {"RULES.TXT", "Sysop", "The house rules of the demo board"},
    {"DEMO.ZIP", "Sysop", "A small archive to view with the Z command"},
    {"HAIKU.TXT", "", "Three lines about modems"},
};

std::vector<uint8_t> roomFile() {
  std::vector<uint8_t> out(size_t(core::MAXROOMS) * rooms::roomDisk::kSize, 0);
  for (int r = rooms::LOBBY; r <= rooms::DUMP; ++r)
    rooms::encodeRoomRecord(rooms::fixedRoomRecord(r), out.data() + size_t(r) * rooms::roomDisk::kSize);
  for (const DemoRoom& d : kRooms) {
    rooms::RoomRecord rb;
    // A cleared slot taken for a new room moves on one generation.
    rb.gen = halls::nextGen(0);
    rb.flags = d.flags;
    rb.name = d.name;
    rb.dirPath = d.dirPath;
    rb.applic = d.applic;
    rb.infoLine = d.infoLine;
    rooms::encodeRoomRecord(rb, out.data() + size_t(d.slot) * rooms::roomDisk::kSize);
  }
  return out;
}

std::vector<uint8_t> hallFile() {
  halls::HallFile hf = halls::defaultHallFile();
  // As a room made at the prompt goes: into the hall it was made in (Root)
  // and into Maintenance.
  for (const DemoRoom& d : kRooms) {
    hf[halls::ROOT].rooms[size_t(d.slot)] |= halls::hallRoom::kInHall;
    hf[halls::MAINTENANCE].rooms[size_t(d.slot)] |= halls::hallRoom::kInHall;
  }
  return halls::encodeHallFile(hf);
}

std::vector<uint8_t> fileInfoFile() {
  std::vector<uint8_t> out;
  for (const DemoFileInfo& f : kFileInfo) {
    files::FileInfoImage image{};
    files::encodeFileInfo({f.name, f.uploader, f.comment}, image.data());
    out.insert(out.end(), image.begin(), image.end());
  }
  return out;
}

}  // namespace

std::vector<DataFile> demoDataFiles() {
  return {{"ROOM.DAT", roomFile()},
          {"HALL.DAT", hallFile()},
          {std::string(kFilesDir) + "/" + files::kFileInfoName, fileInfoFile()}};
}

}  // namespace demo
