// The only code that knows the stored files are little-endian.
//
// Every fixed record of the system is encoded and decoded field by field
// through these helpers, at the exact byte offsets of its format; no C++
// struct is ever written to disk or cast from a buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace le {

inline uint8_t get8(const uint8_t* p) { return p[0]; }
inline void put8(uint8_t* p, uint8_t v) { p[0] = v; }

inline uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline void put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline int16_t getS16(const uint8_t* p) { return int16_t(get16(p)); }
inline void putS16(uint8_t* p, int16_t v) { put16(p, uint16_t(v)); }

inline uint32_t get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void put32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
inline int32_t getS32(const uint8_t* p) { return int32_t(get32(p)); }
inline void putS32(uint8_t* p, int32_t v) { put32(p, uint32_t(v)); }

// IEEE single precision, as the original compiler stored a float.
inline float getFloat(const uint8_t* p) {
  uint32_t bits = get32(p);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}
inline void putFloat(uint8_t* p, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  put32(p, bits);
}

// A text field ends at its first NUL or at its width.
inline std::string getText(const uint8_t* p, size_t width) {
  size_t n = 0;
  while (n < width && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// Cut to width - 1 and zero-fill, so equal records give equal bytes.
inline void putText(uint8_t* p, size_t width, std::string_view s) {
  std::memset(p, 0, width);
  if (width == 0) return;
  size_t n = s.size() < width - 1 ? s.size() : width - 1;
  std::memcpy(p, s.data(), n);
}

}  // namespace le
