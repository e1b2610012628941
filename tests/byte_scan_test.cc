// The wide scans against the byte-by-byte rule they stand for, from every
// start to every end of buffers whose special bytes lie at every place of
// the sixteen-byte blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "platform/byte_scan.h"

namespace {

size_t slowNonPrintable(const std::vector<uint8_t>& b, size_t i, size_t end) {
  for (; i < end; ++i)
    if (b[i] < 0x20 || b[i] >= 0x7F) return i;
  return end;
}

size_t slowTelnetBreak(const std::vector<uint8_t>& b, size_t i, size_t end, bool withCr) {
  for (; i < end; ++i) {
    if (b[i] == 0xFF) return i;
    if (withCr && b[i] == '\r' && (i + 1 == end || b[i + 1] != '\n')) return i;
  }
  return end;
}

TEST(ByteScanTest, WideScansFindWhatTheByteRuleFinds) {
  std::mt19937 rng(11);
  const uint8_t rare[] = {0x00, 0x1F, 0x7F, 0x80, 0xFF, '\r', '\n', '\t', 0x20, 0x7E};
  for (int round = 0; round < 60; ++round) {
    std::vector<uint8_t> b(rng() % 70);
    for (auto& c : b) c = (rng() % 8) ? uint8_t('a' + rng() % 26) : rare[rng() % sizeof rare];
    // Now and then CR LF pairs, one of them across a block edge.
    if (b.size() > 17 && round % 3 == 0) {
      b[15] = '\r';
      b[16] = '\n';
    }
    for (size_t i = 0; i <= b.size(); ++i) {
      for (size_t end = i; end <= b.size(); ++end) {
        const size_t k = slowNonPrintable(b, i, end);
        ASSERT_EQ(k, platform::findNonPrintable(b.data(), i, end))
            << "round " << round << " [" << i << ", " << end << ")";
        // The copying scan finds the same byte and has copied all before it,
        // writing no further than its 15 bytes beyond end.
        std::vector<uint8_t> out(end - i + 15 + 1, 0xAA);
        ASSERT_EQ(k, platform::copyPrintable(b.data(), i, end, b.size(), out.data()))
            << "round " << round << " [" << i << ", " << end << ")";
        ASSERT_TRUE(std::equal(b.begin() + long(i), b.begin() + long(k), out.begin()))
            << "round " << round << " [" << i << ", " << end << ")";
        ASSERT_EQ(0xAA, out.back());
        for (bool cr : {false, true})
          ASSERT_EQ(slowTelnetBreak(b, i, end, cr), platform::findTelnetBreak(b.data(), i, end, cr))
              << "round " << round << " [" << i << ", " << end << ") cr " << cr;
      }
    }
  }
}

}  // namespace
