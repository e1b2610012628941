// The ConfigRecord: the whole system configuration compiled from CONFIG.VEL,
// plus the counters that must survive a restart (calls, message numbers, the
// write position in MSG.DAT, the blurb rotation counters).
//
// In memory it is a plain struct; on disk (etc.tab) it is the 2019-byte image
// that encodeConfig/decodeConfig produce. docs/formats.md has the table of
// offsets; the codec in config_record.cc is the only code that knows them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace core {

constexpr int MAXROOMS = 250;
constexpr int kTrapCategories = 16;
constexpr int kUserDefaults = 5;
constexpr int kBlurbCounters = 38;
constexpr size_t kConfigRecordSize = 2019;

// Message texts. Every text fits a buffer of kMessageTextMax bytes, its NUL
// included; #MAXTEXT may lower that. A stored message holds, beside the
// characters of its text, at most kMessageOverheadMax bytes: start marker,
// room and attribute, a ten-digit number with its NUL, every header field
// at its longest with its letter and NUL, the M and the text's NUL
// (docs/formats.md, MSG.DAT).
constexpr int kMessageTextMax = 8192;
constexpr int kMessageOverheadMax = 1172;
// A #MAXTEXT of this or less sets no limit (the editor warns this many
// characters before the end of the text).
constexpr int kMaxTextUnset = 80;

// The text limit a #MAXTEXT gives (NUL included): the value itself, or the
// whole buffer for a value that sets none or lies beyond it.
int messageTextLimit(int16_t maxText);
// The largest #MAXTEXT whose every message a MSG.DAT of messageK kilobytes
// holds whole; 0 or less when it cannot hold one.
int ringTextLimit(int16_t messageK);

// Trap categories of #TRAP, by index.
enum TrapCategory {
  TRAP_ALL = 0, TRAP_CARRIER, TRAP_LOGIN, TRAP_NEWROOM, TRAP_PROBLEM_USER, TRAP_CHAT,
  TRAP_PASSWORD, TRAP_AIDE, TRAP_SYSOP, TRAP_UPLOAD, TRAP_DOWNLOAD, TRAP_ERROR,
  TRAP_NETWORK, TRAP_ACCOUNT, TRAP_APPLIC, TRAP_UNNAMED15
};

// Defaults of new users given by #USER, in record order.
enum UserDefault { USER_PROBLEM = 0, USER_PERMANENT, USER_NO_ACCOUNTING, USER_NETWORK, USER_NO_MAIL };

struct ConfigRecord {
  std::string buildDate;            // stamp of the program that wrote etc.tab
  std::string buildTime;
  int16_t messageK = 0;             // #MESSAGEK: size of MSG.DAT in KiB
  int16_t maxText = 0;              // #MAXTEXT
  int16_t maxFiles = 0;             // #MAXFILES
  uint32_t callCount = 0;
  uint32_t oldestMsg = 0;
  uint32_t newestMsg = 0;
  uint32_t msgTabBase = 0;
  std::string nodeName;             // #NODENAME
  std::string nodeRegion;           // #NODEREGION
  std::string f6Password;           // #F6PASSWORD
  std::string dateStamp;            // #DATESTAMP
  std::string vDateStamp;           // #VDATESTAMP
  std::string modSetup;             // #MODSETUP
  std::string dialInit;             // #DIAL_INIT
  std::string dialPref;             // #DIAL_PREF
  int16_t idleWait = 0;             // #IDLE_WAIT
  int16_t screenSave = 0;           // #SCREENSAVE
  int16_t mdata = 0;                // #MDATA
  uint8_t dumbModem = 0;            // #DUMB_MODEM
  uint8_t initBaud = 0;             // #INIT_BAUD
  std::string homePath;             // #HOMEPATH
  std::string msgPath;              // #MSGPATH
  std::string helpPath;             // #HELPPATH
  std::string tempPath;             // #TEMPPATH
  std::string roomPath;             // #ROOMPATH
  std::string trapFile;             // #TRAP_FILE
  std::string application;          // #APPLICATION
  std::string printer;              // #PRINTER
  std::string sysop;                // #SYSOP
  std::string creditName;           // #CREDIT_NAME
  std::string swapFile;             // #SWAPFILE
  std::string newUserApp;           // #NEWUSERAPP
  uint8_t width = 0;                // #WIDTH
  uint8_t nulls = 0;                // #NULLS
  uint8_t unlogTimeout = 0;         // #UNLOGTIMEOUT
  uint8_t timeout = 0;              // #TIMEOUT
  int16_t oldCount = 0;             // #OLDCOUNT
  uint8_t attr = 0;                 // #ATTR
  uint8_t wattr = 0;                // #WATTR
  uint8_t cattr = 0;                // #CATTR
  uint8_t battr = 0;                // #BATTR
  uint8_t uttr = 0;                 // #UTTR
  uint32_t writeLoc = 0;
  int16_t maxLogTab = 0;            // #MAXLOGTAB
  int16_t nMessages = 0;            // #NMESSAGES
  float cost1200 = 0;               // #COST1200
  float cost2400 = 0;               // #COST2400
  uint8_t maxWarn = 0;              // #MAX_WARN
  float unloggedBalance = 0;        // #UNLOGGEDBALANCE
  float newBal = 0;                 // #NEWBAL
  float maxBalance = 0;             // #MAXBALANCE
  std::array<uint8_t, kTrapCategories> trap{};   // #TRAP
  std::array<uint8_t, kUserDefaults> user{};     // #USER
  uint8_t messageRoom = 0;          // #MESSAGE_ROOM
  uint8_t noPwEcho = 0;             // #NOPWECHO
  int16_t adChance = 0;             // #ADCHANCE of EXTERNAL.VEL
  int16_t adTime = 0;               // #ADTIME of EXTERNAL.VEL

  // Flag byte A
  uint8_t subHubs = 0;              // #SUBHUBS, 0..3
  bool kill = false;                // #KILL
  bool offHook = false;             // #OFFHOOK
  bool bios = false;                // #BIOS
  bool chatOff = false;             // F9 at the console
  bool bellsOff = false;            // F7 at the console
  bool roomTell = false;            // #ROOMTELL
  // Flag byte B
  bool loginStats = false;          // #LOGINSTATS
  bool moderate = false;            // #MODERATE
  bool enterOk = false;             // #ENTEROK
  bool readOk = false;              // #READOK
  bool roomOk = false;              // #ROOMOK
  bool upperCase = false;           // #UPPERCASE
  bool lineFeeds = false;           // #LINEFEEDS
  bool tabs = false;                // #TABS
  // Flag byte C
  bool forceLogin = false;          // #FORCELOGIN
  bool accounting = false;          // #ACCOUNTING
  bool surnames = false;            // #SURNAMES is not 0
  bool aideHall = false;            // #AIDEHALL
  bool readLLog = false;            // #READLLOG
  bool readLog = false;             // #READLOG
  bool aideReadLog = false;         // #AIDEREADLOG
  bool enterSur = false;            // #ENTERSUR
  // Flag byte D
  bool surnamesAll = false;         // #SURNAMES is 2
  uint8_t privateMode = 0;          // #PRIVATE, 0..15

  std::array<int16_t, kBlurbCounters> blurbCount{};

  // Reserved areas are carried through so that decode then encode gives the
  // same bytes even for a record written by another build.
  std::array<uint8_t, 10> reserved145{};
  std::array<uint8_t, 620> reserved347{};
  std::array<uint8_t, 64> reserved1518{};
  std::array<uint8_t, 20> reserved1914{};
  uint8_t reserved2018 = 0;
  uint8_t flagDUnused = 0;          // bits 5..7 of flag byte D
};

// Exact 2019-byte image of the record (etc.tab).
std::vector<uint8_t> encodeConfig(const ConfigRecord& c);
// Decodes an image of at least kConfigRecordSize bytes.
ConfigRecord decodeConfig(const uint8_t* p);

}  // namespace core
