// roomreq.tmp as the answering side of an exchange receives it: the names
// of the rooms the caller wants, each looked up among the rooms in use.
// What is read must give back the same names when written again.
#include <cstdlib>
#include <string>
#include <vector>

#include "base/text.h"
#include "network/net_call.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::enterScratch();
  const std::string path = fuzz::inScratch("roomreq.tmp");
  fuzz::writeFile(path, data, size);
  std::vector<std::string> names;
  if (!network::readRoomRequest(path, names)) std::abort();
  for (const std::string& n : names) {
    if (n.empty() || n.size() > 30 || n.find('\0') != std::string::npos) std::abort();
    (void)core::sameName(n, "Remote Shared");
  }
  if (network::parseRoomRequest(network::roomRequestImage(names)) != names) std::abort();
  return 0;
}
