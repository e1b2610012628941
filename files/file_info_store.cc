// The FILEINFO.VEL codec and store: reading, writing, repairing and
// rewriting the records of one directory.
#include "files/file_info.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>

#include "base/le.h"
#include "base/syslog.h"
#include "base/system.h"
#include "base/text.h"
#include "rooms/dir_scan.h"
#include "rooms/room_record.h"
#include "terminal/output.h"

namespace files {

using namespace fileInfoDisk;

// --- Codec ------------------------------------------------------------------------

void encodeFileInfo(const FileInfoRecord& r, uint8_t* p, bool fullWidthName) {
  // The memset clears the whole field first, so a short name is followed by zeros. A name that
  // fills the field leaves no zero after it, and a longer one is cut at the field's width.
  if (fullWidthName) {
    std::memset(p + kFileName, 0, kFileNameWidth);
    std::memcpy(p + kFileName, r.fileName.data(), std::min(r.fileName.size(), kFileNameWidth));
  } else {
    le::putText(p + kFileName, kFileNameWidth, r.fileName);
  }
  le::putText(p + kUploadedBy, kUploadedByWidth, r.uploadedBy);
  le::putText(p + kComment, kCommentWidth, r.comment);
}

FileInfoRecord decodeFileInfo(const uint8_t* p) {
  FileInfoRecord r;
  r.fileName = le::getText(p + kFileName, kFileNameWidth);
  r.uploadedBy = le::getText(p + kUploadedBy, kUploadedByWidth);
  r.comment = le::getText(p + kComment, kCommentWidth);
  return r;
}

bool isEmptyRecord(const uint8_t* p) { return p[0] == 0; }

// Zero is left out because it marks an empty record, which is not damage. A first byte of 0x1F or
// 0x80 counts as corrupt, 0x41 does not; later bytes are not looked at.
bool isCorruptRecord(const uint8_t* p) { return p[0] != 0 && (p[0] < 0x20 || p[0] > 0x7E); }

namespace fileinfo {
namespace {
State gState;
}
State& state() { return gState; }
void resetState() { gState = State{}; }
}  // namespace fileinfo

// --- Names ------------------------------------------------------------------------

namespace {

// A name that can only mean an entry of the directory itself.
bool localName(const std::string& name) {
  // The view is given its length of 2 so that the zero byte is one of the characters searched for;
  // built from the literal alone it would end after the slash.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

// The name a file of the current directory is found under, or empty when
// there is no such regular file.
std::string findLocalFile(const std::string& name) {
  // This check comes before the lookup, so a name holding a slash can't lead out of the current
  // directory. Callers must already have changed into the directory they mean.
  if (!localName(name)) return {};
  std::string real = core::dosFindName(name);
  struct stat st;
  if (real.empty() || ::stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return real;
}

// dir's FILEINFO.VEL under the name it is found by, or the name it gets.
std::string infoPath(const std::string& dir) {
  // An empty dir stands for the current directory.
  std::string path = dir.empty() ? std::string(kFileInfoName) : dir + "/" + kFileInfoName;
  std::string found = core::dosFindName(path);
  return found.empty() ? path : found;
}

std::string currentDir() {
  std::error_code ec;
  // The error_code form reports a failure instead of throwing; "." then stands in.
  std::string cwd = std::filesystem::current_path(ec).string();
  return ec ? std::string(".") : cwd;
}

// Appends one record to the file at path, first padding a file cut inside a
// record to a whole number of records; dir names the directory in reports.
bool appendImage(const std::string& path, const std::string& dir, const uint8_t* image) {
  // Append mode creates a missing file, and every write lands at its end.
  std::FILE* f = std::fopen(path.c_str(), "ab");
  if (!f) {
    core::aideMessage(" \n Error opening %s for write: %s\n\n", path.c_str(), std::strerror(errno));
    core::postAideMessage();
    return false;
  }
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  long length = ok ? std::ftell(f) : -1;
  if (length > 0 && length % long(kSize) != 0) {
    core::aideMessage(" \n %s/%s corrupted.", dir.c_str(), kFileInfoName);
    core::aideMessage(" \n Adjusting file length\n");
    core::postAideMessage();
    uint8_t zeros[kSize] = {};
    // If records were 100 bytes and the file 250, the remainder would be 50 and so would the
    // padding, and the new record would start at 300. Without this, every later read in kSize
    // steps would see it shifted.
    size_t pad = kSize - size_t(length % long(kSize));
    ok = std::fwrite(zeros, 1, pad, f) == pad;
  }
  // With the length unknown or the padding unwritten, the record could start off a record
  // boundary, so nothing more is written.
  ok = ok && length >= 0 && std::fwrite(image, 1, kSize, f) == kSize;
  if (std::fclose(f) != 0) ok = false;
  return ok;
}

// Replaces the file at path by the records given (or removes it when there
// are none). The records go to a temporary file first: when that cannot be
// written whole, the old file stays as it was.
bool rewriteInfo(const std::string& path, const std::vector<FileInfoImage>& records) {
  // The file may be absent already, in which case the removal fails and the answer is false.
  if (records.empty()) return std::remove(path.c_str()) == 0;
  // The temporary file sits beside the old one, so the rename stays within one directory and can
  // replace the old file in a single step.
  size_t slash = path.rfind('/');
  std::string tmp = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) +
                    "FILEINFO.TMP";
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return false;
  bool ok = true;
  for (const FileInfoImage& r : records)
    if (ok) ok = std::fwrite(r.data(), 1, kSize, f) == kSize;
  // Closing writes out what is still buffered, so it must succeed before the rename puts the new
  // file in place.
  if (std::fclose(f) != 0) ok = false;
  if (ok) ok = std::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(tmp.c_str());
  return ok;
}

std::string roomDir() { return rooms::state().roomBuf.dirPathResolved(); }

void backHome() { core::changeDir(core::cfg().homePath); }

}  // namespace

// An empty result covers a refused name as well as a missing file. Otherwise the caller gets the
// spelling found on disk, which may differ from the one typed.
std::string findTypedFile(const std::string& name) {
  // A leading '-' would reach a transfer program as an option.
  if (name.empty() || name[0] == '-' || hasWildcards(name) || validFilename(name, 0) != 1)
    return {};
  return findLocalFile(name);
}

std::string descFileName(std::string_view name) {
  // The name is cut at its first dot: "a.b.c" gives "a.des", and a name without a dot is kept
  // whole. "a.des" would describe itself, so it gives an empty result.
  std::string desc(name.substr(0, name.find('.')));
  desc += ".des";
  if (core::sameName(desc, name)) return {};
  return desc;
}

// --- The store --------------------------------------------------------------------

bool setFileInfo(const std::string& dir, const std::string& name, const std::string& uploader,
                 const std::string& comment) {
  FileInfoImage image;
  encodeFileInfo({name, uploader, comment}, image.data());
  std::string path = infoPath(dir);
  // This mode updates in place and fails when there is no file; the append at the end then creates
  // it.
  if (std::FILE* f = std::fopen(path.c_str(), "r+b")) {
    uint8_t rec[kSize];
    long pos = 0;
    unsigned n = 0;
    int written = -1;   // -1: no place found; else whether the write went through
    while (written < 0 && std::fread(rec, 1, kSize, f) == kSize) {
      ++n;
      bool corrupt = isCorruptRecord(rec);
      if (corrupt) {
        core::aideMessage(" \n %s/%s corrupted at record %u.", dir.c_str(), kFileInfoName, n);
        core::aideMessage(" \n Erasing record %d.\n\n", int(n));
        core::postAideMessage();
      }
      if (corrupt || core::sameName(decodeFileInfo(rec).fileName, name)) {
        // The read has moved past the record, so the position goes back to its start: for the
        // third record, n is 3 and pos is two records. A stream opened for update also needs a
        // seek between reading and writing.
        written = std::fseek(f, pos, SEEK_SET) == 0 &&
                  std::fwrite(image.data(), 1, kSize, f) == kSize && std::fflush(f) == 0;
      }
      pos += long(kSize);
    }
    if (std::fclose(f) != 0 && written == 1) written = 0;
    // Once a place was found, a failed write is reported and not followed by an append.
    if (written >= 0) return written == 1;
  }
  return appendImage(path, dir, image.data());
}

bool appendFileInfo(const std::string& name, const std::string& uploader,
                    const std::string& comment) {
  FileInfoImage image;
  encodeFileInfo({name, uploader, comment}, image.data());
  return appendImage(infoPath(""), currentDir(), image.data());
}

bool appendFileInfoTo(const std::string& dir, const FileInfoRecord& record) {
  FileInfoImage image;
  encodeFileInfo(record, image.data());
  return appendImage(infoPath(dir), dir, image.data());
}

// The first match wins, and record is left untouched when there is none.
bool getFileInfo(const std::string& name, FileInfoRecord& record) {
  std::FILE* f = std::fopen(infoPath("").c_str(), "rb");
  if (!f) return false;
  uint8_t rec[kSize];
  bool found = false;
  while (!found && std::fread(rec, 1, kSize, f) == kSize) {
    FileInfoRecord r = decodeFileInfo(rec);
    if (core::sameName(r.fileName, name)) {
      record = r;
      found = true;
    }
  }
  std::fclose(f);
  return found;
}

size_t loadFileInfo() {
  auto& copy = fileinfo::state().fileInfo;
  copy.clear();
  copy.shrink_to_fit();
  std::FILE* f = std::fopen(infoPath("").c_str(), "rb");
  if (!f) return 0;
  struct stat st;
  // The division drops a cut last record: two and a half records count as 2.
  size_t count = ::fstat(::fileno(f), &st) == 0 ? size_t(st.st_size) / kSize : 0;
  try {
    copy.reserve(count);
    FileInfoImage rec;
    // The length may change under us; only records read whole count.
    while (copy.size() < count && std::fread(rec.data(), 1, kSize, f) == kSize) copy.push_back(rec);
  } catch (const std::bad_alloc&) {
    copy.clear();
    copy.shrink_to_fit();
    terminal::newLine();
    terminal::userPrintf(" Error allocating fileinfo ");
    terminal::newLine();
  }
  std::fclose(f);
  return copy.size();
}

// This searches the copy in memory, so loadFileInfo must have run first; the index holds only
// until that copy changes.
int findFileInfo(const std::string& name) {
  const auto& copy = fileinfo::state().fileInfo;
  for (size_t i = 0; i < copy.size(); ++i)
    if (core::sameName(decodeFileInfo(copy[i].data()).fileName, name)) return int(i);
  return -1;
}

void deleteFileInfo(const std::string& name) {
  // The load and the rewrite both use the current directory, so the change must come first.
  if (core::changeDir(roomDir()) != 1) return;
  loadFileInfo();
  auto& copy = fileinfo::state().fileInfo;
  int i = findFileInfo(name);
  if (i >= 0) {
    copy.erase(copy.begin() + i);
    // Erasing the last remaining record leaves the list empty, and rewriteInfo then removes the
    // file.
    rewriteInfo(infoPath(""), copy);
  }
  fileinfo::state().fileInfo = {};
  backHome();
}

void renameFileInfo(const std::string& from, const std::string& to) {
  if (core::changeDir(roomDir()) != 1) return;
  loadFileInfo();
  auto& copy = fileinfo::state().fileInfo;
  int i = findFileInfo(from);
  if (i >= 0) {
    // Decoding first carries the uploader and comment over to the new name.
    FileInfoRecord r = decodeFileInfo(copy[size_t(i)].data());
    r.fileName = to;
    encodeFileInfo(r, copy[size_t(i)].data());
    rewriteInfo(infoPath(""), copy);
  }
  fileinfo::state().fileInfo = {};
  backHome();
}

void resetFileInfo() {
  if (core::changeDir(roomDir()) != 1) return;
  auto& copy = fileinfo::state().fileInfo;
  // A file that could not be opened or loaded also gives 0. Going on with an empty list would make
  // rewriteInfo delete it.
  if (loadFileInfo() > 0) {
    std::vector<FileInfoImage> kept;
    // findLocalFile is used, not findTypedFile, so a record whose file name starts with '-' is
    // kept while that file exists.
    for (const FileInfoImage& r : copy)
      if (!findLocalFile(decodeFileInfo(r.data()).fileName).empty()) kept.push_back(r);
    rewriteInfo(infoPath(""), kept);
  }
  fileinfo::state().fileInfo = {};
  backHome();
}

}  // namespace files
