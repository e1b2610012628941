// descimport: turns the DESCRIPT.ION of the current directory (one line per
// file: the name, a blank, the description) into FILEINFO.VEL records, so
// that files put into a directory room by hand show their descriptions in
// the file-information listing. Records are appended after those already in
// FILEINFO.VEL, which are neither read nor checked for duplicates.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/misc.h"
#include "base/system.h"
#include "files/description_import.h"

namespace {

constexpr int kAbort = 255;        // the status -1 of the DOS program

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

}  // namespace

int main() {
  std::fprintf(stderr, "descimport - DESCRIPT.ION importer for %s 0.01\n", core::kProgramName);
  // Both files are opened before either is checked, so a missing
  // DESCRIPT.ION may leave an empty FILEINFO.VEL behind.
  errno = 0;
  std::FILE* in = std::fopen(found(files::kDescriptionName).c_str(), "rb");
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
  bool ok = files::importDescriptions(in, out, stdout);
  if (!ok) report("descimport: can't write file FILEINFO.VEL", errno);
  std::fclose(in);
  if (std::fclose(out) != 0 && ok) report("descimport: can't write file FILEINFO.VEL", errno);
  return 0;
}
