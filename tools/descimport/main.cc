// descimport: turns the DESCRIPT.ION of the current directory (one line per
// file: the name, a blank, the description) into FILEINFO.VEL records, so
// that files put into a directory room by hand show their descriptions in
// the file-information listing. Records are appended after those already in
// FILEINFO.VEL, which are neither read nor checked for duplicates.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/misc.h"
#include "core/system.h"
#include "files/file_info.h"

namespace {

constexpr int kAbort = 255;        // the status -1 of the DOS program
constexpr int kLineLength = 126;   // a longer line is read as several

// The text, ": " and the system's text for the error.
void report(const char* what, int err) {
  const char* text = err ? std::strerror(err) : "Unknown error";
  std::fprintf(stderr, "%s: %s\n", what, text);
}

// The file under the name DOS would find it by, else the name as spelled.
std::string found(const char* name) {
  std::string real = core::dosFindName(name);
  return real.empty() ? name : real;
}

// One description line as a record: the name runs while the characters are
// printable ASCII beyond the blank; one blank after it is skipped; the
// description ends at the line end.
files::FileInfoRecord recordOf(const char* line) {
  size_t n = 0;
  while (uint8_t(line[n]) >= '!' && uint8_t(line[n]) < 0x80) ++n;
  files::FileInfoRecord r;
  r.fileName.assign(line, std::min(n, files::fileInfoDisk::kFileNameWidth));
  const char* desc = line + n;
  if (*desc == ' ') ++desc;
  r.comment.assign(desc, std::strcspn(desc, "\r\n"));
  return r;
}

// A FILEINFO.VEL cut inside a record would put every record appended after
// it out of step; it is padded to a whole record first, as the board does.
bool padToWholeRecord(std::FILE* out) {
  struct stat st;
  if (::fstat(::fileno(out), &st) != 0) return false;
  size_t rest = size_t(st.st_size) % files::fileInfoDisk::kSize;
  if (rest == 0) return true;
  std::fprintf(stderr, "descimport: FILEINFO.VEL corrupted, adjusting file length\n");
  uint8_t zeros[files::fileInfoDisk::kSize] = {};
  size_t pad = files::fileInfoDisk::kSize - rest;
  return std::fwrite(zeros, 1, pad, out) == pad && std::fflush(out) == 0;
}

}  // namespace

int main() {
  std::fprintf(stderr, "descimport - DESCRIPT.ION importer for %s 0.01\n", core::kProgramName);
  // Both files are opened before either is checked, so a missing
  // DESCRIPT.ION may leave an empty FILEINFO.VEL behind.
  errno = 0;
  std::FILE* in = std::fopen(found("DESCRIPT.ION").c_str(), "rb");
  int inErr = errno;
  errno = 0;
  std::FILE* out = std::fopen(found(files::kFileInfoName).c_str(), "ab");
  int outErr = errno;
  if (!in || !out) {
    if (!in) report("descimport: can't open file DESCRIPT.ION", inErr);
    else report("descimport: can't open file FILEINFO.VEL", outErr);
    if (in) std::fclose(in);
    if (out) std::fclose(out);
    return kAbort;
  }
  bool ok = padToWholeRecord(out);
  char line[kLineLength + 1];
  while (ok && std::fgets(line, sizeof line, in)) {
    files::FileInfoRecord r = recordOf(line);
    files::FileInfoImage image;
    files::encodeFileInfo(r, image.data(), true);
    files::FileInfoRecord stored = files::decodeFileInfo(image.data());
    std::printf("Filename       '%s'\n", stored.fileName.c_str());
    std::printf("Comment        '%s'\n", stored.comment.c_str());
    errno = 0;
    ok = std::fwrite(image.data(), 1, image.size(), out) == image.size() && std::fflush(out) == 0;
  }
  if (!ok) report("descimport: can't write file FILEINFO.VEL", errno);
  std::fclose(in);
  if (std::fclose(out) != 0 && ok) report("descimport: can't write file FILEINFO.VEL", errno);
  return 0;
}
