// What the drain check costs modemPutChar: at 300 baud the transmit ring is
// looked at before every character, at 9600 before every fortieth.
#include <benchmark/benchmark.h>

#include "terminal/line.h"
#include "terminal/modem.h"
#include "terminal/modem_out.h"
#include "terminal/output.h"

namespace {

// A port whose ring always has room; each look at it costs a virtual call,
// as it does on the real line.
class OpenLine : public terminal::Line {
 public:
  uint64_t looks = 0;
  void putByte(uint8_t) override {}
  bool txHasRoom() override {
    ++looks;
    return true;
  }
};

void BM_ModemPutChar(benchmark::State& state) {
  OpenLine line;
  terminal::installLine(&line);
  terminal::output::state().modemOutOn = true;
  terminal::setBaud(int(state.range(0)));
  for (auto _ : state) terminal::modemPutChar('x');
  state.counters["looks/char"] =
      double(line.looks) / double(state.iterations() ? state.iterations() : 1);
  state.SetItemsProcessed(int64_t(state.iterations()));
  terminal::installLine(nullptr);
  terminal::output::resetState();
}
BENCHMARK(BM_ModemPutChar)->Arg(0)->Arg(2)->Arg(4)->Arg(6);

}  // namespace
