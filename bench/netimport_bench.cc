// Incorporating a room file of 10,000 messages from a node into a board
// whose message table is full (NMESSAGES 32767, most of it received from
// the same node), timed beside a plain append of the same 10,000 messages.
// The difference is the cost of reading the network form and of the
// duplicate test, which asks the index beside msgTab instead of walking it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/system.h"
#include "messages/msg_file.h"
#include "network/net_message.h"
#include "network/nodes.h"
#include "rooms/room_tab.h"

using namespace messages;

namespace {

constexpr int kBatch = 10000;
constexpr int32_t kNow = 700000000;
constexpr int kRoom = 4;

struct Board {
  std::string dir;
  int32_t nextSource = 1;   // source ids not yet used on the node
};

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

Board& board() {
  static Board b = [] {
    Board b;
    core::setConsoleSink([](std::string_view) {});
    char tmpl[] = "/tmp/qvel_netbenchXXXXXX";
    b.dir = mkdtemp(tmpl);
    std::filesystem::create_directories(b.dir + "/temp");
    core::ConfigRecord& c = core::cfg();
    c.messageK = 32767;
    c.nMessages = 32767;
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
    // A full table, most of it from the node.
    for (int i = 0; i < 40000; ++i) {
      fillMessage(state().curMsg, b.nextSource++);
      appendMessage();
      registerMessage();
    }
    return b;
  }();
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

void BM_ImportIntoFullTable(benchmark::State& st) {
  Board& b = board();
  for (auto _ : st) {
    st.PauseTiming();
    std::string file = writeBatch(b);
    st.ResumeTiming();
    int stored = network::importFile(kRoom, file, "Shared", "Shared");
    if (stored != kBatch) st.SkipWithError("not every message was stored");
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * kBatch);
}
BENCHMARK(BM_ImportIntoFullTable)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PlainAppendIntoFullTable(benchmark::State& st) {
  Board& b = board();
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
BENCHMARK(BM_PlainAppendIntoFullTable)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
