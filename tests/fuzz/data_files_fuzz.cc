// Damaged LOG.DAT, ROOM.DAT, HALL.DAT and GRP.DAT at the start: the demo
// board's files (two users, the demo rooms) are damaged as the input says,
// then the board configures from them (the log and room tables rebuilt,
// rooms restored from the messages or halls rebuilt when a file had to be
// made afresh) and reads back everything the tables point to. The start
// may refuse a damaged file with its fatal message; a start that goes on
// must be able to read every room and user its tables name.
//
// The input is a list of damages, each a selector byte (low two bits: the
// file; the next two: what is done) and a 24-bit little-endian offset,
// modulo the file's size:
//   0  patch: a length byte and that many bytes written at the offset
//   1  the file is cut at the offset
//   2  a length byte and that many bytes appended
//   3  the file is removed
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_board.h"
#include "users/user_log.h"

namespace {

const char* const kFiles[] = {"LOG.DAT", "ROOM.DAT", "HALL.DAT", "GRP.DAT"};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::board([] {
    users::installLoginSeams();
    users::createUser("Ann Smith", "as", "secret1");
    users::createUser("Bob Jones", "bj", "secret2");
  });
  core::closeDataFiles();
  const std::string dir = fuzz::boardDir() + "/";
  std::string files[4];
  bool present[4];
  for (int f = 0; f < 4; ++f) {
    files[f] = slurp(dir + kFiles[f]);
    present[f] = true;
  }
  for (size_t i = 0; i + 4 <= size;) {
    const int f = data[i] & 3, what = (data[i] >> 2) & 3;
    size_t off = size_t(data[i + 1]) | size_t(data[i + 2]) << 8 | size_t(data[i + 3]) << 16;
    i += 4;
    std::string& file = files[f];
    off = file.empty() ? 0 : off % (file.size() + 1);
    size_t n = 0;
    if (what == 0 || what == 2) {
      if (i >= size) break;
      const size_t want = data[i++];
      n = std::min(want, size - i);
    }
    const char* bytes = reinterpret_cast<const char*>(data + i);
    i += n;
    switch (what) {
      case 0: file.replace(off, std::min(n, file.size() - off), bytes, n); break;
      case 1: file.resize(off); break;
      case 2: file.append(bytes, n); break;
      default: present[f] = false; break;
    }
  }
  for (int f = 0; f < 4; ++f) {
    std::filesystem::remove(dir + kFiles[f]);
    if (present[f]) fuzz::writeFile(dir + kFiles[f], files[f]);
  }

  try {
    fuzz::startBoard();
  } catch (const fuzz::FatalExit&) {
    // A file the start cannot use is refused with its message.
    core::closeDataFiles();
    return 0;
  }
  try {
    users::installLoginSeams();
    const auto& tab = users::state().logTab;
    for (int i = 0; i < users::logTabSize(); ++i) {
      if (tab[size_t(i)].nameHash == 0) continue;
      users::LogRecord rec;
      users::getLog(rec, tab[size_t(i)].slot);
      if (rec.inUse && !rec.name.empty() && users::findUser(rec.name) < 0) {
        std::fprintf(stderr, "user %s of slot %d is not found by name\n", rec.name.c_str(),
                     int(tab[size_t(i)].slot));
        std::abort();
      }
    }
    for (int r = 0; r < core::MAXROOMS; ++r) {
      if (!(rooms::roomTab()[size_t(r)].flags & rooms::roomFlag::kInUse)) continue;
      rooms::getRoom(r);
    }
    rooms::getRoom(rooms::LOBBY);
    halls::getGroup();
    halls::getHall();
  } catch (const fuzz::FatalExit& e) {
    fuzz::unexpectedExit(e);
  }
  return 0;
}
