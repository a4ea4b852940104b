// The engine's hottest loop: one fill of the 1,000,000-byte overwrite buffer, and the
// draw-by-draw path it must match.
#include "engine/random.h"

#include <benchmark/benchmark.h>

#include <vector>

static void BM_Fill1M(benchmark::State& state) {
    std::vector<std::uint8_t> buffer(1000000);
    for (auto _ : state) {
        qv::randomfill255(buffer.data(), buffer.size());
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 1000000);
}
BENCHMARK(BM_Fill1M)->Unit(benchmark::kMicrosecond);

static void BM_Draws1M(benchmark::State& state) {
    std::vector<std::uint8_t> buffer(1000000);
    for (auto _ : state) {
        for (auto& byte : buffer) byte = static_cast<std::uint8_t>(qv::randomdraw(255));
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(BM_Draws1M)->Unit(benchmark::kMicrosecond);
