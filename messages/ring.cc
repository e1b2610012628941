/*
 * Keeps one descriptor, one position and one in-memory window of the file, which reads and writes
 * share. A call that finds the position inside the window works on memory alone; otherwise load()
 * writes the changed range back and refills the window from the new position. The put() calls only
 * change the window, and flush() carries the changes to disk, also from close(), load() and
 * writeThrough(). The ring scans go back to offset 0 when load() finds nothing more, while
 * ringAdvance() computes positions without touching a file.
 */
#include "messages/ring.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace messages {

RingStream::~RingStream() { close(); }

// The members start at their defaults, so the close() inside the assignment finds no descriptor
// and does nothing.
RingStream::RingStream(RingStream&& o) noexcept { *this = std::move(o); }

RingStream& RingStream::operator=(RingStream&& o) noexcept {
  if (this == &o) return *this;
  close();
  fd_ = o.fd_;
  pos_ = o.pos_;
  fileLen_ = o.fileLen_;
  buf_ = std::move(o.buf_);
  winStart_ = o.winStart_;
  winLen_ = o.winLen_;
  dirtyLo_ = o.dirtyLo_;
  dirtyHi_ = o.dirtyHi_;
  failed_ = o.failed_;
  // The source gives up the descriptor and its changed range, so its destructor neither closes the
  // file nor writes to it.
  o.fd_ = -1;
  o.winLen_ = 0;
  o.dirtyLo_ = o.dirtyHi_ = 0;
  return *this;
}

// A file made here is MSG.DAT, which holds private mail: the board's user
// alone may read it.
static int openFd(const std::string& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool RingStream::open(const std::string& path) {
  close();
  fd_ = openFd(path, O_RDWR);
  if (fd_ < 0) return false;
  struct stat st;
  fileLen_ = fstat(fd_, &st) == 0 ? uint64_t(st.st_size) : 0;
  pos_ = winStart_ = 0;
  winLen_ = 0;
  // The buffer has its full size from the start, because load() and put() index up to kWindow
  // without growing it.
  buf_.assign(kWindow, 0);
  return true;
}

bool RingStream::create(const std::string& path) {
  close();
  fd_ = openFd(path, O_RDWR | O_CREAT | O_TRUNC);
  if (fd_ < 0) return false;
  fileLen_ = 0;
  pos_ = winStart_ = 0;
  winLen_ = 0;
  buf_.assign(kWindow, 0);
  return true;
}

bool RingStream::close() {
  if (fd_ < 0) return true;
  bool ok = flush();
  ::close(fd_);
  fd_ = -1;
  winLen_ = 0;
  return ok;
}

uint64_t RingStream::size() const { return std::max<uint64_t>(fileLen_, winStart_ + winLen_); }

bool RingStream::flush() {
  if (fd_ >= 0 && dirtyHi_ > dirtyLo_) {
    const uint8_t* p = buf_.data() + dirtyLo_;
    size_t left = dirtyHi_ - dirtyLo_;
    uint64_t at = winStart_ + dirtyLo_;
    while (left > 0) {
      ssize_t w = ::pwrite(fd_, p, left, off_t(at));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        failed_ = true;
        break;
      }
      p += w;
      at += uint64_t(w);
      left -= size_t(w);
    }
    // `at` stands where writing stopped, so after an error the length counts only bytes that were
    // written.
    fileLen_ = std::max(fileLen_, at);
    dirtyLo_ = dirtyHi_ = 0;
  }
  bool ok = !failed_;
  failed_ = false;
  return ok;
}

bool RingStream::load(uint64_t offset) {
  if (dirtyHi_ > dirtyLo_) {
    bool pending = failed_;
    flush();
    failed_ = failed_ || pending;
  }
  winStart_ = offset;
  winLen_ = 0;
  if (fd_ < 0) return false;
  // pread may return less than asked, so it is repeated until the window is full or the file ends.
  // A read error also ends the loop, and callers see it as the end of the file if nothing was
  // read.
  while (winLen_ < kWindow) {
    ssize_t r = ::pread(fd_, buf_.data() + winLen_, kWindow - winLen_, off_t(offset + winLen_));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    winLen_ += size_t(r);
  }
  return winLen_ > 0;
}

int RingStream::getSlow() {
  if (fd_ < 0) return -1;
  if (!load(pos_)) return -1;
  return buf_[pos_++ - winStart_];
}

bool RingStream::put(uint8_t byte) {
  if (fd_ < 0) return false;
  // The window can take the byte when it lies inside it or just past its
  // valid end (appending); otherwise the window moves to the position.
  if (!(pos_ >= winStart_ && pos_ <= winStart_ + winLen_ && pos_ < winStart_ + kWindow)) load(pos_);
  size_t i = size_t(pos_ - winStart_);
  buf_[i] = byte;
  if (i == winLen_) ++winLen_;
  // One span covers all changes: bytes put at 10 and 50 make it 10 to 50. The bytes between are
  // valid window contents, since a byte is never stored beyond winLen_.
  if (dirtyHi_ == dirtyLo_) {
    dirtyLo_ = i;
    dirtyHi_ = i + 1;
  } else {
    dirtyLo_ = std::min(dirtyLo_, i);
    dirtyHi_ = std::max(dirtyHi_, i + 1);
  }
  ++pos_;
  return true;
}

bool RingStream::put(const uint8_t* data, size_t n) {
  if (fd_ < 0) return false;
  while (n > 0) {
    if (!(pos_ >= winStart_ && pos_ <= winStart_ + winLen_ && pos_ < winStart_ + kWindow)) load(pos_);
    size_t i = size_t(pos_ - winStart_);
    // A block crossing the window's end is split: with i at 65000, 1000 bytes go as 536, then 464
    // after load() has moved the window.
    size_t chunk = std::min(n, kWindow - i);
    std::memcpy(buf_.data() + i, data, chunk);
    winLen_ = std::max(winLen_, i + chunk);
    if (dirtyHi_ == dirtyLo_) {
      dirtyLo_ = i;
      dirtyHi_ = i + chunk;
    } else {
      dirtyLo_ = std::min(dirtyLo_, i);
      dirtyHi_ = std::max(dirtyHi_, i + chunk);
    }
    pos_ += chunk;
    data += chunk;
    n -= chunk;
  }
  return true;
}

bool RingStream::writeThrough(const uint8_t* data, size_t n) {
  if (fd_ < 0) return false;
  // Pending changes go out first; written later, they could overwrite the new bytes.
  bool ok = flush();
  // Forget the window: it may hold the bytes about to be replaced.
  winStart_ = 0;
  winLen_ = 0;
  while (n > 0) {
    ssize_t w = ::pwrite(fd_, data, n, off_t(pos_));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    pos_ += uint64_t(w);
    n -= size_t(w);
  }
  fileLen_ = std::max(fileLen_, pos_);
  return ok;
}

int64_t RingStream::ringSkipPast(uint8_t byte, uint64_t limit) {
  uint64_t used = 0;
  bool wrapped = false;
  while (used < limit) {
    if (!(pos_ >= winStart_ && pos_ < winStart_ + winLen_)) {
      if (fd_ < 0) return -1;
      if (!load(pos_)) {
        // End of the file: go round once; an empty file has nothing to find.
        if (wrapped && pos_ == 0) return -1;
        pos_ = 0;
        wrapped = true;
        continue;
      }
    }
    size_t at = size_t(pos_ - winStart_);
    size_t avail = std::min<uint64_t>(winLen_ - at, limit - used);
    const void* hit = std::memchr(buf_.data() + at, byte, avail);
    if (hit) {
      // The match itself counts: in a 100-byte file, from position 90 with the byte at 3, the
      // result is 10 + 4 = 14 and the position 4.
      size_t n = size_t(static_cast<const uint8_t*>(hit) - (buf_.data() + at)) + 1;
      pos_ += n;
      return int64_t(used + n);
    }
    pos_ += avail;
    used += avail;
  }
  return -1;
}

uint64_t RingStream::ringCount(uint8_t byte, uint64_t n) {
  uint64_t found = 0;
  bool wrapped = false;
  while (n > 0) {
    if (!(pos_ >= winStart_ && pos_ < winStart_ + winLen_)) {
      if (fd_ < 0) return found;
      if (!load(pos_)) {
        if (wrapped && pos_ == 0) return found;
        pos_ = 0;
        wrapped = true;
        continue;
      }
    }
    size_t at = size_t(pos_ - winStart_);
    size_t avail = std::min<uint64_t>(winLen_ - at, n);
    found += uint64_t(std::count(buf_.data() + at, buf_.data() + at + avail, byte));
    pos_ += avail;
    n -= avail;
    // n may span several rounds of the file, so each stretch read permits another wrap; only an
    // empty round ends the count early.
    wrapped = false;
  }
  return found;
}

uint32_t ringAdvance(uint64_t offset, uint64_t n, uint32_t ringSize) {
  // With nothing written the offset stays as it is, even at ringSize, since wrapping happens just
  // before a byte.
  if (n == 0 || ringSize == 0) return uint32_t(offset);
  uint64_t start = ringWritePos(offset, ringSize);
  // Taking the last byte's place and adding 1 lets a run end at ringSize instead of 0. In a ring
  // of 1024, 4 bytes from 1020 give 1024, and 10 bytes give 6.
  return uint32_t((start + n - 1) % ringSize + 1);
}

}  // namespace messages
