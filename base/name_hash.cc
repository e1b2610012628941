#include "base/name_hash.h"

namespace messages {

uint16_t nameHash(std::string_view name) {
  uint16_t h = 0;
  unsigned s = 0;
  for (char ch : name) {
    // The character is taken as signed and widened, as the stored hashes of
    // names with 8-bit characters were computed.
    int16_t c = int16_t(static_cast<signed char>(ch));
    if (c >= 'a' && c <= 'z') c = int16_t(c - 'a' + 'A');
    h = uint16_t(h ^ uint16_t(c << s));
    s = (s + 1) % 8;
  }
  return h;
}

}  // namespace messages
