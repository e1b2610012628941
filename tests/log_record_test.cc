/*
 * Pins the layout of the 1099-byte user record from both directions. An image written by hand at
 * literal offsets is decoded, checked value by value and encoded again, so a mistake shared by
 * decoder and encoder still shows. Then each flag is set alone to find its bit, and damaged or
 * random images are decoded to see that lengths and indexes stay in range. The offsets here are
 * the file format: a change that moves them makes existing user files unreadable.
 */
#include "users/log_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using users::LogRecord;
using users::decodeLogRecord;
using users::encodeLogRecord;
namespace disk = users::logDisk;

struct Patch {
  size_t offset;
  std::vector<uint8_t> bytes;
};

// A record image written out field by field at the offsets of the file
// format, independent of the codec's own constants.
std::vector<uint8_t> knownImage() {
  // Bytes that no patch covers stay zero, so a text shorter than its field ends at a NUL.
  std::vector<uint8_t> img(1099, 0);
  // The first six text fields stand 31 bytes apart, 30 characters and a NUL. The 250 room entries
  // take 3 bytes each: 266 + 3 * 250 = 1016, where the sixteen 4-byte visit marks begin.
  const Patch patches[] = {
      {0, {'A', 'l', 'i', 'c', 'e'}},
      {31, {'A', 'B'}},
      {62, {0x7F, '1', 'x'}},
      {93, {'B', 'o', 'b'}},
      {124, {'S', 'm'}},
      {155, {'D', 'r'}},
      {186, {0xFE, 0xFF}},              // defaultHall -2
      {188, {3}},                       // nulls
      {189, {80}},                      // width
      {190, {0x78, 0x56, 0x34, 0x12}},  // lastCall
      {194, {0x0A, 0x00, 0x00, 0x80}},  // callNumber 0x8000000A
      {198, {0x00, 0x00, 0xC0, 0x3F}},  // balance 1.5f
      {202, {1}},                       // groupGen[0]
      {202 + 63, {9}},                  // groupGen[63]
      // room 0: gen 5, excluded, visitIndex 15; room 249: hasMail, index 3,
      // with the reserved bit and byte set so that they must be carried.
      {266, {5, 0x01 | 15 << 2, 0}},
      {266 + 3 * 249, {0x7F, 0x02 | 3 << 2 | 0x80, 0xAA}},
      {1016, {0x01, 0x02, 0x03, 0x04}},     // lastVisit[0]
      {1016 + 60, {0xFF, 0xFF, 0xFF, 0xFF}},  // lastVisit[15]
      {1080, {0x11, 0x22}},                 // reserved
      {1082, {24}},                         // linesPerScreen
      {1083, {'A', 'N', 'S', 'I', '-', 'B', 'B', 'S'}},
      {1093, {0x81}},  // inUse, problemUser
      {1094, {0x42}},  // permanent, noMail
      {1095, {0xFF}},  // every bit of flags C, reserved ones too
      {1096, {0xA5}},  // ibmGraphics and reserved bits
      {1097, {2}},     // charset: UTF-8
      {1098, {0x44}},  // reserved
  };
  for (const Patch& p : patches) std::memcpy(img.data() + p.offset, p.bytes.data(), p.bytes.size());
  return img;
}

}  // namespace

TEST(LogRecordCodec, KnownImageDecodesFieldByFieldAndEncodesBack) {
  std::vector<uint8_t> img = knownImage();
  LogRecord r = decodeLogRecord(img.data());
  EXPECT_EQ("Alice", r.name);
  EXPECT_EQ("AB", r.initials);
  EXPECT_EQ("\x7F" "1x", r.password);
  EXPECT_EQ("Bob", r.forwardTo);
  EXPECT_EQ("Sm", r.surname);
  EXPECT_EQ("Dr", r.title);
  EXPECT_EQ(-2, r.defaultHall);
  EXPECT_EQ(3, r.nulls);
  EXPECT_EQ(80, r.width);
  EXPECT_EQ(0x12345678, r.lastCall);
  EXPECT_EQ(0x8000000Au, r.callNumber);
  EXPECT_FLOAT_EQ(1.5f, r.balance);
  EXPECT_EQ(1, r.groupGen[0]);
  EXPECT_EQ(9, r.groupGen[63]);
  EXPECT_EQ(5, r.roomVisit[0].gen);
  EXPECT_TRUE(r.roomVisit[0].excluded);
  EXPECT_FALSE(r.roomVisit[0].hasMail);
  // Room 0's second byte is 0x01 | 15 << 2 = 0x3D: bit 0 is excluded, bit 1 is hasMail, and the
  // index starts at bit 2.
  EXPECT_EQ(15, r.roomVisit[0].visitIndex);
  EXPECT_EQ(0x7F, r.roomVisit[249].gen);
  EXPECT_TRUE(r.roomVisit[249].hasMail);
  EXPECT_EQ(3, r.roomVisit[249].visitIndex);
  EXPECT_EQ(0x04030201u, r.lastVisit[0]);
  EXPECT_EQ(0xFFFFFFFFu, r.lastVisit[15]);
  EXPECT_EQ(24, r.linesPerScreen);
  EXPECT_EQ("ANSI-BBS", r.termType);
  EXPECT_TRUE(r.inUse && r.problemUser);
  // 0x81 sets only bits 0 and 7, so the six flags between them must read false.
  EXPECT_FALSE(r.upperOnly || r.linefeeds || r.expert || r.aide || r.tabs || r.lastOld);
  EXPECT_TRUE(r.permanent && r.noMail);
  EXPECT_FALSE(r.unlisted || r.sysop || r.node || r.netUser || r.noAccounting ||
               r.roomDescriptions);
  EXPECT_TRUE(r.dungeoned && r.moderator && r.autoNextHall && r.unverified && r.nameLocked);
  EXPECT_TRUE(r.ibmGraphics);
  EXPECT_EQ(2, r.charset);
  EXPECT_EQ(0x44, r.reserved1098);

  uint8_t out[1099];
  encodeLogRecord(r, out);
  EXPECT_EQ(0, std::memcmp(img.data(), out, sizeof out)) << "reserved bytes or bits were lost";
}

TEST(LogRecordCodec, EachFlagHasItsOwnBit) {
  struct Case {
    bool LogRecord::*flag;
    size_t offset;
    uint8_t bit;
  };
  const Case cases[] = {
      {&LogRecord::inUse, 1093, 0x01},       {&LogRecord::upperOnly, 1093, 0x02},
      {&LogRecord::linefeeds, 1093, 0x04},   {&LogRecord::expert, 1093, 0x08},
      {&LogRecord::aide, 1093, 0x10},        {&LogRecord::tabs, 1093, 0x20},
      {&LogRecord::lastOld, 1093, 0x40},     {&LogRecord::problemUser, 1093, 0x80},
      {&LogRecord::unlisted, 1094, 0x01},    {&LogRecord::permanent, 1094, 0x02},
      {&LogRecord::sysop, 1094, 0x04},       {&LogRecord::node, 1094, 0x08},
      {&LogRecord::netUser, 1094, 0x10},     {&LogRecord::noAccounting, 1094, 0x20},
      {&LogRecord::noMail, 1094, 0x40},      {&LogRecord::roomDescriptions, 1094, 0x80},
      {&LogRecord::dungeoned, 1095, 0x01},   {&LogRecord::moderator, 1095, 0x02},
      {&LogRecord::autoNextHall, 1095, 0x08}, {&LogRecord::unverified, 1095, 0x40},
      {&LogRecord::nameLocked, 1095, 0x80},  {&LogRecord::ibmGraphics, 1096, 0x01},
  };
  for (const Case& c : cases) {
    // A fresh record for each flag, with every other byte expected to be zero: this fails when two
    // flags share a bit, and also when a default value in LogRecord encodes to something other
    // than zero.
    LogRecord r;
    r.*c.flag = true;
    uint8_t out[1099];
    encodeLogRecord(r, out);
    for (size_t i = 0; i < sizeof out; ++i)
      ASSERT_EQ(i == c.offset ? c.bit : 0, out[i]) << "flag at " << c.offset << " bit " << int(c.bit);
  }
}

TEST(LogRecordCodec, DamagedRecordsDecodeWithinBounds) {
  // A field filled to the brim and visit indexes beyond the 16 marks.
  std::vector<uint8_t> img(1099, 'x');
  // 0x78, the code of 'x', shifted right by 2 is 30, past the last mark 15; an index left like
  // that would read outside lastVisit. No field holds a NUL, so the width has to end the text: 31
  // bytes give 30 characters, the ten of termType give 9.
  LogRecord r = decodeLogRecord(img.data());
  EXPECT_EQ(30u, r.name.size());
  EXPECT_EQ(30u, r.title.size());
  EXPECT_EQ(9u, r.termType.size());
  for (const auto& v : r.roomVisit) ASSERT_LE(v.visitIndex, 15);

  // The fixed seed gives the same 200 images at each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    for (auto& b : img) b = uint8_t(rng());
    LogRecord d = decodeLogRecord(img.data());
    for (const auto& v : d.roomVisit) ASSERT_LE(v.visitIndex, 15);
    ASSERT_LE(d.name.size(), 30u);
    uint8_t out[1099];
    encodeLogRecord(d, out);
    // The number must survive a second trip, so encoder and decoder have to agree on its place for
    // arbitrary bit patterns too.
    ASSERT_EQ(d.callNumber, decodeLogRecord(out).callNumber);
  }
}
