// The PC character set of the console grid as Unicode, for drawing it on a
// terminal, and back again for keys typed as Unicode.
#pragma once

#include <array>
#include <cstdint>

namespace terminal {

// Every code shows the glyph the PC screen shows for it, the controls
// included (a smiley for 1, a note for 13 ...); NUL is a blank, as is 0xFF.
extern const std::array<char32_t, 256> cp437ToUnicode;

// The code whose glyph is `u`, or -1. ASCII maps to itself; a control
// character typed on the keyboard is a key, not a glyph, and maps to itself
// as well.
int unicodeToCp437(char32_t u);

}  // namespace terminal
