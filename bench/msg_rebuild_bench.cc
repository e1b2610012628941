// The message-table rebuild over a full MSG.DAT (MESSAGEK 32767, NMESSAGES
// 32767, wrapped), timed beside `cat MSG.DAT > /dev/null` on the same file in
// the same run; and the per-room counts over a full table with 64 groups.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "base/system.h"
#include "messages/msg_file.h"
#include "base/name_hash.h"
#include "rooms/room_tab.h"

using namespace messages;

namespace {

// What the one-time setup leaves for the benchmarks: where the file lies, how many ring bytes were
// written, and how many messages were appended, including those later overwritten.
struct Board {
  std::string dir, path;
  uint64_t written = 0;
  size_t messages = 0;
};

// Message sizes as a board sees them: mostly a few hundred bytes, some long.
size_t textSize(std::mt19937& rng) {
  // The median is e^6.2, about 493, and roughly two thirds of the draws fall within a factor of
  // e^0.7, about 2, of it. The cap cuts off the long tail.
  std::lognormal_distribution<double> d(6.2, 0.7);   // median ~500 bytes
  return std::min<size_t>(size_t(d(rng)), 8000);
}

Board& board() {
  // Built on the first call and shared by the benchmarks after that, so filling the ring is paid
  // for once and outside their timed loops.
  static Board b = [] {
    Board b;
    core::setConsoleSink([](std::string_view) {});
    char tmpl[] = "/tmp/qvel_msgbenchXXXXXX";
    // mkdtemp replaces the X's in place, so the template must be a writable array.
    b.dir = mkdtemp(tmpl);
    b.path = b.dir + "/MSG.DAT";
    core::cfg().messageK = 32767;
    core::cfg().nMessages = 32767;
    core::cfg().nodeName = "Hub";
    for (int r = 0; r < core::MAXROOMS; ++r) rooms::roomTab()[size_t(r)].name = "Room " + std::to_string(r);
    allocMsgTab();
    createMsgFile(b.path);
    zapMsgFil();
    buildMsgTab();
    state().seams.loggedIn = [] { return true; };
    state().seams.userName = [] { return std::string("Writer"); };
    std::mt19937 rng(11);
    const uint64_t target = uint64_t(ringSize()) * 13 / 10;   // wrapped once and a third
    std::string words = "the quick brown fox jumps over the lazy dog and then some ";
    while (b.written < target) {
      MessageRecord& m = state().curMsg;
      clearMessage(m);
      m.room = uint8_t(rng() % 60);
      m.author = "User " + std::to_string(rng() % 400);
      // One message in ten is addressed to a user, one in ten to a group and one in ten carries
      // network fields; the other seven are plain.
      int kind = int(rng() % 10);
      if (kind == 0) m.to = "User " + std::to_string(rng() % 400);
      if (kind == 1) m.group = "Group " + std::to_string(rng() % 64);
      if (kind == 2) { m.origin = "Far"; m.path = "Far!Mid"; m.sourceId = std::to_string(rng() % 99999); }
      size_t n = textSize(rng);
      m.text.clear();
      while (m.text.size() < n) m.text += words;
      m.text.resize(n);
      uint32_t before = core::cfg().writeLoc;
      appendMessage();
      registerMessage();
      // Adding the ring size before the modulo keeps the advance right across a wrap: in a ring of
      // 1000, going from 900 to 100 gives 200. A message must be shorter than the ring, since a
      // full lap would count as 0.
      b.written += (core::cfg().writeLoc + ringSize() - before) % ringSize();
      ++b.messages;
    }
    closeMsgFile();
    openMsgFile(b.path);
    return b;
  }();
  return b;
}

void BM_RebuildMsgTab(benchmark::State& s) {
  Board& b = board();
  for (auto _ : s) {
    buildMsgTab();
    benchmark::DoNotOptimize(core::cfg().newestMsg);
  }
  s.counters["messages"] = double(core::cfg().newestMsg - core::cfg().oldestMsg + 1);
  s.counters["indexed"] = double(msgTabCount());
  s.counters["wrapped"] = double(b.written) / double(ringSize());
  // Counts the whole ring per rebuild, as the cat benchmark does, so the two byte rates compare
  // directly.
  s.SetBytesProcessed(int64_t(s.iterations()) * int64_t(ringSize()));
}
BENCHMARK(BM_RebuildMsgTab)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CatMsgDat(benchmark::State& s) {
  Board& b = board();
  std::string cmd = "cat '" + b.path + "' > /dev/null";
  for (auto _ : s) {
    if (std::system(cmd.c_str()) != 0) s.SkipWithError("cat failed");
  }
  s.SetBytesProcessed(int64_t(s.iterations()) * int64_t(ringSize()));
}
// Wall time is needed here because cat runs in a child process, whose CPU time is not charged to
// this one.
BENCHMARK(BM_CatMsgDat)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CountRoomMessages(benchmark::State& s) {
  board();
  buildMsgTab();
  std::vector<uint16_t> groups;
  // Even numbers only, so the user belongs to 32 of the 64 groups.
  for (int g = 0; g < 64; g += 2) groups.push_back(nameHash("Group " + std::to_string(g)));
  state().seams.loggedIn = [] { return true; };
  state().seams.userName = [] { return std::string("User 7"); };
  // Captured by value because the seam stays installed after this function returns.
  state().seams.memberGroupHashes = [groups] { return groups; };
  // Staggers the rooms: room 0 has seen everything, room 3 all but the newest 300 message numbers.
  state().seams.lastSeen = [](int room) { return core::cfg().newestMsg - uint32_t(room) * 100; };
  for (auto _ : s) {
    countRoomMessages();
    benchmark::DoNotOptimize(state().roomMsgCount[0].news);
  }
  s.counters["slots"] = double(msgTabCount());
}
BENCHMARK(BM_CountRoomMessages)->Unit(benchmark::kMicrosecond);

}  // namespace
