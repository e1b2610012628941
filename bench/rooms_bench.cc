// A room listing's work: every room tested for access and knowledge and its
// name formatted, all from roomTab and the hall table in memory, as each
// known-rooms list and goto search does.
#include <benchmark/benchmark.h>

#include "rooms/halls.h"
#include "rooms/room_record.h"

namespace {

void setUpBoard() {
  rooms::resetState();
  halls::resetState();
  halls::state().groups = halls::defaultGroupFile();
  halls::state().halls = halls::defaultHallFile();
  for (int r = 0; r < core::MAXROOMS; ++r) {
    rooms::RoomTabEntry& e = rooms::roomTab()[size_t(r)];
    e.name = "Room " + std::to_string(r);
    e.flags = uint16_t(rooms::roomFlag::kInUse | (r % 3 ? rooms::roomFlag::kPublic : 0) |
                       (r % 5 == 0 ? rooms::roomFlag::kGroupOnly : 0));
    e.gen = uint8_t(r % 128);
    halls::state().halls[halls::ROOT].rooms[size_t(r)] = halls::hallRoom::kInHall;
  }
}

void BM_KnownRoomsListing(benchmark::State& st) {
  setUpBoard();
  std::array<uint8_t, 64> gens{};
  gens[0] = 1;
  for (auto _ : st) {
    size_t shown = 0;
    for (int r = 0; r < core::MAXROOMS; ++r)
      if (rooms::roomAccessible(r, gens, false) && rooms::knowsRoom(r, uint8_t(r % 128)))
        shown += rooms::formatRoomName(r, false).size();
    benchmark::DoNotOptimize(shown);
  }
}
BENCHMARK(BM_KnownRoomsListing);

}  // namespace
