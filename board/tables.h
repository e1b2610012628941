// The binary table files of an orderly shutdown and the allocation of every
// large table whose size comes from the configuration record.
//
// saveTables writes etc.tab (the ConfigRecord, in the start directory) and
// log.tab, msg.tab, room.tab and cron.tab (in #HOMEPATH); loadTables reads
// them back and deletes each one, so that a run that ends any other way
// always leads to a full configuration at the next start.
#pragma once

#include <cstddef>
#include <functional>

#include "base/config_record.h"

namespace core {

// msg.tab goes to and from disk in pieces of this many entries.
constexpr size_t kMsgTabPiece = 3000;

// The tables allocated at start-up, in the order allocTables takes them.
enum TableId {
  TABLE_EDITORS, TABLE_HALLS, TABLE_CUR_MSG, TABLE_MSG_BUF2, TABLE_PROTOCOLS, TABLE_COMMANDS,
  TABLE_ROOM_TAB, TABLE_LOG_TAB, TABLE_ACCOUNTING, TABLE_MSG_TAB, TABLE_COUNT
};

// The tables of other modules (editors, halls, message buffers, protocols,
// commands, accounting) are allocated by their owners, who install here a
// function that makes the zero-filled table of the given size and returns
// false when the memory cannot be had, and one that frees it. The log, room
// and message tables are allocated here directly.
struct TableAllocator {
  std::function<bool(size_t entries, size_t entryBytes)> allocate;
  std::function<void()> release;
};
void setTableAllocator(TableId id, TableAllocator allocator);

// Entries and bytes per entry of a table for the record in cfg().
size_t tableEntries(TableId id);
size_t tableEntryBytes(TableId id);

// Allocates every table, zero-filled, in order; a failure ends the program
// through systemCrash (module "init") with the table's message.
void allocTables();
void freeTables();

// True when every table file was present and complete. Leaves #HOMEPATH
// current once etc.tab was read. Reads CRON.VEL and cron.tab as well.
bool loadTables();

// Writes every table file; ends with the start directory current.
void saveTables();

// Whether a loaded record was written by this program (its build stamp).
bool stampMatches(const ConfigRecord& c);

}  // namespace core
