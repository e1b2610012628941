// Scans for the first byte of a kind in a buffer, sixteen bytes at a time
// where the machine has SSE2. The output paths use them to find the few
// bytes that need handling in long runs of text.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// The first byte in [i, end) that is not printable ASCII (a space counts
// as printable), or end.
size_t findNonPrintable(const uint8_t* p, size_t i, size_t end);

// The first byte in [i, end) that telnet must change on its way out: 0xFF
// or, with withCr, a CR that no LF follows within the range; or end.
size_t findTelnetBreak(const uint8_t* p, size_t i, size_t end, bool withCr);

}  // namespace platform
