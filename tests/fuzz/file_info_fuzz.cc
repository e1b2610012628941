// FILEINFO.VEL of a directory room, as another program or a crash may have
// left it: loaded, looked up, and put through each operation that rewrites
// it (set, rename, delete, the sysop's reset). Every rewrite must leave
// whole records.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "base/syslog.h"
#include "files/file_info.h"
#include "rooms/room_record.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::filesystem::create_directories(fuzz::inScratch("files"));
  fuzz::writeFile(fuzz::inScratch("files/A.TXT"), "a file that is there\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::freshCore();
  files::fileinfo::resetState();
  rooms::resetState();
  const std::string dir = fuzz::inScratch("files");
  rooms::state().roomBuf.dirPath = dir;
  const std::string path = dir + "/" + files::kFileInfoName;
  fuzz::writeFile(path, data, size);
  try {
    if (core::changeDir(dir) == 1) {
      files::loadFileInfo();
      files::FileInfoRecord r;
      files::getFileInfo("a.txt", r);
      (void)files::findFileInfo("A.TXT");
      files::fileinfo::state().fileInfo = {};
    }
    files::setFileInfo(dir, "A.TXT", "Ann", "a comment");
    files::renameFileInfo("A.TXT", "B.TXT");
    files::deleteFileInfo("GONE.ZIP");
    files::resetFileInfo();
  } catch (const fuzz::FatalExit& e) {
    fuzz::unexpectedExit(e);
  }
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && st.st_size % files::fileInfoDisk::kSize != 0) std::abort();
  if (core::aideMessagePending()) core::discardAideMessage();
  return 0;
}
