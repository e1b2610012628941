// Small parsers shared by the message modules.
#pragma once

#include "base/text.h"

#include <cstdint>
#include <string_view>

namespace messages {

// A decimal field read the way the stored numbers always were: leading
// blanks, an optional sign, digits up to the first other character; nothing
// readable gives 0. The value is taken modulo 2^32 as a signed 32-bit number.
int32_t parseMsgNumber(std::string_view s);

// Names are compared without regard to the case of A..Z.
using core::sameName;

}  // namespace messages
