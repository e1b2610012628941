// How fast the console grid takes the call's output: plain text that
// scrolls, and an ANSI picture of colour changes and cursor moves.
#include <benchmark/benchmark.h>

#include <string>

#include "terminal/screen.h"

namespace {

void feed(terminal::ScreenGrid& g, const terminal::GridSettings& s, const std::string& text) {
  for (char c : text) g.putChar(uint8_t(c), s);
}

void BM_PlainTextScrolling(benchmark::State& state) {
  terminal::ScreenGrid g(25, 0x07);
  terminal::GridSettings s;
  std::string line = std::string(72, 'w') + "\r\n";
  for (auto _ : state) feed(g, s, line);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(line.size()));
}
BENCHMARK(BM_PlainTextScrolling);

void BM_AnsiPicture(benchmark::State& state) {
  terminal::ScreenGrid g(25, 0x07);
  terminal::GridSettings s;
  std::string picture;
  for (int i = 0; i < 20; ++i)
    picture += "\x1b[" + std::to_string(i + 1) + ";5H\x1b[1;3" + std::to_string(i % 8) +
               ";4" + std::to_string((i + 3) % 8) + "m\xdb\xdb\xb1\xb1\xb0\xb0 art \x1b[0m\x1b[K";
  for (auto _ : state) feed(g, s, picture);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(picture.size()));
}
BENCHMARK(BM_AnsiPicture);

}  // namespace
