// The event table as stored data: 30 slots of 75 bytes, defined by CRON.VEL
// and saved whole as cron.tab at an orderly shutdown so that the run times
// survive a restart. docs/formats.md (section cron.tab) has the layout; the
// codec here is the only code that knows it. Running the events is the
// business of the event scheduler, which works on cronState().
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace core {

constexpr int kCronSlots = 30;
constexpr size_t kCronEventSize = 75;
constexpr size_t kCronTabSize = kCronSlots * kCronEventSize;  // 2250
constexpr const char* kCronFile = "CRON.VEL";

// Event types as stored; the byte read from disk stays an integer until one
// of these is compared with it.
constexpr uint8_t CRON_NETWORK = 0, CRON_SHELL_1 = 1, CRON_SHELL_2 = 2, CRON_EXIT = 3,
                  CRON_LOCAL = 4, CRON_UNUSED = 0xFF;

struct CronEvent {
  uint8_t type = 0;
  std::string text;                 // node name, command line or exit code; at most 29
  uint8_t textTail = 0;             // the unused last byte of the text field, carried through
  std::array<uint8_t, 24> hours{};  // 1 = may run in that hour
  std::array<uint8_t, 7> days{};    // Sunday first
  int16_t redo = 0;                 // minutes after a run; negative = zapped
  int16_t retry = 0;                // minutes after an attempt (absolute value counts)
  uint32_t lastRun = 0;             // seconds since 1970, 0 = never
  uint32_t lastTry = 0;
};

void encodeCronEvent(const CronEvent& e, uint8_t* p);
CronEvent decodeCronEvent(const uint8_t* p);

struct CronState {
  std::array<CronEvent, kCronSlots> events{};
  int lastSlot = -1;   // last slot CRON.VEL defined, -1 for none
  int cursor = 0;      // slot to examine next
};
CronState& cronState();
void resetCronState();

// The name of a type as CRON.VEL spells it, or nullptr.
const char* cronTypeName(uint8_t type);

// Reads CRON.VEL in #HOMEPATH into the table (all run times cleared). A
// missing file ends the program with exit code 1; a 31st event with exit 7.
void readCronFile();

// Lays a complete cron.tab of the current directory over the table and
// deletes it. A missing file leaves the table alone; a short one is deleted
// unread.
void loadCronState();

// Writes cron.tab in the current directory; failure ends the program.
void saveCronState();

}  // namespace core
