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

// The same fill on each path the processor has, to compare them.
static void BM_Fill1MPath(benchmark::State& state) {
    const auto path = static_cast<qv::FillPath>(state.range(0));
    if (!qv::fillpathsupported(path)) {
        state.SkipWithError("the processor lacks this path");
        return;
    }
    std::vector<std::uint8_t> buffer(1000000);
    for (auto _ : state) {
        qv::randomfill255(buffer.data(), buffer.size(), path);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 1000000);
}
BENCHMARK(BM_Fill1MPath)
    ->ArgName("path")  // 0 portable, 1 AVX2, 2 AVX-512
    ->Arg(static_cast<int>(qv::FillPath::portable))
    ->Arg(static_cast<int>(qv::FillPath::avx2))
    ->Arg(static_cast<int>(qv::FillPath::avx512))
    ->Unit(benchmark::kMicrosecond);

static void BM_Draws1M(benchmark::State& state) {
    std::vector<std::uint8_t> buffer(1000000);
    for (auto _ : state) {
        for (auto& byte : buffer) byte = static_cast<std::uint8_t>(qv::randomdraw(255));
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(BM_Draws1M)->Unit(benchmark::kMicrosecond);
