// NODES.VEL and ROUTE.VEL (the two parts of the input): a node's block,
// the walk over its rooms, and the route, alias and default route lookups.
#include <string>

#include "messages/nodes.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::freshCore();
  core::cfg().tempPath = fuzz::scratch();
  network::resetState();
  fuzz::writeFile(fuzz::inScratch(network::kNodesFile), fuzz::part(data, size, 0));
  fuzz::writeFile(fuzz::inScratch(network::kRouteFile), fuzz::part(data, size, 1));
  try {
    for (std::string name : {"Sample Node", "hub", "Node2", ""}) {
      if (network::readNode(name)) {
        std::string local, remote;
        int guard = 0;
        if (network::firstRoom(local, remote))
          while (network::nextRoom(local, remote) && ++guard < 100000) {}
      }
      std::string n = name;
      network::nodeAlias(n);
      n = name;
      network::nodeRoute(n);
    }
  } catch (const fuzz::FatalExit& e) {
    fuzz::unexpectedExit(e);
  }
  network::resetState();
  return 0;
}
