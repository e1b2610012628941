// The 73 keywords of CONFIG.VEL and what each one sets.
#include "base/config_keywords.h"

#include "base/config_reader.h"

namespace core {

namespace {

using K = ValueKind;

// Numbers are stored in the field's width: the low 16 bits or the low byte.
int16_t low16(long n) { return int16_t(uint16_t(static_cast<unsigned long>(n) & 0xFFFFu)); }
// Going through unsigned long makes the cut well defined for a negative number too: 300 becomes
// 44, 256 becomes 0 and -1 becomes 255. Nothing is clamped or refused here, so a row that needs a
// real range check has to make it before narrowing.
uint8_t low8(long n) { return uint8_t(static_cast<unsigned long>(n) & 0xFFu); }
// Only the lowest bit decides, not whether the number is zero: 1 and 3 switch on, 0 and 2 switch
// off.
bool lowBit(long n) { return (static_cast<unsigned long>(n) & 1u) != 0; }

// These are macros because the member name has to be put into the lambda's text. The lambdas
// capture nothing and work only on the record and the value handed to them. This one returns true
// whatever the number, so a switch is never refused here.
#define SWITCH(field) [](ConfigRecord& c, const ConfigValue& v) { c.field = lowBit(v.number); return true; }
#define NUM16(field) [](ConfigRecord& c, const ConfigValue& v) { c.field = low16(v.number); return true; }
#define NUM8(field) [](ConfigRecord& c, const ConfigValue& v) { c.field = low8(v.number); return true; }
// When hexOk is false the field keeps what it held before, and the result is still true, so the
// caller can't learn from it that nothing was stored. Otherwise the low byte is kept: hex 170 is
// stored as hex 70.
#define HEX(field) [](ConfigRecord& c, const ConfigValue& v) { if (v.hexOk) c.field = uint8_t(v.hex & 0xFFu); return true; }
// As with HEX, a value that did not read as a real leaves the field alone and still returns true.
// Sign and size are not checked.
#define REAL(field) [](ConfigRecord& c, const ConfigValue& v) { if (v.realOk) c.field = v.real; return true; }
// Copies the text whatever its length. The limit is data in the keyword's table row, so it has to
// be applied outside this function.
#define TEXT(field) [](ConfigRecord& c, const ConfigValue& v) { c.field = v.text; return true; }

// For rows whose keyword sets no field through the table, such as the trap and user lists: the row
// still has a function to call, and the record stays as it was.
bool applyNothing(ConfigRecord&, const ConfigValue&) { return true; }

}  // namespace

// Each row ties a keyword to its value kind, limits, message and the function that stores the
// value. The fields are filled by position, so a new row must keep their order. The number before
// the message is the text limit, 0 in rows that take no text. Most rows use the macros above;
// those that check, mask or set two fields have their own lambda. #SUBHUBS keeps the low two bits,
// so 5 is stored as 1, and #PRIVATE the low four, so 16 is stored as 0.
const ConfigKeyword kConfigKeywordTable[] = {
    {"#ACCOUNTING", K::Switch, false, false, 0, nullptr, SWITCH(accounting)},
    {"#ALLDONE", K::Any, false, false, 0, nullptr, applyNothing},
    {"#ATTR", K::Hex, false, false, 0, nullptr, HEX(attr)},
    {"#COST1200", K::Real, false, false, 0, nullptr, REAL(cost1200)},
    {"#COST2400", K::Real, false, false, 0, nullptr, REAL(cost2400)},
    {"#DUMB_MODEM", K::Number, false, false, 0, nullptr, NUM8(dumbModem)},
    {"#ENTEROK", K::Switch, false, false, 0, nullptr, SWITCH(enterOk)},
    {"#FORCELOGIN", K::Switch, false, false, 0, nullptr, SWITCH(forceLogin)},
    {"#HELPPATH", K::Text, false, true, 63, "helppath over 64 characters", TEXT(helpPath)},
    {"#HOMEPATH", K::Text, false, true, 63, "homepath over 64 characters", TEXT(homePath)},
    {"#IDLE_WAIT", K::Number, false, false, 0, nullptr, NUM16(idleWait)},
    {"#KILL", K::Switch, false, false, 0, nullptr, SWITCH(kill)},
    {"#LINEFEEDS", K::Switch, false, false, 0, nullptr, SWITCH(lineFeeds)},
    {"#LOGINSTATS", K::Switch, false, false, 0, nullptr, SWITCH(loginStats)},
    {"#MAXBALANCE", K::Real, false, false, 0, nullptr, REAL(maxBalance)},
    {"#MAXLOGTAB", K::Number, true, false, 0, nullptr, NUM16(maxLogTab)},
    {"#MAXTEXT", K::Number, true, false, 0, nullptr, NUM16(maxText)},
    {"#MAX_WARN", K::Number, false, false, 0, nullptr, NUM8(maxWarn)},
    {"#MDATA", K::Number, false, false, 0, "MDATA port must be 1-4",
     [](ConfigRecord& c, const ConfigValue& v) {
       // The test is on the full number, before any narrowing: 65537 is refused here, where a cut
       // to 16 bits would have turned it into 1. A refusal leaves mdata unchanged.
       if (v.number < 1 || v.number > 4) return false;
       c.mdata = int16_t(v.number);
       return true;
     }},
    {"#MAXFILES", K::Number, true, false, 0, nullptr, NUM16(maxFiles)},
    {"#MESSAGEK", K::Number, true, false, 0, nullptr, NUM16(messageK)},
    {"#MODSETUP", K::Text, false, false, 63, "Modsetup over 64 characters", TEXT(modSetup)},
    {"#MSGPATH", K::Text, false, true, 63, "msgpath over 64 characters", TEXT(msgPath)},
    {"#NMESSAGES", K::Number, true, false, 0, nullptr, NUM16(nMessages)},
    {"#NODENAME", K::Text, false, false, 30, "nodeName over 30 characters", TEXT(nodeName)},
    {"#NOPWECHO", K::Number, false, false, 0, nullptr, NUM8(noPwEcho)},
    {"#NULLS", K::Number, false, false, 0, nullptr, NUM8(nulls)},
    {"#OFFHOOK", K::Switch, false, false, 0, nullptr, SWITCH(offHook)},
    {"#OLDCOUNT", K::Number, false, false, 0, nullptr, NUM16(oldCount)},
    {"#PRINTER", K::Text, false, true, 63, "printer over 64 characters", TEXT(printer)},
    {"#READOK", K::Switch, false, false, 0, nullptr, SWITCH(readOk)},
    {"#ROOMOK", K::Switch, false, false, 0, nullptr, SWITCH(roomOk)},
    {"#ROOMPATH", K::Text, false, true, 63, "roompath over 64 characters", TEXT(roomPath)},
    {"#ROOMTELL", K::Switch, false, false, 0, nullptr, SWITCH(roomTell)},
    {"#SUBHUBS", K::Number, false, false, 0, nullptr,
     [](ConfigRecord& c, const ConfigValue& v) { c.subHubs = low8(v.number) & 3u; return true; }},
    {"#TABS", K::Switch, false, false, 0, nullptr, SWITCH(tabs)},
    {"#TRAP", K::TrapList, false, false, 0, nullptr, applyNothing},
    {"#TRAP_FILE", K::Text, false, true, 63, "Trap filename over 64 characters", TEXT(trapFile)},
    {"#TEMPPATH", K::Text, false, true, 63, "temppath over 64 characters", TEXT(tempPath)},
    {"#TIMEOUT", K::Number, false, false, 0, nullptr, NUM8(timeout)},
    {"#UNLOGGEDBALANCE", K::Real, false, false, 0, nullptr, REAL(unloggedBalance)},
    {"#UNLOGTIMEOUT", K::Number, false, false, 0, nullptr, NUM8(unlogTimeout)},
    {"#UPPERCASE", K::Switch, false, false, 0, nullptr, SWITCH(upperCase)},
    {"#DIAL_INIT", K::Text, false, false, 63, "Dial_Init over 64 characters", TEXT(dialInit)},
    {"#USER", K::UserList, false, false, 0, nullptr, applyNothing},
    {"#WIDTH", K::Number, false, false, 0, nullptr, NUM8(width)},
    {"#NEWBAL", K::Real, false, false, 0, nullptr, REAL(newBal)},
    {"#SURNAMES", K::Number, false, false, 0, nullptr,
     [](ConfigRecord& c, const ConfigValue& v) {
       // Unlike the switches, any number but zero turns this on, 2 included.
       c.surnames = v.number != 0;
       // Only exactly 2 sets the second flag: 0 gives neither, 1 the first alone, 2 both, and 3
       // again the first alone.
       c.surnamesAll = v.number == 2;
       return true;
     }},
    {"#PRIVATE", K::Number, false, false, 0, nullptr,
     [](ConfigRecord& c, const ConfigValue& v) { c.privateMode = low8(v.number) & 0x0Fu; return true; }},
    {"#MESSAGE_ROOM", K::Number, false, false, 0, nullptr, NUM8(messageRoom)},
    {"#APPLICATION", K::Text, false, true, 63, "application path over 64 characters", TEXT(application)},
    {"#MODERATE", K::Switch, false, false, 0, nullptr, SWITCH(moderate)},
    {"#AIDEHALL", K::Switch, false, false, 0, nullptr, SWITCH(aideHall)},
    {"#F6PASSWORD", K::Text, false, false, 19, "f6password over 20 characters", TEXT(f6Password)},
    {"#NODEREGION", K::Text, false, false, 30, "nodeRegion over 30 characters", TEXT(nodeRegion)},
    {"#WATTR", K::Hex, false, false, 0, nullptr, HEX(wattr)},
    {"#INIT_BAUD", K::Number, false, false, 0, nullptr, NUM8(initBaud)},
    {"#READLLOG", K::Switch, false, false, 0, nullptr, SWITCH(readLLog)},
    {"#ENTERSUR", K::Switch, false, false, 0, nullptr, SWITCH(enterSur)},
    {"#VDATESTAMP", K::Text, false, false, 63, "#VDATESTAMP over 64 characters", TEXT(vDateStamp)},
    {"#CATTR", K::Hex, false, false, 0, nullptr, HEX(cattr)},
    {"#DIAL_PREF", K::Text, false, false, 30, "Dial_Prefix over 20 characters", TEXT(dialPref)},
    {"#DATESTAMP", K::Text, false, false, 63, "#DATESTAMP over 64 characters", TEXT(dateStamp)},
    {"#BIOS", K::Switch, false, false, 0, nullptr, SWITCH(bios)},
    {"#NEWUSERAPP", K::Text, false, false, 12, "NEWUSERAPP over 13 characters", TEXT(newUserApp)},
    {"#BATTR", K::Hex, false, false, 0, nullptr, HEX(battr)},
    {"#UTTR", K::Hex, false, false, 0, nullptr, HEX(uttr)},
    {"#SYSOP", K::Text, false, false, 63, "Sysop name over 64 characters", TEXT(sysop)},
    {"#CREDIT_NAME", K::Text, false, false, 63, "Credits name over 64 characters", TEXT(creditName)},
    {"#READLOG", K::Switch, false, false, 0, nullptr, SWITCH(readLog)},
    {"#AIDEREADLOG", K::Switch, false, false, 0, nullptr, SWITCH(aideReadLog)},
    {"#SWAPFILE", K::Text, false, false, 63, "SWAP_NAME too long", TEXT(swapFile)},
    {"#SCREENSAVE", K::Number, false, false, 0, nullptr, NUM16(screenSave)},
};

const size_t kConfigKeywordCount = std::size(kConfigKeywordTable);
// Stops the build when the table and the constant kConfigKeywords disagree, so adding or removing
// a row means changing that constant as well.
static_assert(std::size(kConfigKeywordTable) == size_t(kConfigKeywords));

// Searches from the top and returns the row's position in the table, so if a name stood there
// twice the first row would win. The result depends on row order and holds only for this table. An
// unknown name gives -1, which must be tested before the result is used as an index.
int findConfigKeyword(const char* name) {
  for (size_t i = 0; i < kConfigKeywordCount; ++i)
    if (sameWord(name, kConfigKeywordTable[i].name)) return int(i);
  return -1;
}

}  // namespace core
