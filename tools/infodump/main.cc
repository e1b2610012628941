// infodump: shows the records of the FILEINFO.VEL in the current directory
// one by one, and flags each text field that runs past its width (none of
// its bytes is zero). The file is only read. A partial record at the end is
// neither shown nor counted.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/misc.h"
#include "base/system.h"
#include "files/file_info.h"

namespace {

constexpr int kAbort = 255;   // the status -1 of the DOS program

void field(const char* tooLong, const char* label, const std::string& text, size_t width) {
  if (text.size() >= width) std::fputs(tooLong, stdout);
  std::printf("%s'%s'\n", label, text.c_str());
}

}  // namespace

int main() {
  using namespace files::fileInfoDisk;
  std::fprintf(stderr, "infodump - FILEINFO.VEL dumper for %s 0.01\n", core::kProgramName);
  std::string path = core::dosFindName(files::kFileInfoName);
  if (path.empty()) path = files::kFileInfoName;
  errno = 0;
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) {
    int err = errno;
    std::fprintf(stderr, "infodump: can't read file FILEINFO.VEL: %s\n",
                 err ? std::strerror(err) : "Unknown error");
    return kAbort;
  }
  files::FileInfoImage image;
  int count = 0;
  while (std::fread(image.data(), 1, image.size(), in) == image.size()) {
    ++count;
    files::FileInfoRecord r = files::decodeFileInfo(image.data());
    std::printf("\n-------- Record #%2d --------\n", count);
    field("\aFile name too long\n", "Filename       ", r.fileName, kFileNameWidth);
    field("\aUploader name too long\n", "Uploaded by    ", r.uploadedBy, kUploadedByWidth);
    field("\aComment too long\n", "Comment        ", r.comment, kCommentWidth);
  }
  std::fclose(in);
  std::printf("\nDone, %d records read\n", count);
  return 0;
}
