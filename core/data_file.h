// Opening the five data files (GRP.DAT, HALL.DAT, LOG.DAT, MSG.DAT,
// ROOM.DAT) for the configuration: for update when they exist, created empty
// and reported on the console when they do not. The caller initialises a
// created file and turns a failure into its own configuration error.
#pragma once

#include <cstdio>
#include <string>

namespace core {

enum class DataFileOpen { opened, created, failed };

struct OpenedDataFile {
  DataFileOpen how = DataFileOpen::failed;
  std::FILE* file = nullptr;   // open for reading and writing unless failed
};

// " %s not found, creating new file. " and " It will be initialized. " are
// shown, each on a line of its own, when the file has to be created.
OpenedDataFile openOrCreateDataFile(const std::string& name);

}  // namespace core
