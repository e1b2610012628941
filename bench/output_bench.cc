// Cost of the word writer on a message-sized text: wrapping, the paragraph
// convention, colour codes and one key check per word, into the inert line
// and the console grid.
#include <benchmark/benchmark.h>

#include <string>

#include "terminal/carrier.h"
#include "terminal/output.h"
#include "terminal/screen.h"
#include "users/call_vars.h"

namespace {

std::string messageText() {
  std::string text;
  for (int i = 0; i < 60; ++i)
    text += "The quick brown fox \x01" "cjumps\x01" "0 over the lazy dog\nand runs on.\n ";
  return text;   // about 4.5 KB, half a full message
}

void BM_PutStringMessage(benchmark::State& st) {
  users::callVars().termWidth = 79;
  users::callVars().termAnsi = true;
  users::callVars().termIBM = true;
  terminal::carrier::state().haveCarrier = true;
  std::string text = messageText();
  for (auto _ : st) {
    terminal::output::state().outputState = terminal::OUT_NORMAL;
    benchmark::DoNotOptimize(terminal::putString(text));
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_PutStringMessage);

}  // namespace
