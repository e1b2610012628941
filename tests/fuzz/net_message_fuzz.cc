// A received network file read message by message, as the incorporation
// reads it, with the defaults of a loaded node.
#include <cstdio>

#include "messaging/entry.h"
#include "messages/msg_file.h"
#include "network/net_message.h"
#include "messages/nodes.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::freshCore();
  core::cfg().messageK = 4;
  messages::resetState();
  network::resetState();
  network::netmsg::resetState();
  network::state().netNode.name = "Sample Node";
  network::state().netNode.region = "Test Region";
  std::FILE* f = ::fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (size == 0 || !f) return 0;
  try {
    // Each message read takes at least one byte of the file.
    for (size_t k = 0; k <= size && network::readNetMessage(f); ++k) {
      const messages::MessageRecord& m = messages::state().curMsg;
      if (m.text.size() >= size_t(messages::maxText())) std::abort();
    }
  } catch (const fuzz::FatalExit& e) {
    fuzz::unexpectedExit(e);
  }
  std::fclose(f);
  return 0;
}
