// The MSG.DAT stream: one open file read and written as a ring, through a
// buffer of our own.
//
// Every message operation moves one shared position around the file; reads
// go through a window of the file held in memory (so the rebuild does not pay
// a system call per byte), and writes land in the same window, so a read
// after a write, or a write after reads, at the same offset always sees the
// other. The window is written back on flush(), on close() and whenever the
// position leaves it.
//
// Reading wraps at the end of the file (readRingByte); writing wraps at the
// ring size, MESSAGEK x 1024 (writeRingByte). The arithmetic of the ring is
// kept in the pure functions at the bottom so tests can call them directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace messages {

class RingStream {
 public:
  RingStream() = default;
  ~RingStream();
  RingStream(const RingStream&) = delete;
  RingStream& operator=(const RingStream&) = delete;
  RingStream(RingStream&& other) noexcept;
  RingStream& operator=(RingStream&& other) noexcept;

  // Opens an existing file for update ("r+b"); false when it is missing.
  bool open(const std::string& path);
  // Creates the file empty, for reading and writing ("w+b").
  bool create(const std::string& path);
  // Writes back what is pending and closes; false when the write-back failed.
  bool close();
  bool isOpen() const { return fd_ >= 0; }

  // Current length of the file, including bytes still in the window.
  uint64_t size() const;

  void seek(uint64_t offset) { pos_ = offset; }
  uint64_t tell() const { return pos_; }

  // The byte at the position, or -1 at the end of the file (no wrap).
  int get() {
    if (pos_ >= winStart_ && pos_ < winStart_ + winLen_) return buf_[pos_++ - winStart_];
    return getSlow();
  }
  // The byte at the position; at the end of the file, the first byte.
  int ringGet() {
    int c = get();
    if (c < 0) {
      pos_ = 0;
      c = get();
    }
    return c;
  }
  // Moves past the next occurrence of `byte`, wrapping at the end of the
  // file, reading at most `limit` bytes. Returns the bytes consumed
  // (including the match), or -1 when the byte was not found within limit.
  int64_t ringSkipPast(uint8_t byte, uint64_t limit);
  // Counts occurrences of `byte` among the next n bytes (wrapping like
  // ringGet); the position moves past them.
  uint64_t ringCount(uint8_t byte, uint64_t n);

  // Writes a byte at the position; false when the write could not be made.
  bool put(uint8_t byte);
  // Writes n bytes at the position, as n calls of put() would (no wrap).
  bool put(const uint8_t* data, size_t n);
  // Writes back the window's changes to the file.
  bool flush();
  // Writes n bytes at the position straight to the file (bulk clearing),
  // keeping the window consistent; false when the write failed.
  bool writeThrough(const uint8_t* data, size_t n);

 private:
  int getSlow();
  bool load(uint64_t offset);   // makes the window start at offset

  static constexpr size_t kWindow = 64 * 1024;
  int fd_ = -1;
  uint64_t pos_ = 0;
  uint64_t fileLen_ = 0;        // length on disk, as far as we know it
  std::vector<uint8_t> buf_;
  uint64_t winStart_ = 0;
  size_t winLen_ = 0;           // valid bytes in the window
  size_t dirtyLo_ = 0, dirtyHi_ = 0;   // changed range in the window, empty when equal
  bool failed_ = false;         // a write-back failed since the last flush()
};

// Ring arithmetic. `ringSize` is MESSAGEK x 1024.
inline uint32_t ringSizeOf(uint16_t messageK) { return uint32_t(messageK) * 1024u; }
// Where a byte written at `offset` lands: offsets at or past the end of the
// ring start again at 0, so a message that ended exactly at the end has its
// recorded location at ringSize and its start marker at 0.
inline uint32_t ringWritePos(uint64_t offset, uint32_t ringSize) {
  return offset >= ringSize ? 0 : uint32_t(offset);
}
// The offset reached after writing n bytes from `offset`, as writeRingByte
// moves: each byte wraps first when the position is at or past the end.
uint32_t ringAdvance(uint64_t offset, uint64_t n, uint32_t ringSize);

}  // namespace messages
