// The codec of DoorUserRecord: the only code that knows its offsets.
#include "doors/door_record.h"

#include <cstring>

#include "base/le.h"

namespace doors {

// Packs the record field by field at the doorDisk offsets. writeDoorFiles passes an uninitialised
// buffer, so a field skipped here would put stray bytes into userdato.apl.
void encodeDoorUser(const DoorUserRecord& r, uint8_t* p) {
  using namespace doorDisk;
  // Four texts of 20 bytes and two of 64 fill offsets 0 to 207, which puts the balance at 208.
  // These widths must match doorDisk and decodeDoorUser.
  le::putText(p + kName, 20, r.name);
  le::putText(p + kSurname, 20, r.surname);
  le::putText(p + kNodeName, 20, r.nodeName);
  le::putText(p + kRoomName, 20, r.roomName);
  le::putText(p + kTempPath, 64, r.tempPath);
  le::putText(p + kAppPath, 64, r.appPath);
  le::putFloat(p + kBalance, r.balance);
  le::put8(p + kGroup1, r.group1);
  le::put8(p + kSysop, r.sysop);
  le::put8(p + kAide, r.aide);
  le::put8(p + kProblem, r.problem);
  le::put8(p + kExpert, r.expert);
  le::put8(p + kWidth, r.width);
  le::put8(p + kNulls, r.nulls);
  le::put8(p + kLinefeeds, r.linefeeds);
  le::put8(p + kChatOff, r.chatOff);
  le::put8(p + kBellOff, r.bellOff);
  le::put8(p + kAttr, r.attr);
  le::put8(p + kWattr, r.wattr);
  le::put8(p + kCattr, r.cattr);
  le::put8(p + kPort, r.port);
  // Signed and two bytes wide (226 and 227), so accounting follows at 228.
  le::putS16(p + kBaudIndex, r.baudIndex);
  le::put8(p + kAccounting, r.accounting);
  le::put8(p + kAnsi, r.ansi);
  std::memcpy(p + kReserved, r.reserved.data(), r.reserved.size());
}

// Does no length check; readUserFile calls it only after reading a full 278 bytes.
DoorUserRecord decodeDoorUser(const uint8_t* p) {
  using namespace doorDisk;
  DoorUserRecord r;
  r.name = le::getText(p + kName, 20);
  r.surname = le::getText(p + kSurname, 20);
  r.nodeName = le::getText(p + kNodeName, 20);
  r.roomName = le::getText(p + kRoomName, 20);
  r.tempPath = le::getText(p + kTempPath, 64);
  r.appPath = le::getText(p + kAppPath, 64);
  r.balance = le::getFloat(p + kBalance);
  // Switch bytes are kept unnormalised: for a 2, readUserFile clears expert (bit 0) but sets
  // problem (nonzero).
  r.group1 = le::get8(p + kGroup1);
  r.sysop = le::get8(p + kSysop);
  r.aide = le::get8(p + kAide);
  r.problem = le::get8(p + kProblem);
  r.expert = le::get8(p + kExpert);
  r.width = le::get8(p + kWidth);
  r.nulls = le::get8(p + kNulls);
  r.linefeeds = le::get8(p + kLinefeeds);
  r.chatOff = le::get8(p + kChatOff);
  r.bellOff = le::get8(p + kBellOff);
  r.attr = le::get8(p + kAttr);
  r.wattr = le::get8(p + kWattr);
  r.cattr = le::get8(p + kCattr);
  r.port = le::get8(p + kPort);
  r.baudIndex = le::getS16(p + kBaudIndex);
  r.accounting = le::get8(p + kAccounting);
  r.ansi = le::get8(p + kAnsi);
  // fillDoorUser leaves these bytes alone, so the next encodeDoorUser passes them on to the next
  // door.
  std::memcpy(r.reserved.data(), p + kReserved, r.reserved.size());
  return r;
}

}  // namespace doors
