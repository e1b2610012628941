// The 16-bit case-insensitive hash by which the tables compare names
// (log table, message table, hall table): never by string.
#pragma once

#include <cstdint>
#include <string_view>

namespace messages {

uint16_t nameHash(std::string_view name);

}  // namespace messages
