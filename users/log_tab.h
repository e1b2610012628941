// The log table: one 13-byte LogTabEntry per user slot, most recent caller
// first, saved byte for byte as log.tab. Searches for a user go through it and
// read LOG.DAT only to confirm a candidate.
#pragma once

#include <cstdint>
#include <vector>

#include "base/le.h"

namespace users {

struct LogTabEntry {
  uint16_t passwordHash = 0;   // derived from the stored password text; 0 = free slot
  uint16_t initialsHash = 0;
  uint16_t nameHash = 0;
  uint16_t slot = 0;           // record index in LOG.DAT
  uint32_t callNumber = 0;
  uint8_t permanent = 0;
  bool operator==(const LogTabEntry&) const = default;
};

namespace logTabDisk {
constexpr size_t kPasswordHash = 0, kInitialsHash = kPasswordHash + 2, kNameHash = kInitialsHash + 2,
                 kSlot = kNameHash + 2, kCallNumber = kSlot + 2, kPermanent = kCallNumber + 4,
                 kSize = kPermanent + 1;
static_assert(kSize == 13);
}  // namespace logTabDisk

inline void encodeLogTabEntry(const LogTabEntry& e, uint8_t* p) {
  using namespace logTabDisk;
  le::put16(p + kPasswordHash, e.passwordHash);
  le::put16(p + kInitialsHash, e.initialsHash);
  le::put16(p + kNameHash, e.nameHash);
  le::put16(p + kSlot, e.slot);
  le::put32(p + kCallNumber, e.callNumber);
  le::put8(p + kPermanent, e.permanent);
}

inline LogTabEntry decodeLogTabEntry(const uint8_t* p) {
  using namespace logTabDisk;
  LogTabEntry e;
  e.passwordHash = le::get16(p + kPasswordHash);
  e.initialsHash = le::get16(p + kInitialsHash);
  e.nameHash = le::get16(p + kNameHash);
  e.slot = le::get16(p + kSlot);
  e.callNumber = le::get32(p + kCallNumber);
  e.permanent = le::get8(p + kPermanent);
  return e;
}

// The table itself lives in the users module's state (users/state.h):
// MAXLOGTAB + 1 entries, allocated by allocTables.
std::vector<LogTabEntry>& logTab();

}  // namespace users
