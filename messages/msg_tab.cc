/*
 * Keeps the table's slots in order by moving head_ and clearing just the slots that are vacated,
 * so entries that stay are not copied.
 */
#include "messages/msg_tab.h"

#include <algorithm>

#include "messages/msg_file.h"

namespace messages {

MsgTabRing& msgTab() { return state().msgTab; }

void MsgTabRing::assign(size_t n, const MsgTabEntry& e) {
  buf_.assign(n, e);
  ring_ = n > 0 ? n - 1 : 0;
  head_ = 0;
}

void MsgTabRing::emptyRing() {
  std::fill(buf_.begin(), buf_.begin() + long(ring_), MsgTabEntry{});
  head_ = 0;
}

void MsgTabRing::dropOldest(size_t k) {
  if (k == 0) return;
  if (k >= ring_) return emptyRing();
  // Cleared before head_ moves, since at() finds slots through it.
  for (size_t i = 0; i < k; ++i) buf_[at(i)] = MsgTabEntry{};
  head_ = at(k);
}

void MsgTabRing::makeRoomBelow(size_t k) {
  if (k == 0) return;
  if (k >= ring_) return emptyRing();
  for (size_t i = ring_ - k; i < ring_; ++i) buf_[at(i)] = MsgTabEntry{};
  // Avoids going below 0 in unsigned arithmetic: ring_ 8, head_ 2 and k 3 give 7.
  head_ = head_ >= k ? head_ - k : head_ + ring_ - k;
}

bool MsgTabRing::operator==(const MsgTabRing& other) const {
  if (size() != other.size()) return false;
  for (size_t i = 0; i < size(); ++i)
    if (!((*this)[i] == other[i])) return false;
  return true;
}

}  // namespace messages
