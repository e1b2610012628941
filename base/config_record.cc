// Codec of the ConfigRecord: the 2019-byte image that is etc.tab. Every field
// sits at its fixed offset (docs/formats.md, section etc.tab); the flag bytes
// pack the switches least significant bit first.
#include "base/config_record.h"

#include "base/le.h"

namespace core {

namespace {

// Offsets, each built from the one before so that a wrong width shows up in
// the static_assert at the end.
namespace cfgDisk {
// The gap from one constant to the next is that field's width on disk. encodeConfig and
// decodeConfig repeat the text widths as plain numbers (kNodeRegion - kNodeName is the 31 passed
// for nodeName), so a width has to change here and in both of them together. Changing one also
// moves every later field, and an etc.tab already written would then be read at the wrong places.
constexpr size_t kBuildDate = 0, kBuildTime = kBuildDate + 20, kMessageK = kBuildTime + 20,
                 kMaxText = kMessageK + 2, kMaxFiles = kMaxText + 2, kCallCount = kMaxFiles + 2,
                 kOldestMsg = kCallCount + 4, kNewestMsg = kOldestMsg + 4,
                 kMsgTabBase = kNewestMsg + 4, kNodeName = kMsgTabBase + 4,
                 kNodeRegion = kNodeName + 31, kF6Password = kNodeRegion + 31,
                 kReserved145 = kF6Password + 21, kDateStamp = kReserved145 + 10,
                 kVDateStamp = kDateStamp + 64, kModSetup = kVDateStamp + 64,
                 kReserved347 = kModSetup + 64, kDialInit = kReserved347 + 620,
                 kDialPref = kDialInit + 64, kIdleWait = kDialPref + 31,
                 kScreenSave = kIdleWait + 2, kMdata = kScreenSave + 2, kDumbModem = kMdata + 2,
                 kInitBaud = kDumbModem + 1, kHomePath = kInitBaud + 1, kMsgPath = kHomePath + 64,
                 kHelpPath = kMsgPath + 64, kTempPath = kHelpPath + 64, kRoomPath = kTempPath + 64,
                 kTrapFile = kRoomPath + 64, kApplication = kTrapFile + 64,
                 kReserved1518 = kApplication + 64, kPrinter = kReserved1518 + 64,
                 kSysop = kPrinter + 64, kCreditName = kSysop + 64, kSwapFile = kCreditName + 64,
                 kNewUserApp = kSwapFile + 64, kWidth = kNewUserApp + 13, kNulls = kWidth + 1,
                 kUnlogTimeout = kNulls + 1, kTimeout = kUnlogTimeout + 1,
                 kOldCount = kTimeout + 1, kAttr = kOldCount + 2, kWattr = kAttr + 1,
                 kCattr = kWattr + 1, kBattr = kCattr + 1, kUttr = kBattr + 1,
                 kWriteLoc = kUttr + 1, kMaxLogTab = kWriteLoc + 4, kNMessages = kMaxLogTab + 2,
                 kCost1200 = kNMessages + 2, kCost2400 = kCost1200 + 4,
                 kMaxWarn = kCost2400 + 4, kUnloggedBalance = kMaxWarn + 1,
                 kNewBal = kUnloggedBalance + 4, kMaxBalance = kNewBal + 4,
                 kTrap = kMaxBalance + 4, kUser = kTrap + kTrapCategories,
                 kMessageRoom = kUser + kUserDefaults, kNoPwEcho = kMessageRoom + 1,
                 kReserved1914 = kNoPwEcho + 1, kAdChance = kReserved1914 + 20,
                 kAdTime = kAdChance + 2, kFlagA = kAdTime + 2, kFlagB = kFlagA + 1,
                 kFlagC = kFlagB + 1, kFlagD = kFlagC + 1, kBlurbCount = kFlagD + 1,
                 kReserved2018 = kBlurbCount + 2 * kBlurbCounters, kSize = kReserved2018 + 1;
// The checkpoints compare running sums, so the first one to fail narrows the search to the fields
// just before it: one byte too many in kNodeName makes kReserved145 146 and stops the build here.
// Two opposite errors between the same checkpoints cancel out, so check each width as well.
static_assert(kReserved145 == 145 && kReserved347 == 347 && kDialInit == 967);
static_assert(kHomePath == 1070 && kReserved1518 == 1518 && kNewUserApp == 1838);
static_assert(kWriteLoc == 1862 && kTrap == 1891 && kReserved1914 == 1914);
static_assert(kFlagA == 1938 && kBlurbCount == 1942 && kReserved2018 == 2018);
// Ties the table to the size published in the header: the counters start at 1942, take 2 * 38
// bytes up to 2018, and one reserved byte makes 2019.
static_assert(kSize == kConfigRecordSize);
}  // namespace cfgDisk

// Gives the mask of one switch, to be ORed into a flag byte: bit(true, 7) is 128 and bit(false, 7)
// is 0. n must be 0..7, as the cast to uint8_t would drop a higher bit.
uint8_t bit(bool on, int n) { return uint8_t(on ? 1u << n : 0u); }
bool isSet(uint8_t byte, int n) { return (byte >> n) & 1u; }

// N comes from the record's array, not from the offset table, so the array size in ConfigRecord
// must equal the gap in the table: reserved347 has 620 bytes because 967 - 347 is 620. A longer
// array would run into the next field.
template <size_t N>
void putBytes(uint8_t* p, const std::array<uint8_t, N>& a) {
  for (size_t i = 0; i < N; ++i) p[i] = a[i];
}
template <size_t N>
void getBytes(const uint8_t* p, std::array<uint8_t, N>& a) {
  for (size_t i = 0; i < N; ++i) a[i] = p[i];
}

}  // namespace

// Each store goes to its own offset, so the order of the statements does not affect the image; it
// follows the table to make a comparison with decodeConfig easy. A new field needs a member, an
// offset and a line in both functions, and its bytes have to come out of a reserved area if the
// image is to stay 2019 bytes long.
std::vector<uint8_t> encodeConfig(const ConfigRecord& c) {
  using namespace cfgDisk;
  // Starting from zeros gives any byte that no store below touches a fixed value, so equal records
  // give equal images.
  std::vector<uint8_t> buf(kSize, 0);
  uint8_t* p = buf.data();
  le::putText(p + kBuildDate, 20, c.buildDate);
  le::putText(p + kBuildTime, 20, c.buildTime);
  le::putS16(p + kMessageK, c.messageK);
  le::putS16(p + kMaxText, c.maxText);
  le::putS16(p + kMaxFiles, c.maxFiles);
  le::put32(p + kCallCount, c.callCount);
  le::put32(p + kOldestMsg, c.oldestMsg);
  le::put32(p + kNewestMsg, c.newestMsg);
  le::put32(p + kMsgTabBase, c.msgTabBase);
  le::putText(p + kNodeName, 31, c.nodeName);
  le::putText(p + kNodeRegion, 31, c.nodeRegion);
  le::putText(p + kF6Password, 21, c.f6Password);
  putBytes(p + kReserved145, c.reserved145);
  le::putText(p + kDateStamp, 64, c.dateStamp);
  le::putText(p + kVDateStamp, 64, c.vDateStamp);
  le::putText(p + kModSetup, 64, c.modSetup);
  putBytes(p + kReserved347, c.reserved347);
  le::putText(p + kDialInit, 64, c.dialInit);
  le::putText(p + kDialPref, 31, c.dialPref);
  le::putS16(p + kIdleWait, c.idleWait);
  le::putS16(p + kScreenSave, c.screenSave);
  le::putS16(p + kMdata, c.mdata);
  le::put8(p + kDumbModem, c.dumbModem);
  le::put8(p + kInitBaud, c.initBaud);
  le::putText(p + kHomePath, 64, c.homePath);
  le::putText(p + kMsgPath, 64, c.msgPath);
  le::putText(p + kHelpPath, 64, c.helpPath);
  le::putText(p + kTempPath, 64, c.tempPath);
  le::putText(p + kRoomPath, 64, c.roomPath);
  le::putText(p + kTrapFile, 64, c.trapFile);
  le::putText(p + kApplication, 64, c.application);
  putBytes(p + kReserved1518, c.reserved1518);
  le::putText(p + kPrinter, 64, c.printer);
  le::putText(p + kSysop, 64, c.sysop);
  le::putText(p + kCreditName, 64, c.creditName);
  le::putText(p + kSwapFile, 64, c.swapFile);
  le::putText(p + kNewUserApp, 13, c.newUserApp);
  le::put8(p + kWidth, c.width);
  le::put8(p + kNulls, c.nulls);
  le::put8(p + kUnlogTimeout, c.unlogTimeout);
  le::put8(p + kTimeout, c.timeout);
  // This field starts at the odd offset 1855. The image is packed without padding, which is why it
  // is built field by field and not by copying a struct.
  le::putS16(p + kOldCount, c.oldCount);
  le::put8(p + kAttr, c.attr);
  le::put8(p + kWattr, c.wattr);
  le::put8(p + kCattr, c.cattr);
  le::put8(p + kBattr, c.battr);
  le::put8(p + kUttr, c.uttr);
  le::put32(p + kWriteLoc, c.writeLoc);
  le::putS16(p + kMaxLogTab, c.maxLogTab);
  le::putS16(p + kNMessages, c.nMessages);
  le::putFloat(p + kCost1200, c.cost1200);
  le::putFloat(p + kCost2400, c.cost2400);
  le::put8(p + kMaxWarn, c.maxWarn);
  le::putFloat(p + kUnloggedBalance, c.unloggedBalance);
  le::putFloat(p + kNewBal, c.newBal);
  le::putFloat(p + kMaxBalance, c.maxBalance);
  // One byte per category, in the index order of TrapCategory, which kTrapNames in the reader
  // follows too. Reordering them would change the meaning of an etc.tab already written.
  putBytes(p + kTrap, c.trap);
  putBytes(p + kUser, c.user);
  le::put8(p + kMessageRoom, c.messageRoom);
  le::put8(p + kNoPwEcho, c.noPwEcho);
  putBytes(p + kReserved1914, c.reserved1914);
  le::putS16(p + kAdChance, c.adChance);
  le::putS16(p + kAdTime, c.adTime);
  // subHubs takes bits 0 and 1, and the mask keeps a larger value from spilling into kill. With
  // subHubs 2, kill and roomTell set, the byte is 2 + 4 + 128 = 134. Bytes A, B and C have no free
  // bit left; only D has.
  p[kFlagA] = uint8_t((c.subHubs & 3u) | bit(c.kill, 2) | bit(c.offHook, 3) | bit(c.bios, 4) |
                      bit(c.chatOff, 5) | bit(c.bellsOff, 6) | bit(c.roomTell, 7));
  p[kFlagB] = uint8_t(bit(c.loginStats, 0) | bit(c.moderate, 1) | bit(c.enterOk, 2) |
                      bit(c.readOk, 3) | bit(c.roomOk, 4) | bit(c.upperCase, 5) |
                      bit(c.lineFeeds, 6) | bit(c.tabs, 7));
  p[kFlagC] = uint8_t(bit(c.forceLogin, 0) | bit(c.accounting, 1) | bit(c.surnames, 2) |
                      bit(c.aideHall, 3) | bit(c.readLLog, 4) | bit(c.readLog, 5) |
                      bit(c.aideReadLog, 6) | bit(c.enterSur, 7));
  // Bit 0 is surnamesAll, bits 1..4 privateMode, bits 5..7 the carried bits. The shift binds
  // tighter than the OR, so each value is masked first and then moved: surnamesAll with
  // privateMode 5 gives 1 | 10 = 11.
  p[kFlagD] = uint8_t(bit(c.surnamesAll, 0) | (c.privateMode & 0x0Fu) << 1 |
                      (c.flagDUnused & 0x07u) << 5);
  // The last counter, index 37, fills bytes 2016 and 2017, right before the reserved byte.
  for (int i = 0; i < kBlurbCounters; ++i) le::putS16(p + kBlurbCount + 2 * i, c.blurbCount[i]);
  p[kReserved2018] = c.reserved2018;
  return buf;
}

// The exact mirror of encodeConfig: offset, width and bit number must agree line by line. Only a
// pointer comes in, so the length cannot be checked here. Values are taken as stored, without the
// checks readConfig makes on a keyword. The record holds its own strings and arrays, so the image
// may be released afterwards.
ConfigRecord decodeConfig(const uint8_t* p) {
  using namespace cfgDisk;
  ConfigRecord c;
  c.buildDate = le::getText(p + kBuildDate, 20);
  c.buildTime = le::getText(p + kBuildTime, 20);
  c.messageK = le::getS16(p + kMessageK);
  c.maxText = le::getS16(p + kMaxText);
  c.maxFiles = le::getS16(p + kMaxFiles);
  c.callCount = le::get32(p + kCallCount);
  c.oldestMsg = le::get32(p + kOldestMsg);
  c.newestMsg = le::get32(p + kNewestMsg);
  c.msgTabBase = le::get32(p + kMsgTabBase);
  c.nodeName = le::getText(p + kNodeName, 31);
  c.nodeRegion = le::getText(p + kNodeRegion, 31);
  c.f6Password = le::getText(p + kF6Password, 21);
  getBytes(p + kReserved145, c.reserved145);
  c.dateStamp = le::getText(p + kDateStamp, 64);
  c.vDateStamp = le::getText(p + kVDateStamp, 64);
  c.modSetup = le::getText(p + kModSetup, 64);
  getBytes(p + kReserved347, c.reserved347);
  c.dialInit = le::getText(p + kDialInit, 64);
  c.dialPref = le::getText(p + kDialPref, 31);
  c.idleWait = le::getS16(p + kIdleWait);
  c.screenSave = le::getS16(p + kScreenSave);
  c.mdata = le::getS16(p + kMdata);
  c.dumbModem = le::get8(p + kDumbModem);
  c.initBaud = le::get8(p + kInitBaud);
  c.homePath = le::getText(p + kHomePath, 64);
  c.msgPath = le::getText(p + kMsgPath, 64);
  c.helpPath = le::getText(p + kHelpPath, 64);
  c.tempPath = le::getText(p + kTempPath, 64);
  c.roomPath = le::getText(p + kRoomPath, 64);
  c.trapFile = le::getText(p + kTrapFile, 64);
  c.application = le::getText(p + kApplication, 64);
  getBytes(p + kReserved1518, c.reserved1518);
  c.printer = le::getText(p + kPrinter, 64);
  c.sysop = le::getText(p + kSysop, 64);
  c.creditName = le::getText(p + kCreditName, 64);
  c.swapFile = le::getText(p + kSwapFile, 64);
  c.newUserApp = le::getText(p + kNewUserApp, 13);
  c.width = le::get8(p + kWidth);
  c.nulls = le::get8(p + kNulls);
  c.unlogTimeout = le::get8(p + kUnlogTimeout);
  c.timeout = le::get8(p + kTimeout);
  c.oldCount = le::getS16(p + kOldCount);
  c.attr = le::get8(p + kAttr);
  c.wattr = le::get8(p + kWattr);
  c.cattr = le::get8(p + kCattr);
  c.battr = le::get8(p + kBattr);
  c.uttr = le::get8(p + kUttr);
  c.writeLoc = le::get32(p + kWriteLoc);
  c.maxLogTab = le::getS16(p + kMaxLogTab);
  c.nMessages = le::getS16(p + kNMessages);
  c.cost1200 = le::getFloat(p + kCost1200);
  c.cost2400 = le::getFloat(p + kCost2400);
  c.maxWarn = le::get8(p + kMaxWarn);
  c.unloggedBalance = le::getFloat(p + kUnloggedBalance);
  c.newBal = le::getFloat(p + kNewBal);
  c.maxBalance = le::getFloat(p + kMaxBalance);
  getBytes(p + kTrap, c.trap);
  getBytes(p + kUser, c.user);
  c.messageRoom = le::get8(p + kMessageRoom);
  c.noPwEcho = le::get8(p + kNoPwEcho);
  getBytes(p + kReserved1914, c.reserved1914);
  c.adChance = le::getS16(p + kAdChance);
  c.adTime = le::getS16(p + kAdTime);
  // The third byte is called cc because c is already the record.
  uint8_t a = p[kFlagA], b = p[kFlagB], cc = p[kFlagC], d = p[kFlagD];
  // Undoes the packing above: 134 gives subHubs 2, and bits 2 and 7 set kill and roomTell.
  c.subHubs = a & 3u;
  c.kill = isSet(a, 2);
  c.offHook = isSet(a, 3);
  c.bios = isSet(a, 4);
  c.chatOff = isSet(a, 5);
  c.bellsOff = isSet(a, 6);
  c.roomTell = isSet(a, 7);
  c.loginStats = isSet(b, 0);
  c.moderate = isSet(b, 1);
  c.enterOk = isSet(b, 2);
  c.readOk = isSet(b, 3);
  c.roomOk = isSet(b, 4);
  c.upperCase = isSet(b, 5);
  c.lineFeeds = isSet(b, 6);
  c.tabs = isSet(b, 7);
  c.forceLogin = isSet(cc, 0);
  c.accounting = isSet(cc, 1);
  c.surnames = isSet(cc, 2);
  c.aideHall = isSet(cc, 3);
  c.readLLog = isSet(cc, 4);
  c.readLog = isSet(cc, 5);
  c.aideReadLog = isSet(cc, 6);
  c.enterSur = isSet(cc, 7);
  c.surnamesAll = isSet(d, 0);
  // The shift also brings the carried bits down, so the mask has to remove them: 0xEB shifted by
  // one is 0x75, which leaves privateMode 5, while the next line gets 7 from the same byte.
  c.privateMode = (d >> 1) & 0x0Fu;
  c.flagDUnused = (d >> 5) & 0x07u;
  for (int i = 0; i < kBlurbCounters; ++i) c.blurbCount[i] = le::getS16(p + kBlurbCount + 2 * i);
  c.reserved2018 = p[kReserved2018];
  return c;
}

// The result lies in 81..8192: 81 stays 81, while 80, 0, a negative value and 9000 all give 8192.
// Because 80 or less reads as no limit, fitTextToRing refuses a ring that leaves no more than
// that; storing such a value in maxText would raise the limit to the full buffer.
int messageTextLimit(int16_t maxText) {
  return maxText <= kMaxTextUnset || maxText > kMessageTextMax ? kMessageTextMax : maxText;
}

// The cast reads the 16-bit field as unsigned, so sizes above 32767 KiB do not turn negative, and
// even 65535 * 1024 fits an int. One KiB gives -147, 2 give 877 and 9 give 8045; from 10 on (9069)
// the ring no longer restricts a text of 8192.
int ringTextLimit(int16_t messageK) {
  // The NUL that #MAXTEXT counts is part of the overhead already.
  return int(uint16_t(messageK)) * 1024 - kMessageOverheadMax + 1;
}

}  // namespace core
