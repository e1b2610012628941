// The DESCRIPT.ION reader and its import into FILEINFO.VEL.
#include "files/description_import.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace files {

// Turns description lines into fixed-size records at the end of a store file. importDescriptions
// pads the store to a record boundary, then takes each line through descriptionRecord and
// encodeFileInfo and writes the image; the first failed write ends the loop.
FileInfoRecord descriptionRecord(const char* line) {
  size_t n = 0;
  while (uint8_t(line[n]) >= '!' && uint8_t(line[n]) < 0x80) ++n;
  FileInfoRecord r;
  r.fileName.assign(line, std::min(n, fileInfoDisk::kFileNameWidth));
  const char* desc = line + n;
  if (*desc == ' ') ++desc;
  r.comment.assign(desc, std::strcspn(desc, "\r\n"));
  return r;
}

bool padToWholeRecord(std::FILE* out) {
  struct stat st;
  if (::fstat(::fileno(out), &st) != 0) return false;
  // With 109-byte records, a length of 250 leaves rest 32, so 77 zero bytes complete the third
  // record. fstat sees only what has reached the file, so this runs before the import buffers any
  // output.
  size_t rest = size_t(st.st_size) % fileInfoDisk::kSize;
  if (rest == 0) return true;
  std::fprintf(stderr, "descimport: FILEINFO.VEL corrupted, adjusting file length\n");
  uint8_t zeros[fileInfoDisk::kSize] = {};
  size_t pad = fileInfoDisk::kSize - rest;
  return std::fwrite(zeros, 1, pad, out) == pad && std::fflush(out) == 0;
}

bool importDescriptions(std::FILE* in, std::FILE* out, std::FILE* shown) {
  bool ok = padToWholeRecord(out);
  char line[kDescriptionLine + 1];
  while (ok && std::fgets(line, sizeof line, in)) {
    FileInfoImage image;
    encodeFileInfo(descriptionRecord(line), image.data(), true);
    if (shown) {
      // Decoding the finished image shows the texts after encodeFileInfo has cut them to their
      // fields.
      FileInfoRecord stored = decodeFileInfo(image.data());
      std::fprintf(shown, "Filename       '%s'\n", stored.fileName.c_str());
      std::fprintf(shown, "Comment        '%s'\n", stored.comment.c_str());
    }
    errno = 0;
    ok = std::fwrite(image.data(), 1, image.size(), out) == image.size() && std::fflush(out) == 0;
  }
  return ok;
}

}  // namespace files
