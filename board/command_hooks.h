// Connects the command loop's hooks to the features that do the work. The
// features stand below the board and know nothing of its loop, so the board
// fills the hooks here; a test fills only those it needs, and a hook left
// empty answers its key as an unknown one.
#pragma once

#include "board/command_loop.h"

namespace core {

// Reading and entering messages, moving between rooms and halls.
void installCommandHooks();
// The login's hooks into message entry: mail to the sysop, the new user's
// message, the per-room counts of a new call.
void installEntryHooks();
// The aide and sysop menus, the Enter menu's new room and default hall, the
// Known menu's room information.
void installAdminCommands();
// The directory rooms: listings, file information, the ZIP viewer, the
// transfers and the text transfers.
void installFileCommands();
// The room application and the external commands' door runner.
void installDoorCommands();
// A node calling in, the cron table's network calls, and the cron table
// marking the events of a node that was networked.
void installNetworkCommands();
// The time each command costs.
void installAccountingCommands();
// EXTERNAL.VEL's tables behind the command loop's external commands, the
// message editor's external editors and the directory scan's batch test.
void installExternalTables();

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
