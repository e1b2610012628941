#include "core/data_file.h"

#include <cerrno>

#include "core/system.h"

namespace core {

OpenedDataFile openOrCreateDataFile(const std::string& name) {
  OpenedDataFile out;
  out.file = std::fopen(name.c_str(), "r+b");
  if (out.file) {
    out.how = DataFileOpen::opened;
    return out;
  }
  consolePrintf(" %s not found, creating new file. \n", name.c_str());
  // "x" refuses to truncate a file that exists but could not be opened for
  // update (a permission problem): such a file is reported, never emptied.
  out.file = std::fopen(name.c_str(), "w+bx");
  if (!out.file) {
    out.how = DataFileOpen::failed;
    return out;
  }
  consoleText(" It will be initialized. \n");
  out.how = DataFileOpen::created;
  return out;
}

}  // namespace core
