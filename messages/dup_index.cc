/*
 * Maps a packed origin hash and source id to the message numbers carrying that pair. rebuild fills
 * the map from the whole table, add appends one number once a rebuild has set valid_, and lookup
 * prunes the list it reads against the live table. stored_ follows the total length of the lists.
 */
#include "messages/dup_index.h"

namespace messages {

void DupIndex::clear() {
  map_.clear();
  stored_ = 0;
  newest_ = 0;
  valid_ = false;
}

void DupIndex::rebuild(const MsgTabRing& tab, uint32_t base, uint32_t count,
                       uint32_t newest) {
  map_.clear();
  stored_ = 0;
  size_t n = count < tab.size() ? count : tab.size();
  for (size_t i = 0; i < n; ++i) {
    const MsgTabEntry& e = tab[i];
    if (e.flags2 & MT_DUPLICATE) continue;
    map_[key(e.originHash, e.sourceId)].push_back(base + uint32_t(i));
    ++stored_;
  }
  newest_ = newest;
  valid_ = true;
}

void DupIndex::add(const MsgTabEntry& e, uint32_t number) {
  if (!valid_) return;   // rebuilt from the table at the next lookup
  // Raised before the duplicate test, since newest_ follows messages seen, not just those indexed.
  if (number > newest_) newest_ = number;
  if (e.flags2 & MT_DUPLICATE) return;
  map_[key(e.originHash, e.sourceId)].push_back(number);
  ++stored_;
}

std::vector<uint32_t> DupIndex::lookup(uint16_t originHash, int32_t sourceId,
                                       const MsgTabRing& tab, uint32_t base,
                                       uint32_t count) {
  std::vector<uint32_t> out;
  auto it = map_.find(key(originHash, sourceId));
  if (it == map_.end()) return out;
  std::vector<uint32_t>& nums = it->second;
  size_t live = 0;
  for (uint32_t n : nums) {
    uint64_t slot = uint64_t(n) - base;
    // With base 100 and count 50, number 120 is slot 20, while 99 and 150 fall outside.
    if (n < base || slot >= count || slot >= tab.size()) continue;   // left the table
    const MsgTabEntry& e = tab[size_t(slot)];
    if (e.originHash != originHash || e.sourceId != sourceId || (e.flags2 & MT_DUPLICATE)) continue;
    nums[live++] = n;
  }
  // Needs the old size, so it must precede resize.
  stored_ -= nums.size() - live;
  nums.resize(live);
  if (nums.empty()) {
    map_.erase(it);
    return out;
  }
  out.assign(nums.rbegin(), nums.rend());
  return out;
}

}  // namespace messages
