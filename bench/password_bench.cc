// What one login costs: the stored hash is slow on purpose, and a login
// spends one hash per candidate account with the typed initials.
#include <benchmark/benchmark.h>

#include "base/datetime.h"
#include "users/password.h"

static void BM_HashPassword(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(users::hashPassword("correct horse"));
}
BENCHMARK(BM_HashPassword)->Unit(benchmark::kMillisecond);

static void BM_CheckPassword(benchmark::State& state) {
  std::string stored = users::hashPassword("correct horse");
  for (auto _ : state) benchmark::DoNotOptimize(users::passwordMatches(stored, "correct horse"));
}
BENCHMARK(BM_CheckPassword)->Unit(benchmark::kMillisecond);
