// A door's output relayed to the caller: a child program on the pty writes
// the input's bytes (it is cat of a file holding them), and the relay hands
// them to a line that takes them in pieces of the sizes the input gives
// (0: the line is busy), with the caller typing meanwhile and perhaps
// hanging up. The input is a flag byte, the pieces' sizes, a line "%%%"
// and the child's output. The flag byte's low seven bits, when not 0, put
// the caller's hang-up after that many pieces; its top bit has him type.
// The caller gets the bytes in order and nothing else; unless he hung up,
// or the line was busy so long that the relay's drain time after the
// child's end ran out, he gets every one. Either way the relay ends.
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

class Caller : public platform::RelayLink {
 public:
  std::string pieces;   // how much the line takes at each call
  size_t turn = 0;
  int hangUpAfter = 0;  // pieces until the caller hangs up; 0: never
  bool types = false;
  std::string got;
  bool lost = false;
  int busy = 0;         // calls the line took nothing at

  size_t fromCaller(uint8_t* buf, size_t n) override {
    if (!types || n == 0) return 0;
    buf[0] = 'x';
    return 1;
  }
  size_t toCaller(const uint8_t* buf, size_t n) override {
    size_t take = n;
    if (!pieces.empty()) take = std::min(n, size_t(uint8_t(pieces[turn++ % pieces.size()])));
    if (take == 0) ++busy;
    got.append(reinterpret_cast<const char*>(buf), take);
    if (hangUpAfter > 0 && int(turn) >= hangUpAfter) lost = true;
    return take;
  }
  bool carrier() override { return !lost; }
  int pollFd() override { return -1; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzz::enterScratch();
  Caller caller;
  caller.hangUpAfter = data[0] & 0x7F;
  caller.types = data[0] & 0x80;
  caller.pieces = fuzz::part(data + 1, size - 1, 0);
  const std::string output = fuzz::part(data + 1, size - 1, 1);
  const std::string path = fuzz::inScratch("door.out");
  fuzz::writeFile(path, output);
  platform::ChildTiming timing;
  timing.hangupGraceMs = 100;
  timing.stopGraceMs = 100;
  timing.drainMs = 250;
  platform::ChildResult r = platform::runOnPty({"/bin/cat", path}, caller, "", timing);
  if (!r.started) return 0;   // no pty or process to be had: nothing relayed
  if (caller.got.size() > output.size() || output.compare(0, caller.got.size(), caller.got) != 0) {
    std::fprintf(stderr, "the caller got %zu bytes that are not the door's output\n", caller.got.size());
    std::abort();
  }
  // Each busy answer holds the relay about 10 ms; well under the drain time
  // in all, nothing may be cut.
  if (!r.carrierLost && caller.busy * 10 < timing.drainMs / 4 && caller.got != output) {
    std::fprintf(stderr, "the caller got %zu of the door's %zu bytes\n", caller.got.size(), output.size());
    std::abort();
  }
  return 0;
}
