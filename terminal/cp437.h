// The PC character set of the console grid as Unicode, for drawing it on a
// terminal, and back again for keys typed as Unicode.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace terminal {

// Every code shows the glyph the PC screen shows for it, the controls
// included (a smiley for 1, a note for 13 ...); NUL is a blank, as is 0xFF.
extern const std::array<char32_t, 256> cp437ToUnicode;

// The code whose glyph is `u`, or -1. ASCII maps to itself; a control
// character typed on the keyboard is a key, not a glyph, and maps to itself
// as well.
int unicodeToCp437(char32_t u);

// ---- callers whose terminal shows UTF-8 ----------------------------------
//
// Such a caller gets every CP437 byte the board sends as the UTF-8 form of
// its glyph, except the controls the board means as controls: NUL (the
// nulls after a line end), BEL, BS (the erase of a typed key), TAB, LF, FF,
// CR and ESC (which starts every ANSI sequence; what follows it is ASCII).
// Every other code below 0x20, and 0x7F, is art in the board's texts and
// files (arrows, suits, the house) and is sent as its glyph, which also
// keeps a stray SO, ENQ or XOFF in a file from acting on his terminal.
bool keptControl(uint8_t c);

// The bytes that stand for the CP437 code c on such a terminal: 1 to 3.
struct Utf8Glyph {
  char bytes[3];
  uint8_t size;
};
const Utf8Glyph& utf8Of(uint8_t c);
// True when any of the n bytes at p becomes more, or other, than itself.
bool changesInUtf8(const uint8_t* p, size_t n);

// What such a caller types, turned back into CP437, a byte at a time: a
// sequence may be split across reads, so the state is kept between bytes.
// A character with no CP437 form, the glyph of a control code among them
// (a typed smiley must not become a colour code), and every malformed or
// overlong sequence become '?'. A sequence cut short by a byte that cannot
// continue it gives '?', and that byte is then read on its own.
class Utf8Decoder {
 public:
  void feed(uint8_t b);
  bool ready() const { return count_ > 0; }
  uint8_t take();   // only when ready()
  void reset() { *this = Utf8Decoder{}; }

 private:
  void put(uint8_t c) { out_[(first_ + count_++) % 2] = c; }
  void start(uint8_t b);
  char32_t code_ = 0;
  char32_t min_ = 0;      // the least code point the sequence may encode
  uint8_t need_ = 0;      // continuation bytes still to come
  uint8_t out_[2] = {};
  uint8_t first_ = 0, count_ = 0;
};

}  // namespace terminal
