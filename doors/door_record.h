// The record a door is handed in userdato.apl and may hand back in
// userdati.apl: 278 bytes, little-endian, texts NUL-terminated within their
// fields (docs/formats.md, "userdato.apl / userdati.apl").
//
// The one-byte switches are kept as the bytes they are, because what is
// taken back reads some of them by bit 0 and one of them as a whole byte.
// The 48 reserved bytes at the end are never set by the board: they keep
// whatever the last userdati.apl held.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace doors {

struct DoorUserRecord {
  std::string name;          // 19 characters and a NUL on disk
  std::string surname;
  std::string nodeName;
  std::string roomName;
  std::string tempPath;      // 63 characters and a NUL
  std::string appPath;
  float balance = 0;
  uint8_t group1 = 0;        // member of group 1
  uint8_t sysop = 0;
  uint8_t aide = 0;
  uint8_t problem = 0;
  uint8_t expert = 0;
  uint8_t width = 0;
  uint8_t nulls = 0;
  uint8_t linefeeds = 0;
  uint8_t chatOff = 0;       // the console is not available for chat
  uint8_t bellOff = 0;       // no bell at the console
  uint8_t attr = 0;          // #ATTR
  uint8_t wattr = 0;         // #WATTR
  uint8_t cattr = 0;         // #CATTR
  uint8_t port = 0;          // #MDATA, 0 at the console
  int16_t baudIndex = 0;
  uint8_t accounting = 0;    // accounting applies to the user
  uint8_t ansi = 0;
  std::array<uint8_t, 48> reserved{};
};

namespace doorDisk {  // each offset built from the one before
constexpr size_t kName = 0, kSurname = kName + 20, kNodeName = kSurname + 20,
                 kRoomName = kNodeName + 20, kTempPath = kRoomName + 20, kAppPath = kTempPath + 64,
                 kBalance = kAppPath + 64, kGroup1 = kBalance + 4, kSysop = kGroup1 + 1,
                 kAide = kSysop + 1, kProblem = kAide + 1, kExpert = kProblem + 1,
                 kWidth = kExpert + 1, kNulls = kWidth + 1, kLinefeeds = kNulls + 1,
                 kChatOff = kLinefeeds + 1, kBellOff = kChatOff + 1, kAttr = kBellOff + 1,
                 kWattr = kAttr + 1, kCattr = kWattr + 1, kPort = kCattr + 1,
                 kBaudIndex = kPort + 1, kAccounting = kBaudIndex + 2, kAnsi = kAccounting + 1,
                 kReserved = kAnsi + 1, kSize = kReserved + 48;
static_assert(kBalance == 208 && kGroup1 == 212 && kChatOff == 220 && kPort == 225);
static_assert(kBaudIndex == 226 && kAnsi == 229 && kReserved == 230 && kSize == 278);
}  // namespace doorDisk

// Exactly doorDisk::kSize bytes at p.
void encodeDoorUser(const DoorUserRecord& r, uint8_t* p);
// Reads doorDisk::kSize bytes at p. A text field without a NUL ends at the
// end of its field.
DoorUserRecord decodeDoorUser(const uint8_t* p);

}  // namespace doors
