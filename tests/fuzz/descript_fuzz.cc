// DESCRIPT.ION imported as the descimport tool does, after a FILEINFO.VEL
// that may be cut inside a record (the two parts of the input). The result
// must be whole records, one more per line read, that the board loads.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "files/description_import.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::freshCore();
  files::fileinfo::resetState();
  const std::string desc = fuzz::inScratch(files::kDescriptionName);
  const std::string info = fuzz::inScratch(files::kFileInfoName);
  fuzz::writeFile(desc, fuzz::part(data, size, 0));
  fuzz::writeFile(info, fuzz::part(data, size, 1));
  std::FILE* in = std::fopen(desc.c_str(), "rb");
  std::FILE* out = std::fopen(info.c_str(), "ab");
  if (!in || !out) std::abort();
  bool ok = files::importDescriptions(in, out, nullptr);
  std::fclose(in);
  std::fclose(out);
  if (!ok) std::abort();
  struct stat st;
  if (::stat(info.c_str(), &st) != 0 || st.st_size % files::fileInfoDisk::kSize != 0) std::abort();
  if (files::loadFileInfo() != size_t(st.st_size) / files::fileInfoDisk::kSize) std::abort();
  files::fileinfo::resetState();
  return 0;
}
