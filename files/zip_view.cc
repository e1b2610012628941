// The ZIP viewer. The archive is read with positioned reads against its
// length taken once at the start, so no offset or length an archive holds
// can make a read leave the file: a record that does not fit is reported as
// the damage it is, with the viewer's own messages.
#include "files/zip_view.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/datetime.h"
#include "base/le.h"
#include "base/syslog.h"
#include "base/system.h"
#include "rooms/dir_scan.h"
#include "rooms/room_record.h"
#include "terminal/input.h"
#include "terminal/output.h"

namespace files {

namespace {

using terminal::newLine;
using terminal::userPrintf;

constexpr uint8_t kEndSig[4] = {'P', 'K', 0x05, 0x06};
constexpr uint8_t kEntrySig[4] = {'P', 'K', 0x01, 0x02};
constexpr size_t kEndSize = 18;     // the end record behind its signature
constexpr size_t kEntrySize = 46;   // a central directory file header
// The end record is looked for from 17 bytes before the end, in blocks of
// this size, back to the start of the file.
constexpr int64_t kEndBack = 17;
constexpr int64_t kBlock = 1024;

// An open archive and its length; every read is checked against the length.
class Archive {
 public:
  explicit Archive(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    // A directory opens on Linux, but DOS would not have opened it.
    if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
      ::close(fd_);
      fd_ = -1;
    }
    if (fd_ >= 0) size_ = st.st_size;
  }
  ~Archive() {
    if (fd_ >= 0) ::close(fd_);
  }
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  int64_t size() const { return size_; }

  // Reads n bytes at offset; false unless all of them lie in the file and
  // arrive.
  bool readAt(int64_t offset, uint8_t* buf, size_t n) const {
    if (offset < 0 || offset > size_ || int64_t(n) > size_ - offset) return false;
    size_t done = 0;
    while (done < n) {
      ssize_t got = ::pread(fd_, buf + done, n - done, off_t(offset + int64_t(done)));
      if (got <= 0) return false;
      done += size_t(got);
    }
    return true;
  }

 private:
  int fd_ = -1;
  int64_t size_ = 0;
};

// Where the end record's signature starts, or -1. The search covers the file
// up to 17 bytes before its end, the last block first; within a block the
// occurrence nearest its start is taken, and a signature running on into the
// block after it is found as well.
int64_t findEndRecord(const Archive& zip) {
  const int64_t regionEnd = zip.size() - kEndBack;
  std::vector<uint8_t> buf(size_t(kBlock + 3));
  for (int64_t blockEnd = regionEnd; blockEnd > 0;) {
    int64_t blockStart = std::max<int64_t>(0, blockEnd - kBlock);
    int64_t readEnd = std::min(blockEnd + 3, regionEnd);
    size_t n = size_t(readEnd - blockStart);
    if (!zip.readAt(blockStart, buf.data(), n)) return -1;
    for (size_t i = 0; i + 4 <= n && int64_t(i) < blockEnd - blockStart; ++i)
      if (std::equal(kEndSig, kEndSig + 4, buf.data() + i)) return blockStart + int64_t(i);
    blockEnd = blockStart;
  }
  return -1;
}

void showComment(const Archive& zip, int64_t offset, uint16_t length) {
  int64_t have = std::clamp<int64_t>(zip.size() - offset, 0, length);
  std::vector<uint8_t> comment(static_cast<size_t>(have));
  if (have > 0 && !zip.readAt(offset, comment.data(), comment.size())) comment.clear();
  userPrintf(" - ");
  for (uint8_t c : comment) {
    if (c == '\n') newLine();
    else terminal::putChar(c);
  }
}

}  // namespace

const char* zipMethodName(uint16_t method) {
  switch (method) {
    case 0: return "Stored ";
    case 1: return "Shrunk ";
    case 2: case 3: case 4: case 5: return "Reduced";
    case 6: return "Implode";
    default: return "Unknown";
  }
}

std::string zipRatioText(uint32_t uncompressed, uint32_t compressed) {
  uint64_t ratio = 0;
  if (uncompressed != 0 && compressed <= uncompressed)
    ratio = uint64_t(uncompressed - compressed) * 1000 / uncompressed;
  char text[16];
  std::snprintf(text, sizeof text, "%2d.%1.1d", int(ratio / 10), int(ratio % 10));
  return text;
}

namespace {

// Views the archive at path, naming it as shown.
int viewArchive(const std::string& path, const std::string& name, bool verbose) {
  terminal::output::State& o = terminal::output::state();
  o.outputState = terminal::OUT_NORMAL;
  Archive zip(path);
  if (!zip.isOpen()) {
    userPrintf("\n No file %s", name.c_str());
    return -1;
  }
  if (zip.size() < kEndBack) return 0;
  int64_t endSig = findEndRecord(zip);
  newLine();
  userPrintf(" Contents of: %s", name.c_str());
  uint8_t end[kEndSize];
  if (endSig < 0 || !zip.readAt(endSig + 4, end, kEndSize)) {
    newLine();
    userPrintf(" Can't find End of Central Directory in ZIP-file.");
    newLine();
    return 0;
  }
  const uint16_t entries = le::get16(end + 4);
  const uint32_t dirOffset = le::get32(end + 12);
  const uint16_t commentLength = le::get16(end + 16);
  if (commentLength != 0) showComment(zip, endSig + 4 + int64_t(kEndSize), commentLength);
  newLine();
  newLine();
  if (int64_t(dirOffset) > zip.size()) {
    userPrintf(" Can't seek to Central Directory area of ZIP-file.");
    newLine();
    return 0;
  }
  const char* rule = verbose ? " ------- ------- ------- ----- ------- -------- --------"
                             : " ------- ------- -------- --------";
  userPrintf(verbose ? " Length  Method  Size    Ratio  Date    Time    Name" : " Length   Date    Time    Name");
  newLine();
  userPrintf("%s", rule);
  newLine();

  uint32_t totalSize = 0, totalCompressed = 0;
  int64_t pos = dirOffset;
  std::vector<uint8_t> entryName;
  for (unsigned i = 0; i < entries && o.outputState != terminal::OUT_NEXT && o.outputState != terminal::OUT_STOP;
       ++i) {
    uint8_t h[kEntrySize];
    const bool whole = zip.readAt(pos, h, kEntrySize) && std::equal(kEntrySig, kEntrySig + 4, h);
    const uint16_t nameLength = whole ? le::get16(h + 28) : 0;
    entryName.resize(nameLength);
    if (!whole || (nameLength && !zip.readAt(pos + int64_t(kEntrySize), entryName.data(), nameLength))) {
      userPrintf(" Error in Zip-file");
      newLine();
      return 0;
    }
    const uint16_t method = le::get16(h + 10);
    const uint32_t compressed = le::get32(h + 20);
    const uint32_t size = le::get32(h + 24);
    const std::string date = core::formatFileDate(le::get16(h + 14));
    const std::string time = core::formatFileTime(le::get16(h + 12));
    userPrintf(" %7lu", static_cast<unsigned long>(size));
    if (verbose)
      userPrintf(" %s %7lu %4s%%", zipMethodName(method), static_cast<unsigned long>(compressed),
                 zipRatioText(size, compressed).c_str());
    userPrintf(" %s %s ", date.c_str(), time.c_str());
    for (uint8_t c : entryName) terminal::putChar(c);
    newLine();
    totalSize += size;
    totalCompressed += compressed;
    pos += int64_t(kEntrySize) + nameLength + le::get16(h + 30) + le::get16(h + 32);
    if (pos > zip.size()) {
      userPrintf(" Can't seek to next Central Directory entry of ZIP-file.");
      newLine();
      return 0;
    }
  }
  if (o.outputState == terminal::OUT_NEXT || o.outputState == terminal::OUT_STOP) return 0;
  userPrintf("%s", rule);
  newLine();
  userPrintf(" %7lu", static_cast<unsigned long>(totalSize));
  if (verbose)
    userPrintf("         %7lu %4s%%", static_cast<unsigned long>(totalCompressed),
               zipRatioText(totalSize, totalCompressed).c_str());
  userPrintf("                       %3d", int(entries));
  newLine();
  return 1;
}

}  // namespace

int viewZip(const std::string& name, bool verbose) {
  std::string real = core::dosFindName(name);
  return viewArchive(real.empty() ? name : real, name, verbose);
}

void zipCommand(bool verbose) {
  std::string name = terminal::askCleanString("", 30, true);
  if (name.empty()) {
    if (!terminal::callGoesOn()) return;
    name = "*.zip";
  } else if (name.find('.') == std::string::npos) {
    name += ".zip";
  }
  if (validFilename(name, 0) != 1) {
    userPrintf("\n No file %s", name.c_str());
    return;
  }
  if (core::changeDir(rooms::state().roomBuf.dirPathResolved()) != 1) return;
  terminal::output::State& o = terminal::output::state();
  if (hasWildcards(name)) {
    int viewed = 0;
    for (const FileDirEntry& entry : scanFileDir(name, false)) {
      if (terminal::checkOutputKeys() != 0 || o.outputState == terminal::OUT_STOP) break;
      ++viewed;
      if (viewArchive(entry.name, briefEntryName(entry.text), verbose) == -1) break;
    }
    if (viewed == 0) userPrintf("\n No file %s", name.c_str());
  } else {
    viewZip(name, verbose);
  }
  char line[128];
  std::snprintf(line, sizeof line, "Zip view of file %s in room %s]", name.c_str(),
                rooms::state().roomBuf.name.c_str());
  core::logLine(line, core::TRAP_DOWNLOAD);
  core::changeDir(core::cfg().homePath);
}

}  // namespace files
