// The door interface: the files in the application directory (#APPLICATION)
// through which the board tells a door program about the caller and the
// system, and through which the door hands back changes and results.
//
//   to the door     userdato.apl (DoorUserRecord), DORINFO<n>.DEF (the drop
//                   file, n the port, 0 at the console), output.apl (AP lines)
//   from the door   userdati.apl (DoorUserRecord), input.apl (AP lines),
//                   message.apl with msginfo.apl (a message to post),
//                   readme.apl (text shown to the caller)
//
// The program runner calls writeDoorFiles before a child and
// readDoorFiles(remove) after it. Every file the board writes here is made
// for its owner only (mode 0600): output.apl carries the installation's
// paths and userdato.apl the caller's record. The console password is never
// handed out: its output.apl line is written with an empty value.
//
// Files a door leaves are found as DOS would find them: the exact name,
// else the one entry equal to it ignoring case. Layouts: docs/formats.md,
// "Door interface files".
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "doors/door_record.h"

namespace doors {

struct State {                  // the reset values live here and nowhere else
  DoorUserRecord doorUser;
  // 1: message.apl and msginfo.apl belong to the door interface. The
  // external editor's run sets it to 0 so that its message.apl is neither
  // posted nor removed.
  uint8_t doorMessages = 1;
};
State& state();
void resetState();

// The kinds of AP values.
enum ApKind : uint16_t { AP_NUMBER = 0, AP_TEXT, AP_FLOAT, AP_LONG, AP_SPECIAL, AP_GROUP };

// Where an AP value lives: exactly one of the pointers fits the kind, or
// none for the specials and groups (whose rules go by letter).
struct ApPlace {
  bool* flag = nullptr;          // a number kept as a switch
  uint8_t* byte = nullptr;       // a number
  std::string* text = nullptr;
  float* real = nullptr;
  uint32_t* counter = nullptr;   // a long
  const uint8_t* bytes = nullptr;  // a text in a reserved field of the configuration
};

struct ApEntry {
  uint16_t letter = 0;           // 0xFF ends the table
  ApPlace (*place)() = nullptr;
  uint16_t kind = AP_NUMBER;
  uint16_t limit = 0;            // a text's field size, NUL included
  uint16_t settable = 0;         // 1: input.apl may change it
};

// The table in its order, which is the order of the lines of output.apl,
// ended by the 0xFF entry.
const std::vector<ApEntry>& apTable();

// The file name in the current directory found as DOS would find it;
// empty when there is none.
std::string findDoorFile(const std::string& name);
// Removes the file found under that name, if any.
void removeDoorFile(const std::string& name);
// Creates (or empties) a file of the current directory for writing, mode
// 0600, never through a symbolic link. nullptr when that fails.
std::FILE* createDoorFile(const std::string& name);

void writeDoorFiles();
// 1 when the file cannot be created, else 0.
int writeDropFile(const std::string& fileName, const DoorUserRecord& du, const std::string& sysopName,
                  const std::string& city, const std::string& stateName);
void writeNameLines(std::FILE* stream, const std::string& name);
void writeOutputFile();
// The line of output.apl for one entry; empty for an entry that has none.
std::string apLine(const ApEntry& e);

void readDoorFiles(bool remove);
void readUserFile();
void readInputFile();
void setApValue(const ApEntry& e, const std::string& text);
bool setMessageCode(int code, const std::string& text);
// 1 when done; -1 when a file is missing or short or names no room.
int postDoorMessage();

// The text of message.apl: at most limit characters up to the end of the
// file or a NUL, carriage returns and 0xFF bytes dropped.
std::string readMessageText(std::FILE* f, size_t limit);

}  // namespace doors
