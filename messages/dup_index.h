// The index of stored messages by origin and source id, kept beside msgTab.
//
// A message received from another node is a duplicate when a message with
// the same origin node and source id is already stored (and its author,
// origin and date agree). Asking msgTab slot by slot costs a pass over the
// whole table for every message received; this index answers with the few
// slots that carry the pair, from the table's own entries.
//
// It stays in step with msgTab this way: fillMsgTabEntry adds every entry it
// builds (every message stored passes through it), and the index is rebuilt
// from the table whenever the table is replaced as a whole (the rebuild from
// MSG.DAT, the load of msg.tab). Dropped slots are not removed one by one:
// a lookup checks each candidate against the live table and forgets those
// that have left it, and the index is rebuilt once it holds more stale
// numbers than the table has slots. Should anything change the table behind
// its back, the stamp of the newest message it has seen no longer matches
// newestMsg and the next lookup rebuilds it first.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "messages/msg_tab.h"

namespace messages {

class DupIndex {
 public:
  // Forgets everything; the next lookup rebuilds.
  void clear();
  // From the `count` used slots of a table whose slot 0 holds `base`.
  void rebuild(const MsgTabRing& tab, uint32_t base, uint32_t count, uint32_t newest);
  // The entry just built for `number`. Duplicates carry their base message's
  // pair only as a copy and are never indexed.
  void add(const MsgTabEntry& e, uint32_t number);
  // The numbers in the table whose entry has this origin hash and source id
  // (duplicates excluded), newest first. `count` slots from `base` are in use.
  std::vector<uint32_t> lookup(uint16_t originHash, int32_t sourceId, const MsgTabRing& tab,
                               uint32_t base, uint32_t count);

  bool valid() const { return valid_; }
  uint32_t newestSeen() const { return newest_; }
  size_t stored() const { return stored_; }

 private:
  static uint64_t key(uint16_t originHash, int32_t sourceId) {
    return (uint64_t(originHash) << 32) | uint32_t(sourceId);
  }
  std::unordered_map<uint64_t, std::vector<uint32_t>> map_;   // numbers, oldest first
  size_t stored_ = 0;
  uint32_t newest_ = 0;
  bool valid_ = false;
};

}  // namespace messages
