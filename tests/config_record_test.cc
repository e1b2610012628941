/*
 * Pins down the byte layout of the saved configuration record. A hand-built image goes through
 * decodeConfig to check fields against their offsets, then back through encodeConfig to check that
 * nothing is lost. A record filled in by hand tests the encoder alone, so that a mistake shared by
 * both directions cannot cancel out. Numbers are stored low byte first, and small values and flags
 * are packed into the bits of shared bytes.
 */
#include "base/config_record.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using core::ConfigRecord;

// A hand-built etc.tab image: distinctive values at chosen offsets, every
// reserved area filled with a pattern so that losing one shows.
std::vector<uint8_t> sampleImage() {
  std::vector<uint8_t> img(core::kConfigRecordSize, 0);
  // Copies the text without its terminator; the zero-filled image supplies that.
  auto text = [&](size_t off, const char* s) { std::memcpy(&img[off], s, std::strlen(s)); };
  text(0, "Feb 15 1992");
  text(20, "13:52:57");
  img[40] = 0x2C; img[41] = 0x01;                       // MESSAGEK 300
  img[42] = 0x00; img[43] = 0x20;                       // MAXTEXT 8192
  img[46] = 0x78; img[47] = 0x56; img[48] = 0x34; img[49] = 0x12;  // callCount
  img[54] = 0xFF; img[55] = 0xFF; img[56] = 0xFF; img[57] = 0xFE;  // newestMsg
  text(62, "Harbour Node");
  text(124, "secret");
  for (int i = 0; i < 10; ++i) img[145 + i] = uint8_t(0xA0 + i);
  text(155, "%y%b%D");
  // The factor 7 is odd, so the pattern repeats only after 256 bytes and a block shifted by a few
  // bytes would not compare equal.
  for (int i = 0; i < 620; ++i) img[347 + i] = uint8_t(i * 7);
  text(1031, "ATDT");
  img[1066] = 2;                                        // MDATA
  img[1069] = 6;                                        // INIT_BAUD
  text(1070, "/srv/bbs");
  text(1454, "/srv/bbs/apps");
  for (int i = 0; i < 64; ++i) img[1518 + i] = uint8_t(0x40 + i);
  text(1838, "NEWUSER.EXE");
  img[1851] = 79;                                       // WIDTH
  img[1855] = 0xFE; img[1856] = 0xFF;                   // OLDCOUNT -2
  img[1861] = 0x1E;                                     // UTTR
  img[1862] = 0x01; img[1863] = 0x02; img[1864] = 0x03; img[1865] = 0x04;  // writeLoc
  img[1866] = 0xF4; img[1867] = 0x01;                   // MAXLOGTAB 500
  img[1870] = 0x00; img[1871] = 0x00; img[1872] = 0xC0; img[1873] = 0x3F;  // COST1200 1.5f
  img[1887] = 0x00; img[1888] = 0x00; img[1889] = 0x48; img[1890] = 0xC2;  // MAXBALANCE -50f
  img[1891 + 5] = 1;                                    // TRAP CHAT
  img[1891 + 15] = 1;
  img[1907 + 4] = 1;                                    // USER NO_MAIL
  for (int i = 0; i < 20; ++i) img[1914 + i] = uint8_t(0xC0 + i);
  img[1934] = 0x0A;                                     // ADCHANCE 10
  img[1938] = 0b10100110;   // subhubs 2, kill, chat-off, roomtell
  img[1939] = 0b10000001;   // loginstats, tabs
  img[1940] = 0b01000100;   // surnames, aidereadlog
  // Bit 0 is surnamesAll, bits 1-4 hold privateMode (binary 1101, which is 13) and bits 5-7 belong
  // to no field, yet must come back from a round trip.
  img[1941] = 0b11111011;   // surnames 2, private 13, unused bits set
  // Counter 37 takes bytes 2016 and 2017, right before the reserved byte at 2018, so 38 two-byte
  // counters fill the space from 1942 exactly.
  img[1942 + 2 * 37] = 0x34; img[1942 + 2 * 37 + 1] = 0x12;  // last rotation counter
  img[2018] = 0x5A;
  return img;
}

}  // namespace

TEST(ConfigRecord, DecodesKnownImage) {
  std::vector<uint8_t> img = sampleImage();
  ConfigRecord c = core::decodeConfig(img.data());
  EXPECT_EQ("Feb 15 1992", c.buildDate);
  EXPECT_EQ("13:52:57", c.buildTime);
  EXPECT_EQ(300, c.messageK);
  EXPECT_EQ(8192, c.maxText);
  EXPECT_EQ(0x12345678u, c.callCount);
  EXPECT_EQ(0xFEFFFFFFu, c.newestMsg);
  EXPECT_EQ("Harbour Node", c.nodeName);
  EXPECT_EQ("secret", c.f6Password);
  EXPECT_EQ("%y%b%D", c.dateStamp);
  EXPECT_EQ("ATDT", c.dialPref);
  EXPECT_EQ(2, c.mdata);
  EXPECT_EQ(6, c.initBaud);
  EXPECT_EQ("/srv/bbs", c.homePath);
  EXPECT_EQ("/srv/bbs/apps", c.application);
  EXPECT_EQ("NEWUSER.EXE", c.newUserApp);
  EXPECT_EQ(79, c.width);
  EXPECT_EQ(-2, c.oldCount);
  EXPECT_EQ(0x1E, c.uttr);
  EXPECT_EQ(0x04030201u, c.writeLoc);
  EXPECT_EQ(500, c.maxLogTab);
  EXPECT_FLOAT_EQ(1.5f, c.cost1200);
  EXPECT_FLOAT_EQ(-50.0f, c.maxBalance);
  EXPECT_EQ(1, c.trap[core::TRAP_CHAT]);
  EXPECT_EQ(0, c.trap[core::TRAP_LOGIN]);
  EXPECT_EQ(1, c.trap[core::TRAP_UNNAMED15]);
  EXPECT_EQ(1, c.user[core::USER_NO_MAIL]);
  EXPECT_EQ(10, c.adChance);
  EXPECT_EQ(2, c.subHubs);
  EXPECT_TRUE(c.kill);
  EXPECT_FALSE(c.offHook);
  EXPECT_TRUE(c.chatOff);
  EXPECT_FALSE(c.bellsOff);
  EXPECT_TRUE(c.roomTell);
  EXPECT_TRUE(c.loginStats);
  EXPECT_TRUE(c.tabs);
  EXPECT_FALSE(c.moderate);
  EXPECT_TRUE(c.surnames);
  EXPECT_TRUE(c.aideReadLog);
  EXPECT_FALSE(c.forceLogin);
  EXPECT_TRUE(c.surnamesAll);
  EXPECT_EQ(13, c.privateMode);
  EXPECT_EQ(0x1234, c.blurbCount[37]);
  EXPECT_EQ(0xA3, c.reserved145[3]);
  EXPECT_EQ(0x5A, c.reserved2018);
}

TEST(ConfigRecord, DecodeEncodeIsByteIdentical) {
  std::vector<uint8_t> img = sampleImage();
  // Comparing whole images also covers the bytes and unused bits that DecodesKnownImage does not
  // look at. The text fields match because their tails are zero in the sample.
  EXPECT_EQ(img, core::encodeConfig(core::decodeConfig(img.data())));

  // Every single byte outside the text fields survives on its own as well.
  for (size_t off : {size_t(145), size_t(500), size_t(1530), size_t(1920), size_t(1941),
                     size_t(2018)}) {
    // With all else zero, a lost byte cannot hide behind its neighbours. Five of the offsets lie
    // in reserved areas; 1941 is a packed byte, where 0xE7 means surnamesAll, privateMode 3 and
    // the three unused bits.
    std::vector<uint8_t> one(core::kConfigRecordSize, 0);
    one[off] = 0xE7;
    EXPECT_EQ(one, core::encodeConfig(core::decodeConfig(one.data()))) << off;
  }
}

TEST(ConfigRecord, EncodesFieldsAtTheirOffsets) {
  ConfigRecord c;
  c.msgPath = "msgs";
  c.swapFile = "qvel.swp";
  c.idleWait = -1;
  c.maxText = 0x1234;
  c.newBal = 2.0f;
  c.bellsOff = true;
  c.enterSur = true;
  // Values too large for their bits must be cut, or they would spill into neighbouring flags. 7 &
  // 3 is 3, which with bells-off at 0x40 makes 0x43; 0xFF & 15 is 15, and shifted up one bit it is
  // 0x1E.
  c.privateMode = 0xFF;  // only four bits fit
  c.subHubs = 7;         // only two bits fit
  c.blurbCount[0] = 0x0102;
  std::vector<uint8_t> img = core::encodeConfig(c);
  ASSERT_EQ(core::kConfigRecordSize, img.size());
  // The written-out \0 makes the comparison include the end of the text.
  EXPECT_EQ(0, std::memcmp(&img[1134], "msgs\0", 5));
  EXPECT_EQ(0, std::memcmp(&img[1774], "qvel.swp\0", 9));
  EXPECT_EQ(0xFF, img[1062]);
  EXPECT_EQ(0xFF, img[1063]);
  EXPECT_EQ(0x34, img[42]);
  EXPECT_EQ(0x12, img[43]);
  EXPECT_EQ(0x40, img[1886]);  // 2.0f is 0x40000000
  EXPECT_EQ(0x43, img[1938]);  // subhubs 3 | bells-off
  EXPECT_EQ(0x80, img[1940]);
  EXPECT_EQ(0x1E, img[1941]);
  EXPECT_EQ(0x02, img[1942]);
  EXPECT_EQ(0x01, img[1943]);
}
