// The event table: its slot codec, CRON.VEL and cron.tab.
#include "base/cron_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/config_reader.h"
#include "base/crash.h"
#include "base/le.h"
#include "base/system.h"
#include "base/text.h"

namespace core {

namespace {

namespace cronDisk {
// Each offset is the previous one plus that field's width, which gives type 0, text 1, hours 32,
// days 56, redo 63, retry 65, lastRun 67, lastTry 71 and a total of 75. Widening one field shifts
// all that follow it and makes existing cron.tab files unreadable.
constexpr size_t kType = 0, kText = kType + 1, kHours = kText + 31, kDays = kHours + 24,
                 kRedo = kDays + 7, kRetry = kRedo + 2, kLastRun = kRetry + 2,
                 kLastTry = kLastRun + 4, kSize = kLastTry + 4;
static_assert(kSize == kCronEventSize);
}  // namespace cronDisk

CronState gCron;

// The index is the stored type byte, so the order must match the CRON_ constants: "EXIT" at index
// 3 is CRON_EXIT.
constexpr const char* kTypeNames[] = {"NETWORK", "SHELL_1", "SHELL_2", "EXIT", "LOCAL"};
constexpr const char* kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

void warn(const char* fmt, const char* what) {
  consolePrintf(fmt, kCronFile, what);
  consoleText("\n");
}

}  // namespace

void encodeCronEvent(const CronEvent& e, uint8_t* p) {
  using namespace cronDisk;
  le::put8(p + kType, e.type);
  // The text is at most 29 characters: the 31st byte is outside it.
  le::putText(p + kText, 30, e.text);
  // Carried separately so that decoding and encoding a slot gives this byte back unchanged.
  p[kText + 30] = e.textTail;
  for (size_t i = 0; i < e.hours.size(); ++i) p[kHours + i] = e.hours[i];
  for (size_t i = 0; i < e.days.size(); ++i) p[kDays + i] = e.days[i];
  le::putS16(p + kRedo, e.redo);
  le::putS16(p + kRetry, e.retry);
  le::put32(p + kLastRun, e.lastRun);
  le::put32(p + kLastTry, e.lastTry);
}

CronEvent decodeCronEvent(const uint8_t* p) {
  using namespace cronDisk;
  CronEvent e;
  e.type = le::get8(p + kType);
  e.text = le::getText(p + kText, 30);
  e.textTail = p[kText + 30];
  for (size_t i = 0; i < e.hours.size(); ++i) e.hours[i] = p[kHours + i];
  for (size_t i = 0; i < e.days.size(); ++i) e.days[i] = p[kDays + i];
  e.redo = le::getS16(p + kRedo);
  e.retry = le::getS16(p + kRetry);
  e.lastRun = le::get32(p + kLastRun);
  e.lastTry = le::get32(p + kLastTry);
  return e;
}

CronState& cronState() { return gCron; }
void resetCronState() { gCron = CronState{}; }

// CRON_UNUSED (0xFF) and any other byte past the table give nullptr, so callers must check before
// printing.
const char* cronTypeName(uint8_t type) {
  return type < std::size(kTypeNames) ? kTypeNames[type] : nullptr;
}

// A small state machine: #DO opens the next slot, and the keywords after it fill that slot. Those
// that come before the first #DO have no slot and are skipped without a warning.
void readCronFile() {
  changeDir(cfg().homePath);
  std::FILE* f = std::fopen(kCronFile, "r");
  if (f == nullptr) {
    consolePrintf("Can't find %s!\n", kCronFile);
    std::exit(1);
  }
  // A default event has type 0, which is CRON_NETWORK, so slots the file does not define must be
  // marked unused explicitly.
  for (CronEvent& e : gCron.events) e.type = CRON_UNUSED;
  int slot = -1;
  gCron.cursor = 0;

  char line[kVelLineBytes + 1];
  char* args[kMaxArgs];
  while (int argc = readVelKeywordLine(f, line, args)) {
    const char* key = args[0];
    if (sameWord(key, "#DO")) {
      // With slot at 29 all 30 are taken, so the 31st #DO stops here before it can index past the
      // array.
      if (slot + 1 >= kCronSlots) {
        std::fclose(f);
        configError("Too many cron entries");
      }
      CronEvent& e = gCron.events[++slot];
      // Stays in force when the type name is missing or unknown; the slot is still used up, and
      // the lines that follow still apply to it.
      e.type = CRON_UNUSED;
      if (argc > 1)
        for (uint8_t t = 0; t < std::size(kTypeNames); ++t)
          if (sameWord(args[1], kTypeNames[t])) e.type = t;
      // At most 30 characters are copied and the 30th is then cut off.
      std::string text = argc > 2 ? args[2] : "";
      e.text = text.substr(0, 29);
      e.lastRun = e.lastTry = 0;
    } else if (sameWord(key, "#HOURS")) {
      if (slot < 0) continue;
      CronEvent& e = gCron.events[slot];
      // Cleared first, so a second #HOURS line replaces the earlier one instead of adding to it.
      e.hours.fill(0);
      for (int i = 1; i < argc; ++i) {
        if (sameWord(args[i], "Any")) {
          e.hours.fill(1);
          continue;
        }
        long hour = decimalValue(args[i]);
        if (hour >= 0 && hour <= 23) {
          e.hours[size_t(hour)] = 1;
        } else {
          consolePrintf("%s - Warning: Invalid hour %d ", kCronFile, int(hour));
          consoleText("\n");
        }
      }
    } else if (sameWord(key, "#DAYS")) {
      if (slot < 0) continue;
      CronEvent& e = gCron.events[slot];
      e.days.fill(0);
      for (int i = 1; i < argc; ++i) {
        bool known = false;
        if (sameWord(args[i], "Any")) {
          e.days.fill(1);
          known = true;
        }
        // Sunday is index 0, so "Sun Wed" sets days[0] and days[3].
        for (size_t d = 0; d < std::size(kDayNames); ++d)
          if (sameWord(args[i], kDayNames[d])) {
            e.days[d] = 1;
            known = true;
          }
        if (!known) warn("%s - Warning: Unknown day %s ", args[i]);
      }
    } else if (sameWord(key, "#REDO_TIME")) {
      if (slot >= 0) gCron.events[slot].redo = int16_t(decimalValue(argc > 1 ? args[1] : ""));
    } else if (sameWord(key, "#RETRY_TIME")) {
      if (slot >= 0) gCron.events[slot].retry = int16_t(decimalValue(argc > 1 ? args[1] : ""));
    } else {
      // #PRIORITY is known by name only and lands here as well.
      warn("%s - Warning: Unknown variable %s", key);
    }
  }
  std::fclose(f);
  // An index, not a count: three #DO lines leave 2, and none leaves -1.
  gCron.lastSlot = slot;
  for (CronEvent& e : gCron.events) e.lastRun = e.lastTry = 0;
}

// Call it after readCronFile, which would otherwise clear the restored run times. Whole slots are
// replaced, types and hours included, while lastSlot and cursor keep what CRON.VEL gave them.
void loadCronState() {
  std::FILE* f = std::fopen("cron.tab", "rb");
  if (f == nullptr) return;
  std::vector<uint8_t> buf(kCronTabSize);
  size_t got = std::fread(buf.data(), 1, buf.size(), f);
  std::fclose(f);
  // Deleted before the length check, so neither a used nor a short file is met again at the next
  // start.
  std::remove("cron.tab");
  // A short file is a torn one: laying part of it over the definitions just
  // read would mix two tables, so the definitions of CRON.VEL stay.
  if (got != buf.size()) return;
  for (int i = 0; i < kCronSlots; ++i)
    gCron.events[size_t(i)] = decodeCronEvent(buf.data() + size_t(i) * kCronEventSize);
}

// Unused slots are written too, because loadCronState accepts nothing less than the full 2250
// bytes.
void saveCronState() {
  std::vector<uint8_t> buf(kCronTabSize);
  for (int i = 0; i < kCronSlots; ++i)
    encodeCronEvent(gCron.events[size_t(i)], buf.data() + size_t(i) * kCronEventSize);
  int fd = ::open("cron.tab", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  std::FILE* f = fd < 0 ? nullptr : ::fdopen(fd, "wb");
  if (f == nullptr) {
    // When fdopen fails the descriptor is still ours to close; once it succeeds, fclose closes
    // both.
    if (fd >= 0) ::close(fd);
    systemCrash("cron", __LINE__, "Can't make Cron.tab");
  }
  std::fwrite(buf.data(), 1, buf.size(), f);
  std::fclose(f);
}

}  // namespace core
