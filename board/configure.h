// The full configuration: CONFIG.VEL and CRON.VEL read, every table
// allocated, the five data files opened (created and initialised where they
// are missing) and the three index tables rebuilt from them. It runs whenever
// the tables saved at the last orderly shutdown cannot be used.
#pragma once

#include <cstdint>
#include <string>

namespace core {

// The "created" marks of one configuration: a data file that had to be made
// in this run.
struct CreatedFiles {
  bool groups = false, halls = false, log = false, messages = false, rooms = false;
  // Rooms were lost but the messages were not: their names come back from
  // the messages. Halls were lost but the messages were not: every room in
  // use goes into Maintenance.
  bool restoreRooms() const { return rooms && !messages; }
  bool buildHalls() const { return halls && !messages; }
};

// Ends the program on a fatal error; leaves the data files closed.
void configure();

// The path of MSG.DAT: #MSGPATH and the name.
std::string msgDatPath();

// The sizes of MSG.DAT (#MESSAGEK kilobytes) and LOG.DAT (a record per
// slot of the log table) when whole.
uint64_t msgDatSize();
uint64_t logDatSize();

// Closes whichever of the five data files are open.
void closeDataFiles();

// Opens the five data files for update, as initSystem does after a load or
// a configuration; a missing one ends the program.
void openDataFiles();

}  // namespace core
