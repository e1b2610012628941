// Building the log table from LOG.DAT at configuration time, and the blank
// LOG.DAT of a new installation.
#pragma once

#include <cstdint>
#include <vector>

#include "users/log_record.h"
#include "users/log_tab.h"

namespace users {

struct LogTabBuild {
  std::vector<LogTabEntry> entries;  // one per record, in logTab order
  uint32_t callCount = 0;            // the highest callNumber seen
  int valid = 0;                     // records of live accounts
};

// The table for records[i] = slot i: most recent caller first, free slots
// (name hash 0) last; equal call numbers keep slot order.
LogTabBuild buildLogTab(const std::vector<LogRecord>& records);

// Reads the MAXLOGTAB records of the open LOG.DAT, builds the table with
// buildLogTab, installs it as logTab (keeping the table's allocated size if
// it is larger) and sets callCount, showing the progress on the console.
void rebuildLogTab();

// Writes a blank record to every slot of the open LOG.DAT and gives every
// logTab entry its slot with zero hashes.
void clearLogFile();

}  // namespace users
