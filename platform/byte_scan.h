// Scans for the first byte of a kind in a buffer, sixteen bytes at a time
// where the machine has SSE2. The output paths use them to find the few
// bytes that need handling in long runs of text, once or more per line, so
// they are inline.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {

namespace scan_detail {

#if defined(__SSE2__)
inline __m128i load(const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
inline unsigned bits(__m128i v) { return unsigned(_mm_movemask_epi8(v)); }
// The bytes of v that are not printable ASCII. Signed bytes: below 0x20
// are the controls and everything from 0x80 up.
inline unsigned nonPrintable(__m128i v) {
  return bits(_mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)),
                           _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F))));
}
#endif
inline bool nonPrintable(uint8_t c) { return c < 0x20 || c >= 0x7F; }

// The first k in [i, end) that `one(k)` picks, or end. `wide(at)` makes
// the same choice for the sixteen bytes from at and returns it as a bit
// mask; it may read `ahead` bytes beyond them. With no look ahead the tail
// is one more load that ends at end, the bytes before i masked off.
template <class Wide, class One>
[[gnu::always_inline]] inline size_t scan(const uint8_t* p, size_t i, size_t end, size_t ahead,
                                          [[maybe_unused]] Wide wide, One one) {
#if defined(__SSE2__)
  // Two blocks a round: long runs rarely hold a byte of the kind.
  for (; i + 32 + ahead <= end; i += 32) {
    if (unsigned m = wide(p + i) | wide(p + i + 16) << 16) return i + size_t(__builtin_ctz(m));
  }
  for (; i + 16 + ahead <= end; i += 16) {
    if (unsigned m = wide(p + i)) return i + size_t(__builtin_ctz(m));
  }
  if (ahead == 0 && i < end && end >= 16) {
    size_t at = end - 16;
    unsigned m = wide(p + at) >> (i - at);
    return m ? i + size_t(__builtin_ctz(m)) : end;
  }
#else
  (void)p;
  (void)ahead;
#endif
  for (; i < end; ++i) {
    if (one(i)) return i;
  }
  return end;
}

}  // namespace scan_detail

// The first byte in [i, end) that is not printable ASCII (a space counts
// as printable), or end.
inline size_t findNonPrintable(const uint8_t* p, size_t i, size_t end) {
  using namespace scan_detail;
#if defined(__SSE2__)
  auto wide = [](const uint8_t* at) { return nonPrintable(load(at)); };
#else
  auto wide = nullptr;
#endif
  return scan(p, i, end, 0, wide, [p](size_t k) { return nonPrintable(p[k]); });
}

// findNonPrintable that also copies what it passes to out, in one pass:
// out gets p[i] and on at least up to the byte found, and at most 15 bytes
// beyond end (it must have room for them). Reads stay below limit.
inline size_t copyPrintable(const uint8_t* p, size_t i, size_t end, size_t limit, uint8_t* out) {
  using namespace scan_detail;
  const size_t start = i;
#if defined(__SSE2__)
  for (; i < end && i + 16 <= limit; i += 16) {
    __m128i v = load(p + i);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (i - start)), v);
    if (unsigned m = nonPrintable(v)) {
      size_t k = i + size_t(__builtin_ctz(m));
      return k < end ? k : end;
    }
  }
#else
  (void)limit;
#endif
  for (; i < end; ++i) {
    if (nonPrintable(p[i])) return i;
    out[i - start] = p[i];
  }
  return end;
}

// The first byte in [i, end) that telnet must change on its way out: 0xFF
// or, with withCr, a CR that no LF follows within the range; or end.
inline size_t findTelnetBreak(const uint8_t* p, size_t i, size_t end, bool withCr) {
  using namespace scan_detail;
#if defined(__SSE2__)
  auto wide = [withCr](const uint8_t* at) {
    __m128i v = load(at);
    unsigned m = bits(_mm_cmpeq_epi8(v, _mm_set1_epi8(char(0xFF))));
    if (withCr) {
      // Without a branch: text has a CR in every few blocks.
      unsigned cr = bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
      m |= cr & ~bits(_mm_cmpeq_epi8(load(at + 1), _mm_set1_epi8('\n')));
    }
    return m;
  };
#else
  auto wide = nullptr;
#endif
  return scan(p, i, end, 1, wide, [=](size_t k) {
    return p[k] == 0xFF || (withCr && p[k] == '\r' && (k + 1 == end || p[k + 1] != '\n'));
  });
}

}  // namespace platform
