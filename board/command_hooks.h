// Connects the command loop's hooks to the modules that do the work:
// reading and entering messages, and moving between rooms and halls.
// A hook whose module is not there yet stays empty, and the loop answers
// its key as an unknown one.
#pragma once

#include "board/command_loop.h"

namespace core {

void installCommandHooks();

// What the hooks hand over, exposed for tests.
// The reader's restrictions as the Read menu chose them (those of an
// earlier read are dropped first).
void applyReadRequest(const cmd::ReadRequest& req);
// The reader's range for the menu's; an unknown one reads the new messages.
int readModeOf(uint8_t range);
// The entry modes of the message module as the Enter menu chose them; a
// menu's entry is never a reply.
void applyEntryModes(const cmd::EntryModes& modes);

}  // namespace core
