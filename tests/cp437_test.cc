// The CP437 <-> UTF-8 translation of a UTF-8 caller's line, both ways.
#include "terminal/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace terminal;

std::string utf8(uint8_t c) {
  const Utf8Glyph& g = utf8Of(c);
  return std::string(g.bytes, g.size);
}

std::string decoded(const std::string& in) {
  Utf8Decoder d;
  std::string out;
  for (char ch : in) {
    d.feed(uint8_t(ch));
    while (d.ready()) out += char(d.take());
  }
  return out;
}

TEST(Cp437Utf8, GlyphsAndKeptControls) {
  struct Case {
    uint8_t code;
    const char* bytes;
  } cases[] = {
      {0xC9, "\u2554"}, {0xCD, "\u2550"}, {0xBA, "\u2551"}, {0xB0, "\u2591"}, {0xDB, "\u2588"},
      {0x82, "\u00e9"}, {0x81, "\u00fc"}, {0xE1, "\u00df"}, {0xFF, "\u00a0"}, {0x7F, "\u2302"},
      {0x01, "\u263a"}, {0x0E, "\u266b"}, {0x10, "\u25ba"}, {0x1A, "\u2192"}, {0x05, "\u2663"},
      {'A', "A"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.bytes, utf8(c.code)) << int(c.code);
  // The board's own controls stay controls: line ends and their nulls, the
  // erase of a key, the bell, tabs, the form feed and every ANSI sequence.
  for (uint8_t c : {0x00, 0x07, 0x08, 0x09, 0x0A, 0x0C, 0x0D, 0x1B}) {
    EXPECT_TRUE(keptControl(c));
    EXPECT_EQ(std::string(1, char(c)), utf8(c));
  }
  for (int c = 0x01; c < 0x20; ++c)
    if (!keptControl(uint8_t(c))) {
      EXPECT_LE(2u, utf8Of(uint8_t(c)).size) << c;   // a glyph, never the control
    }
  const uint8_t plain[] = {'a', ' ', '\r', '\n', 0x1B, '['};
  EXPECT_FALSE(changesInUtf8(plain, sizeof plain));
  const uint8_t art[] = {'a', 0xC4};
  EXPECT_TRUE(changesInUtf8(art, sizeof art));
}

TEST(Cp437Utf8, EveryGraphicComesBackAsItself) {
  for (int c = 0x80; c < 0x100; ++c) EXPECT_EQ(std::string(1, char(c)), decoded(utf8(uint8_t(c)))) << c;
  for (int c = 0x20; c < 0x7F; ++c) EXPECT_EQ(std::string(1, char(c)), decoded(utf8(uint8_t(c))));
}

TEST(Cp437Utf8, TypedTextBecomesCp437) {
  struct Case {
    const char* typed;
    const char* stored;
  } cases[] = {
      {"caf\u00e9 \u00fcber", "caf\x82 \x81" "ber"},
      {"\u2554\u2550\u2557", "\xC9\xCD\xBB"},
      {"\u20ac5", "?5"},                // the euro has no CP437 form
      {"\u263a", "?"},                  // a control's glyph never becomes a control
      {"\U0001F600!", "?!"},            // four bytes, no CP437 form
      {"\xC0\xAF", "??"},               // overlong '/': neither byte is taken
      {"\xE0\x80\xAF", "?"},            // overlong in three bytes
      {"\xED\xA0\x80", "?"},            // a surrogate
      {"\xF4\x90\x80\x80", "?"},        // past U+10FFFF
      {"\x80x", "?x"},                  // a stray continuation byte
      {"\xC3x", "?x"},                  // cut short: the byte that broke it counts
      {"\xE2\x95\xC3\xA9", "?\x82"},    // cut short by the start of another
      {"\xFF\xFE", "??"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.stored, decoded(c.typed)) << c.typed;
}

TEST(Cp437Utf8, ASequenceSplitAcrossReadsIsOneKey) {
  Utf8Decoder d;
  const std::string box = "\u2557";   // three bytes
  d.feed(uint8_t(box[0]));
  EXPECT_FALSE(d.ready());
  d.feed(uint8_t(box[1]));
  EXPECT_FALSE(d.ready());
  d.feed(uint8_t(box[2]));
  ASSERT_TRUE(d.ready());
  EXPECT_EQ(0xBB, d.take());
  EXPECT_FALSE(d.ready());
  // A reset (a new call) forgets a half-typed character.
  d.feed(0xC3);
  d.reset();
  d.feed('a');
  ASSERT_TRUE(d.ready());
  EXPECT_EQ('a', d.take());
}

}  // namespace
