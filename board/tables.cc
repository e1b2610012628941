// Saving and loading the table files, and allocating the tables.
#include "board/tables.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/crash.h"
#include "base/cron_table.h"
#include "terminal/idle.h"
#include "base/system.h"
#include "board/table_check.h"
#include "base/text.h"
#include "messages/msg_file.h"
#include "messages/msg_tab.h"
#include "rooms/room_tab.h"
#include "users/log_tab.h"

namespace core {

namespace {

// Allocates the large tables and carries the saved ones between memory and disk. Sizes come from
// cfg(), so a configuration record has to be in place before allocTables runs; loadTables decodes
// etc.tab first, checks the other files, allocates, and only then fills. The loaders store by
// index into tables that allocTables has already sized. Names such as log.tab are relative, so the
// changeDir calls are part of the order: etc.tab goes with the start directory and the others with
// homePath. Each loader deletes its file once read, and discardFrom removes those not yet reached.
struct TableInfo {
  long entries;          // fixed count; see tableCount for the sized ones
  size_t entryBytes;
  const char* failure;   // the crash message
};

// The order is the order of allocation.
constexpr TableInfo kTables[TABLE_COUNT] = {
    {30, 62, "Can not allocate external editors"},
    {1, 35072, "Can not allocate memory for halls"},
    {1, 9361, "Can not allocate memory for message buffer 1"},
    {1, 9361, "Can not allocate memory for message buffer 2"},
    {30, 116, "Can not allocate memory for external protocol"},
    {30, 72, "Can not allocate memory for external commands"},
    {MAXROOMS, rooms::roomTabDisk::kSize, ""},
    {0, users::logTabDisk::kSize, "Can not allocate memory for user log"},
    {1, 4864, "Can not allocate memory for user accounting"},
    {0, messages::msgTabDisk::kSize, "Can not allocate memory for message base"},
};

// Indexed by TableId. allocateOwn consults it only for tables it does not build itself, and an
// empty slot counts as success there, so owners must install theirs before allocTables runs.
std::array<TableAllocator, TABLE_COUNT> gAllocators;

// The log and message tables have one slot more than the configured count.
// A negative count (a damaged record) is no size at all.
long tableCount(TableId id) {
  // The sum is made in long, so a damaged count stays a number that allocTables can refuse: -1
  // gives 0 and -5 gives -4. A count of 0 still gives the one extra slot.
  if (id == TABLE_LOG_TAB) return long(cfg().maxLogTab) + 1;
  if (id == TABLE_MSG_TAB) return long(cfg().nMessages) + 1;
  return kTables[id].entries;
}

// Memory failures, including a count too large for a vector, come back as false, so that
// allocTables can end with the table's own message instead of an uncaught exception.
bool allocateOwn(TableId id, size_t entries) {
  try {
    switch (id) {
      case TABLE_LOG_TAB:
        users::logTab().assign(entries, users::LogTabEntry{});
        return true;
      case TABLE_MSG_TAB:
        messages::msgTab().assign(entries, messages::MsgTabEntry{});
        // The count describes the entries just blanked, so it is reset with them; loadMsgTab
        // counts again after filling the table.
        messages::state().moderatedCount = 0;
        return true;
      case TABLE_ROOM_TAB:
        rooms::roomTab().fill(rooms::RoomTabEntry{});
        return true;
      default: {
        const TableAllocator& a = gAllocators[id];
        return !a.allocate || a.allocate(entries, kTables[id].entryBytes);
      }
    }
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

// Table files are created for the owner only: log.tab holds password
// hashes and etc.tab the console password.
std::FILE* createTableFile(const std::string& name) {
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "wb");
  if (f == nullptr) ::close(fd);
  return f;
}

std::string msgTabPath() { return cfg().homePath + "/msg.tab"; }

// A failed load still removes what is left, so that a stale table can never
// be taken up together with a later etc.tab.
bool discardFrom(int step) {
  // The step is the number of the first file to remove, and each later one goes too: step 2
  // removes room.tab and cron.tab. The result is always false so that loadTables can return it
  // directly.
  if (step <= 0) std::remove("log.tab");
  if (step <= 1) std::remove(msgTabPath().c_str());
  if (step <= 2) std::remove("room.tab");
  if (step <= 3) std::remove("cron.tab");
  return false;
}

bool loadLogTab() {
  std::FILE* f = std::fopen("log.tab", "rb");
  if (f == nullptr) return false;
  size_t want = size_t(cfg().maxLogTab);
  std::vector<uint8_t> buf(want * users::logTabDisk::kSize);
  // The division drops a partial entry at the end. The extra slot is not in the file: a maxLogTab
  // of 100 reads up to 100 entries into a table of 101.
  size_t got = std::fread(buf.data(), 1, buf.size(), f) / users::logTabDisk::kSize;
  std::fclose(f);
  std::remove("log.tab");
  // A short file with at least one whole entry is accepted, and the slots after it keep the blank
  // values from allocTables.
  if (got == 0) return false;
  auto& tab = users::logTab();
  for (size_t i = 0; i < got; ++i)
    tab[i] = users::decodeLogTabEntry(buf.data() + i * users::logTabDisk::kSize);
  return true;
}

bool loadMsgTab() {
  std::string path = msgTabPath();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  const size_t total = size_t(cfg().nMessages), es = messages::msgTabDisk::kSize;
  auto& tab = messages::msgTab();
  std::vector<uint8_t> buf(kMsgTabPiece * es);
  bool whole = true;
  // With 7000 messages the pieces are 3000, 3000 and 1000 entries, so the buffer never has to hold
  // the whole table.
  for (size_t at = 0; at < total && whole; at += kMsgTabPiece) {
    size_t n = std::min(kMsgTabPiece, total - at);
    if (std::fread(buf.data(), es, n, f) != n) {
      whole = false;
      break;
    }
    for (size_t i = 0; i < n; ++i) tab[at + i] = messages::decodeMsgTabEntry(buf.data() + i * es);
  }
  std::fclose(f);
  std::remove(path.c_str());
  // Both are derived from the table, so they wait until it is complete; unlike the log and room
  // tables, a short message table fails the load.
  if (whole) {
    messages::rebuildDupIndex();
    messages::recountModerated();
  }
  return whole;
}

bool loadRoomTab() {
  std::FILE* f = std::fopen("room.tab", "rb");
  if (f == nullptr) return false;
  const size_t es = rooms::roomTabDisk::kSize;
  std::vector<uint8_t> buf(size_t(MAXROOMS) * es);
  size_t got = std::fread(buf.data(), 1, buf.size(), f) / es;
  std::fclose(f);
  std::remove("room.tab");
  if (got == 0) return false;
  for (size_t i = 0; i < got; ++i) rooms::roomTab()[i] = rooms::decodeRoomTabEntry(buf.data() + i * es);
  return true;
}

}  // namespace

void setTableAllocator(TableId id, TableAllocator allocator) {
  gAllocators[id] = std::move(allocator);
}

size_t tableEntries(TableId id) {
  long n = tableCount(id);
  return n > 0 ? size_t(n) : 0;
}

// For the log, room and message tables this is the size of an entry on disk, not of the object in
// memory.
size_t tableEntryBytes(TableId id) { return kTables[id].entryBytes; }

void allocTables() {
  for (int i = 0; i < TABLE_COUNT; ++i) {
    TableId id = TableId(i);
    long n = tableCount(id);
    if (n <= 0 || !allocateOwn(id, size_t(n))) systemCrash("init", __LINE__, kTables[id].failure);
  }
}

void freeTables() {
  auto release = [](TableId id) {
    if (gAllocators[id].release) gAllocators[id].release();
  };
  messages::msgTab().clear();
  messages::msgTab().shrink_to_fit();
  release(TABLE_ACCOUNTING);
  users::logTab().clear();
  users::logTab().shrink_to_fit();
  rooms::roomTab().fill(rooms::RoomTabEntry{});
  for (TableId id : {TABLE_COMMANDS, TABLE_PROTOCOLS, TABLE_EDITORS, TABLE_HALLS, TABLE_CUR_MSG,
                     TABLE_MSG_BUF2})
    release(id);
  if (idle::state().memoryCheck && !heapIntact()) consoleText("memory corrupted 1\n");
}

bool stampMatches(const ConfigRecord& c) {
  return c.buildDate == kBuildDate && c.buildTime == kBuildTime;
}

bool loadTables() {
  char cwd[PATH_MAX];
  // Taken before the first changeDir, because saveTables returns here to write etc.tab. It is
  // empty if getcwd fails.
  state().startDir = ::getcwd(cwd, sizeof cwd) != nullptr ? cwd : "";

  std::FILE* f = std::fopen("etc.tab", "rb");
  if (f == nullptr) return false;
  std::vector<uint8_t> image(kConfigRecordSize);
  size_t got = std::fread(image.data(), 1, image.size(), f);
  std::fclose(f);
  std::remove("etc.tab");
  if (got != image.size()) {
    noteRefusedTable(textf("etc.tab refused: %zu of %zu bytes", got, image.size()));
    return false;
  }
  cfg() = decodeConfig(image.data());

  // log.tab, room.tab and the checks below rely on the current directory, so this has to come
  // before them.
  changeDir(cfg().homePath);
  // Tables that disagree with the data files are no shortcut: the start
  // configures from the data files instead of writing where they point.
  // Tables of another build are discarded by the caller unchecked.
  if (stampMatches(cfg())) {
    std::string why = checkSavedTables();
    if (!why.empty()) {
      noteRefusedTable(why);
      return discardFrom(0);
    }
  }
  // Sizes that no configuration can give mean a damaged record: there is
  // nothing sound to allocate, so the start configures instead.
  if (cfg().maxLogTab < 0 || cfg().nMessages < 0) return discardFrom(0);
  allocTables();

  // Each step number names the file after the one that failed, because a loader that opened its
  // file has removed it already.
  if (!loadLogTab()) return discardFrom(1);
  if (!loadMsgTab()) return discardFrom(2);
  if (!loadRoomTab()) return discardFrom(3);
  // CRON.VEL is read first because checkSavedCronTab compares cron.tab with the state it gives;
  // loadCronState follows only once that check has passed or been skipped for another build.
  readCronFile();
  if (std::string why = stampMatches(cfg()) ? checkSavedCronTab() : ""; !why.empty()) {
    noteRefusedTable(why);
    return discardFrom(3);
  }
  loadCronState();
  return true;
}

void saveTables() {
  changeDir(state().startDir);
  std::FILE* f = createTableFile("etc.tab");
  if (f == nullptr) systemCrash("init", __LINE__, "Can't make Etc.tab");
  cfg().buildDate = kBuildDate;
  cfg().buildTime = kBuildTime;
  std::vector<uint8_t> image = encodeConfig(cfg());
  std::fwrite(image.data(), 1, image.size(), f);
  std::fclose(f);

  changeDir(cfg().homePath);
  f = createTableFile("log.tab");
  if (f == nullptr) systemCrash("init", __LINE__, "Can't make Log.tab");
  {
    const size_t n = size_t(cfg().maxLogTab > 0 ? cfg().maxLogTab : 0), es = users::logTabDisk::kSize;
    const auto& tab = users::logTab();
    // Zero-filled, so slots the table in memory lacks are written as zero bytes and the file still
    // has n whole entries.
    std::vector<uint8_t> buf(n * es, 0);
    for (size_t i = 0; i < n && i < tab.size(); ++i) users::encodeLogTabEntry(tab[i], buf.data() + i * es);
    std::fwrite(buf.data(), 1, buf.size(), f);
    std::fclose(f);
  }

  // A msg.tab that cannot be made is left out: the next start finds it
  // missing (or short) and rebuilds the message table from MSG.DAT.
  if ((f = createTableFile(msgTabPath())) != nullptr) {
    const size_t total = size_t(cfg().nMessages > 0 ? cfg().nMessages : 0);
    const size_t es = messages::msgTabDisk::kSize;
    const auto& tab = messages::msgTab();
    std::vector<uint8_t> buf(kMsgTabPiece * es);
    for (size_t at = 0; at < total; at += kMsgTabPiece) {
      size_t n = std::min(kMsgTabPiece, total - at);
      // The buffer is shared by all pieces; without this, slots past the end of the table would
      // repeat entries of the piece before.
      std::fill(buf.begin(), buf.end(), 0);
      for (size_t i = 0; i < n && at + i < tab.size(); ++i)
        messages::encodeMsgTabEntry(tab[at + i], buf.data() + i * es);
      if (std::fwrite(buf.data(), es, n, f) != n) break;
    }
    std::fclose(f);
  }

  f = createTableFile("room.tab");
  if (f == nullptr) systemCrash("init", __LINE__, "Can't make Room.tab");
  {
    const size_t es = rooms::roomTabDisk::kSize;
    std::vector<uint8_t> buf(size_t(MAXROOMS) * es);
    for (size_t i = 0; i < size_t(MAXROOMS); ++i) rooms::encodeRoomTabEntry(rooms::roomTab()[i], buf.data() + i * es);
    std::fwrite(buf.data(), 1, buf.size(), f);
    std::fclose(f);
  }

  saveCronState();
  changeDir(state().startDir);
}

}  // namespace core
