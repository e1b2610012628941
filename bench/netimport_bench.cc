// Incorporating a room file of 10,000 messages from a node into a board
// whose message table is full (most of it received from the same node), at
// NMESSAGES 4000, 16384 and 32767, beside the floor of that work: a plain
// write() of the very bytes the import stored, one write() per message
// (the board makes each message durable as it stores it), into an ordinary
// file. The import should cost a small multiple of the floor, and the same
// at every table size; the board's own append of the same messages is timed
// too, to tell the cost of reading the network form and of the duplicate
// test from the cost of storing.
//
// MSG.DAT is 8 MB at every size: it holds more messages than the largest
// table, so every table stays full, and it has wrapped before the first
// round, so every store also pays for the starts it overwrites.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/system.h"
#include "messages/msg_file.h"
#include "network/net_message.h"
#include "messages/nodes.h"
#include "rooms/room_tab.h"

using namespace messages;

namespace {

constexpr int kBatch = 10000;
constexpr int32_t kNow = 700000000;
constexpr int kRoom = 4;
constexpr int kMessageK = 8192;

void fillMessage(MessageRecord& m, int32_t source) {
  clearMessage(m);
  m.room = kRoom;
  m.author = "User " + std::to_string(source % 400);
  m.date = std::to_string(kNow - source % 1000);
  m.origin = "Far Node";
  m.originRegion = "Far";
  m.path = "Far Node";
  m.roomName = "Shared";
  m.sourceId = std::to_string(source);
  m.number = m.sourceId;
  m.text = "A message of a shared room, of an ordinary length for one. " + std::to_string(source);
}

// One board at a time, made anew when a benchmark asks for another size.
struct Board {
  std::string dir;
  int slots = 0;
  int32_t nextSource = 1;   // source ids not yet used on the node
};

// The bytes each import stored, per table size, for the plain write.
std::map<int, std::vector<std::string>>& storedBytes() {
  static std::map<int, std::vector<std::string>> m;
  return m;
}

std::string scratchDir() {
  static std::string dir = [] {
    core::setConsoleSink([](std::string_view) {});
    char tmpl[] = "/tmp/qvel_netbenchXXXXXX";
    std::string d = mkdtemp(tmpl);
    std::filesystem::create_directories(d + "/temp");
    return d;
  }();
  return dir;
}

Board& board(int slots) {
  static Board b;
  if (b.slots == slots) return b;
  resetState();
  b = Board{};
  b.dir = scratchDir();
  b.slots = slots;
  core::ConfigRecord& c = core::cfg();
  c.messageK = kMessageK;
  c.nMessages = int16_t(slots);
  c.maxText = 8000;
  c.nodeName = "Hub";
  c.homePath = b.dir;
  c.tempPath = b.dir + "/temp";
  for (int r = 0; r < core::MAXROOMS; ++r) rooms::roomTab()[size_t(r)].name = "Room " + std::to_string(r);
  network::state().netNode.name = "Far Node";
  network::state().netNode.expire = 30000;
  state().seams.now = [] { return kNow; };
  allocMsgTab();
  createMsgFile(b.dir + "/MSG.DAT");
  zapMsgFil();
  buildMsgTab();
  // A full table, most of it from the node, in a file that has wrapped.
  for (int i = 0; i < slots + 2000 || c.oldestMsg == 1; ++i) {
    fillMessage(state().curMsg, b.nextSource++);
    appendMessage();
    registerMessage();
  }
  return b;
}

std::string writeBatch(Board& b) {
  std::string path = b.dir + "/temp/roomin.0";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  for (int i = 0; i < kBatch; ++i) {
    fillMessage(state().curMsg, b.nextSource++);
    network::writeNetMessage(f);
  }
  std::fclose(f);
  return "roomin.0";
}

// The stored form of messages first .. newest, read back from MSG.DAT
// between the locations the table gives them.
std::vector<std::string> readStored(const Board& b, uint32_t first) {
  state().msgFile.flush();
  std::vector<uint8_t> ring(ringSize());
  int fd = ::open((b.dir + "/MSG.DAT").c_str(), O_RDONLY);
  ssize_t got = fd < 0 ? -1 : ::pread(fd, ring.data(), ring.size(), 0);
  if (fd >= 0) ::close(fd);
  std::vector<std::string> out;
  if (got != ssize_t(ring.size())) return out;
  const core::ConfigRecord& c = core::cfg();
  for (uint32_t n = first; n <= c.newestMsg; ++n) {
    uint32_t from = ringWritePos(state().msgTab[size_t(msgIndex(n))].location, ringSize());
    uint32_t to = n < c.newestMsg ? state().msgTab[size_t(msgIndex(n + 1))].location : c.writeLoc;
    to = ringWritePos(to, ringSize());
    std::string bytes;
    for (uint32_t at = from; at != to; at = (at + 1) % ringSize()) bytes.push_back(char(ring[at]));
    out.push_back(std::move(bytes));
  }
  return out;
}

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// One batch imported; only the import itself is timed when `timed` is given
// (inside the benchmark loop, with the timer paused). Returns its time in
// milliseconds, or -1 when not every message was stored.
double importOnce(Board& b, benchmark::State* timed) {
  uint32_t first = core::cfg().newestMsg + 1;
  std::string file = writeBatch(b);
  if (timed) timed->ResumeTiming();
  Clock::time_point t = Clock::now();
  int stored = network::importFile(kRoom, file, "Shared", "Shared");
  double ms = msSince(t);
  if (timed) timed->PauseTiming();
  if (stored != kBatch) return -1;
  storedBytes()[b.slots] = readStored(b, first);
  return ms;
}

// The floor: each message's bytes with one write() of its own.
void plainWrite(const std::vector<std::string>& batch, benchmark::State& st) {
  const std::string path = scratchDir() + "/plain.dat";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  for (const std::string& m : batch)
    if (::write(fd, m.data(), m.size()) != ssize_t(m.size())) st.SkipWithError("write failed");
  ::close(fd);
}

// Each round also writes the bytes it stored the plain way, untimed by the
// framework but on its own clock, so that the two meet the machine in the
// same state: x_plain is the figure to quote for the import's multiple.
void BM_ImportIntoFullTable(benchmark::State& st) {
  Board& b = board(int(st.range(0)));
  double importMs = 0, plainMs = 0;
  for (auto _ : st) {
    st.PauseTiming();
    double ms = importOnce(b, &st);
    if (ms < 0) {
      st.SkipWithError("not every message was stored");
      break;
    }
    importMs += ms;
    Clock::time_point t = Clock::now();
    plainWrite(storedBytes()[b.slots], st);
    plainMs += msSince(t);
    st.ResumeTiming();
  }
  double n = double(std::max<int64_t>(1, int64_t(st.iterations())));
  st.counters["import_ms"] = importMs / n;
  st.counters["plain_ms"] = plainMs / n;
  st.counters["x_plain"] = plainMs > 0 ? importMs / plainMs : 0;
  st.SetItemsProcessed(int64_t(st.iterations()) * kBatch);
}
BENCHMARK(BM_ImportIntoFullTable)->Arg(4000)->Arg(16384)->Arg(32767)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PlainWriteOfTheStoredBytes(benchmark::State& st) {
  const int slots = int(st.range(0));
  if (storedBytes()[slots].empty() && importOnce(board(slots), nullptr) < 0) {
    st.SkipWithError("not every message was stored");
    return;
  }
  const std::vector<std::string>& batch = storedBytes()[slots];
  if (batch.size() != size_t(kBatch)) {
    st.SkipWithError("no stored batch to write");
    return;
  }
  for (auto _ : st) plainWrite(batch, st);
  st.SetItemsProcessed(int64_t(st.iterations()) * kBatch);
}
BENCHMARK(BM_PlainWriteOfTheStoredBytes)->Arg(4000)->Arg(16384)->Arg(32767)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BoardAppendIntoFullTable(benchmark::State& st) {
  Board& b = board(int(st.range(0)));
  std::vector<MessageRecord> batch(kBatch);
  for (auto _ : st) {
    st.PauseTiming();
    for (MessageRecord& m : batch) fillMessage(m, b.nextSource++);
    st.ResumeTiming();
    for (const MessageRecord& m : batch) {
      state().curMsg = m;
      appendMessage();
      registerMessage();
    }
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * kBatch);
}
BENCHMARK(BM_BoardAppendIntoFullTable)->Arg(4000)->Arg(16384)->Arg(32767)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
