/*
 * Pins the byte layout of the little-endian helpers: integers go low byte first, and text put into
 * a fixed width is cut so that a closing NUL still fits.
 */
#include "base/le.h"

#include <gtest/gtest.h>

TEST(LittleEndian, IntegersAndTextAtTheirWidths) {
  uint8_t b[12] = {};
  le::put16(b, 0x1234);
  le::put32(b + 2, 0xA1B2C3D4u);
  le::putText(b + 6, 6, "abcdefgh");
  const uint8_t want[12] = {0x34, 0x12, 0xD4, 0xC3, 0xB2, 0xA1, 'a', 'b', 'c', 'd', 'e', 0};
  EXPECT_EQ(0, memcmp(b, want, sizeof want));
  EXPECT_EQ(0x1234, le::get16(b));
  EXPECT_EQ(0xA1B2C3D4u, le::get32(b + 2));
  // Bytes 00 96 are 0x9600, 38400 unsigned; less 65536 that is -27136.
  EXPECT_EQ(-27136, le::getS16((const uint8_t*)"\x00\x96"));
  EXPECT_EQ("abcde", le::getText(b + 6, 6));
  const uint8_t full[3] = {'x', 'y', 'z'};
  EXPECT_EQ("xyz", le::getText(full, 3));  // no NUL: the width ends it
}
