#include "base/name_hash.h"

#include <gtest/gtest.h>

TEST(NameHash, CaseInsensitiveShiftedXor) {
  EXPECT_EQ(0, messages::nameHash(""));
  // 'S'=0x53, 'Y'<<1=0xB2, 'S'<<2=0x14C, 'O'<<3=0x278, 'P'<<4=0x500
  EXPECT_EQ(0x53 ^ 0xB2 ^ 0x14C ^ 0x278 ^ 0x500, messages::nameHash("Sysop"));
  EXPECT_EQ(messages::nameHash("SYSOP"), messages::nameHash("sysop"));
  // An 8-bit character is sign-extended before the shift.
  EXPECT_EQ(uint16_t(0xFFE9), messages::nameHash("\xE9"));
}
