// Opening the five data files (GRP.DAT, HALL.DAT, LOG.DAT, MSG.DAT,
// ROOM.DAT) for the configuration: for update when they exist, created and
// reported on the console when they do not. The caller initialises a
// created file and turns a failure into its own configuration error.
//
// A data file is created whole or not at all. A missing one is made under
// a name of its own beside it (NAME.new), at its full size from the start,
// so that a full disk is found before anything is written; the caller
// writes it through the handle it is given, and only commitNewDataFiles
// moves it to its real name once it is complete and on disk. A start that
// fails or is killed before that leaves no half-made data file behind (at
// most a .new file, which the next start overwrites), so the next start
// simply creates the file again.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace core {

enum class DataFileOpen { opened, created, failed };

struct OpenedDataFile {
  DataFileOpen how = DataFileOpen::failed;
  std::FILE* file = nullptr;   // open for reading and writing unless failed
  // Why it failed, with the file's name ("LOG.DAT: Permission denied").
  std::string error;
};

// " %s not found, creating new file. " and " It will be initialized. " are
// shown, each on a line of its own, when the file has to be created; size
// is what the file holds when complete. A file that exists but cannot be
// opened for update, or is shorter than size, is not touched: it fails with
// its name and the reason. A creation that fails shows " %s: %s " with the
// name and the reason on the console.
OpenedDataFile openOrCreateDataFile(const std::string& name, uint64_t size);

// The error of the last openOrCreateDataFile that failed, for the modules
// whose own open gives only the outcome, and whether it was the creation
// that failed (the reason is then already on the console).
const std::string& lastDataFileError();
bool lastDataFileCreationFailed();

// The name a data file is read and written under until it is committed:
// its .new name while it is being created in this run, else name itself.
std::string dataFileInUse(const std::string& name);

// What is wrong with an existing data file that should hold at least size
// bytes, in the words of openOrCreateDataFile; empty when nothing is.
std::string dataFileProblem(const std::string& name, uint64_t size);

// Puts every data file created since the last commit on disk and gives it
// its real name. The files must be closed (or at least flushed) first.
// Empty on success, else the reason, and then every one of them is
// abandoned.
std::string commitNewDataFiles();

// Removes the data files still being created: a start that cannot finish
// them leaves none behind.
void abandonNewDataFiles();

}  // namespace core
