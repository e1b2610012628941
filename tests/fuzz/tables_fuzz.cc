// The saved tables of an orderly stop, damaged: the input's parts replace
// etc.tab, log.tab, msg.tab, room.tab and cron.tab of the demo board (an
// empty or missing part keeps the table as it was saved), and the start-up
// load runs as a start does: the tables taken when they are sound, a full
// configuration otherwise. Whatever the tables hold, every user of LOG.DAT
// must be found by name, and the next message must go where the ring's
// next message goes, changing no byte of MSG.DAT outside its own.
//
// etc.tab keeps the build stamp and the paths of the saved one: a foreign
// stamp is refused before any check, and a path would only send the board's
// files out of the scratch directory.
//
// With QVEL_FUZZ_SEED_OUT set, the undamaged tables are written there as an
// input, the seed the corpus starts from.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "board/table_check.h"
#include "board/tables.h"
#include "messages/msg_file.h"
#include "messages/msg_parse.h"
#include "tests/fuzz/fuzz_board.h"
#include "users/log_record.h"
#include "users/user_log.h"

namespace {

const char* const kTables[] = {"etc.tab", "log.tab", "msg.tab", "room.tab", "cron.tab"};

// etc.tab ranges kept from the saved one: the build stamp, and the paths
// from #HOMEPATH to #PRINTER and #SWAPFILE.
constexpr std::pair<size_t, size_t> kKeptEtc[] = {{0, 40}, {1070, 1646}, {1774, 1838}};

struct Snapshot {
  std::string dir;
  std::vector<std::string> tables;   // in kTables order
  std::vector<uint8_t> msgDat;
  std::vector<std::string> users;    // names of the live records of LOG.DAT
  uint32_t nextAt = 0;               // where the ring's next message goes
};

std::vector<uint8_t> readBytes(const std::string& path) {
  std::vector<uint8_t> out;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t buf[8192];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
  }
  return out;
}

// The end of the newest message, found by walking the ring's bytes alone.
uint32_t endOfNewest(const std::vector<uint8_t>& ring) {
  const size_t size = ring.size();
  int64_t best = -1;
  size_t end = 0;
  for (size_t at = 0; at < size; ++at) {
    if (ring[at] != 0xFF) continue;
    size_t p = at + 3;
    std::string number;
    while (ring[p % size] != 0) number.push_back(char(ring[p++ % size]));
    ++p;
    int64_t n = messages::parseMsgNumber(number);
    // Fields to M, then the text; every value ends with a NUL.
    while (ring[p % size] != 'M') {
      while (ring[++p % size] != 0) {
      }
      ++p;
    }
    while (ring[++p % size] != 0) {
    }
    ++p;
    if (n > best) {
      best = n;
      end = p > size ? p - size : p;
    }
  }
  return uint32_t(end);
}

void boardMessages() {
  users::installLoginSeams();
  messages::state().seams.now = [] { return int32_t(700000000); };
  users::setGuestDefaults();
  users::initUserRooms();
}

const Snapshot& snapshot() {
  static Snapshot s = [] {
    Snapshot snap;
    fuzz::board([] {
      boardMessages();
      for (auto [initials, name] : {std::pair{"ab", "Alma"}, {"cd", "Bruno"}, {"ef", "Cora"}})
        users::createUser(name, initials, "secret1");
      // More than the ring holds, so that it has wrapped.
      for (int k = 0; k < 60; ++k) {
        messages::MessageRecord& m = messages::state().curMsg;
        m = messages::MessageRecord{};
        m.room = uint8_t(k % 2);
        m.text = "Message " + std::to_string(k) + std::string(size_t(100 + k * 3), 'x');
        messages::appendMessage();
        messages::registerMessage();
      }
    });
    core::saveTables();
    core::closeDataFiles();
    snap.dir = fuzz::inScratch("tables.snap");
    fuzz::copyTree(fuzz::boardDir(), snap.dir);
    for (const char* t : kTables) {
      std::vector<uint8_t> b = readBytes(snap.dir + "/" + t);
      snap.tables.emplace_back(b.begin(), b.end());
    }
    snap.msgDat = readBytes(snap.dir + "/msgs/MSG.DAT");
    std::vector<uint8_t> log = readBytes(snap.dir + "/LOG.DAT");
    for (size_t at = 0; at + users::logDisk::kSize <= log.size(); at += users::logDisk::kSize) {
      users::LogRecord r = users::decodeLogRecord(log.data() + at);
      if (r.inUse) snap.users.push_back(r.name);
    }
    snap.nextAt = endOfNewest(snap.msgDat);
    if (snap.users.size() != 3 || snap.msgDat.empty()) std::abort();
    if (const char* out = std::getenv("QVEL_FUZZ_SEED_OUT")) {
      std::string seed;
      for (size_t i = 0; i < snap.tables.size(); ++i) seed += (i ? "%%%\n" : "") + snap.tables[i];
      fuzz::writeFile(out, seed);
    }
    return snap;
  }();
  return s;
}

// How many parts the input has: one more than its separators.
int partCount(const uint8_t* data, size_t size) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  int n = 1;
  for (size_t at = all.find("%%%\n"); at != std::string_view::npos; at = all.find("%%%\n", at + 4)) ++n;
  return n;
}

void layTables(const Snapshot& snap, const uint8_t* data, size_t size) {
  const int parts = partCount(data, size);
  for (int i = 0; i < 5 && i < parts; ++i) {
    std::string bytes = fuzz::part(data, size, i);
    if (bytes.empty()) continue;
    if (i == 0) {
      const std::string& saved = snap.tables[0];
      for (auto [from, to] : kKeptEtc)
        for (size_t k = from; k < to && k < bytes.size() && k < saved.size(); ++k) bytes[k] = saved[k];
    }
    fuzz::writeFile(fuzz::boardDir() + "/" + kTables[i], bytes);
  }
}

// The start as initSystem makes it: the tables, or a configuration.
void startUp() {
  qtest::resetBoardModules();
  core::resetState();
  fuzz::quietCaller();
  fuzz::enterScratch();
  if (::chdir(fuzz::boardDir().c_str()) != 0) std::abort();
  bool loaded = core::loadTables() && core::stampMatches(core::cfg());
  if (!loaded) {
    core::freeTables();
    core::configure();
  }
  core::takeRefusedTable();
  core::changeDir(core::cfg().homePath);
  core::openDataFiles();
  halls::getGroup();
  halls::getHall();
  rooms::getRoom(rooms::LOBBY);
  boardMessages();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Snapshot& snap = snapshot();
  core::closeDataFiles();
  fuzz::copyTree(snap.dir, fuzz::boardDir());
  layTables(snap, data, size);
  try {
    startUp();
    for (const std::string& name : snap.users)
      if (users::findUser(name) < 0) {
        std::fprintf(stderr, "%s is not found\n", name.c_str());
        std::abort();
      }
    messages::MessageRecord& m = messages::state().curMsg;
    m = messages::MessageRecord{};
    m.text = "The next message.";
    messages::appendMessage();
    messages::registerMessage();
    const uint32_t at = m.location, end = core::cfg().writeLoc;
    core::closeDataFiles();
    if (at != snap.nextAt) {
      std::fprintf(stderr, "the message went to %u, not %u\n", unsigned(at), unsigned(snap.nextAt));
      std::abort();
    }
    std::vector<uint8_t> after = readBytes(fuzz::boardDir() + "/msgs/MSG.DAT");
    const size_t ring = snap.msgDat.size();
    if (after.size() != ring) std::abort();
    const size_t len = (end + ring - at) % ring;
    for (size_t k = 0; k < ring; ++k) {
      bool inNew = (k + ring - at) % ring < len;
      if (!inNew && after[k] != snap.msgDat[k]) {
        std::fprintf(stderr, "byte %zu of MSG.DAT changed outside the new message\n", k);
        std::abort();
      }
    }
  } catch (const fuzz::FatalExit& e) {
    fuzz::unexpectedExit(e);
  }
  return 0;
}
