// The telnet layer's receive parser and negotiation over any byte stream,
// split into reads at the points the first bytes choose, then the output
// escaping of the same bytes; the answers must never grow without bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/telnet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  platform::Telnet t;
  std::string toNet, all, reply;
  t.start(toNet);
  // The first byte is the read size: the parser must keep its state across
  // reads of any length.
  size_t chunk = size_t(data[0] % 17) + 1;
  for (size_t i = 1; i < size; i += chunk) {
    size_t n = size - i < chunk ? size - i : chunk;
    std::string d;
    t.receive(data + i, n, d, reply);
    all += d;
  }
  // Every input byte gives at most one data byte, and every option command
  // at most one answer of three bytes, besides the two questions a client
  // that agrees to tell its terminal type and locale is asked once each.
  constexpr size_t kQuestions = 128;
  if (all.size() > size || reply.size() > 3 * size + kQuestions) std::abort();
  if (t.lastSubneg().size() > platform::tn::kMaxSubneg) std::abort();

  std::string out;
  t.send(data, size, out);
  t.endOutput(out);
  if (out.size() > 2 * size) std::abort();
  return 0;
}
