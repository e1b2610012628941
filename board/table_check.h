// The saved tables checked against the data files before a start uses them.
//
// etc.tab, log.tab, msg.tab, room.tab and cron.tab are only a shortcut past
// the rebuild: a table that disagrees with LOG.DAT, MSG.DAT, ROOM.DAT or
// CRON.VEL would lock users out, show the wrong rooms, or make the next
// message land on top of stored ones. Each check names the table and what is
// wrong with it; any refusal makes the start configure from the data files,
// as a start without tables does.
//
// The checks read the table files as they are on disk (slot i of msg.tab is
// message msgTabBase + i), so they do not depend on how the loaded tables are
// kept in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "base/config_record.h"
#include "base/cron_table.h"

namespace core {

// The sizes and counters of a record read from etc.tab that need no data
// file: what the configuration reader would never have let through.
std::string checkRecordSizes(const ConfigRecord& c);

// log.tab (tabBytes of it) against LOG.DAT (logBytes of it): every slot of
// MAXLOGTAB listed once, each entry what its record gives, no user in a slot
// past MAXLOGTAB, and callCount not below any record's call number.
std::string checkLogTab(const ConfigRecord& c, const uint8_t* tab, size_t tabBytes,
                        const uint8_t* logDat, size_t logBytes);

// room.tab against ROOM.DAT: each entry the mirror of its record; entries a
// short file lacks must be those of unused, empty records.
std::string checkRoomTab(const uint8_t* tab, size_t tabBytes, const uint8_t* roomDat,
                         size_t roomBytes);

// msg.tab and the message counters against MSG.DAT at msgDatPath: the file
// of the ring's size, every entry in use pointing at the start of the message
// of its number in its room, writeLoc just past the newest message, and the
// first message after writeLoc the oldest one.
std::string checkMsgTab(const ConfigRecord& c, const uint8_t* tab, size_t tabBytes,
                        const std::string& msgDatPath);

// cron.tab (tabBytes of it) against the event table CRON.VEL has just given:
// only the run times and an event's zapped mark are the board's own, so the
// rest of every defined slot must be what CRON.VEL says; no time may lie
// more than a day ahead of now.
std::string checkCronTab(const CronState& fromVel, const uint8_t* tab, size_t tabBytes, time_t now);

// Every table of an orderly stop in the current directory (#HOMEPATH), with
// cfg() holding the record of etc.tab: "" when all may be used, else the
// reason, beginning with the name of the table refused.
std::string checkSavedTables();
// cron.tab in the current directory against cronState().
std::string checkSavedCronTab();

// The refusal of this start, kept until the trap file is open.
void noteRefusedTable(const std::string& why);
std::string takeRefusedTable();

}  // namespace core
