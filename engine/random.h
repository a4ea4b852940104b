// The process's one pseudo-random generator: the overwrite bytes and the random names.
// Its state is a 64-bit counter that starts at the same value in every process and is never
// seeded; a draw advances it by one and mixes the new value with a 32-bit bijective hash
// (keyed by the counter's high half). Because each draw depends on its counter alone, a fill
// of many draws runs in independent lanes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv {

inline constexpr std::uint64_t randomstart = 0x51756F7276616E65ULL;

// A uniform integer from 0 to n - 1 (n > 0).
std::uint32_t randomdraw(std::uint32_t n);

// Stores randomdraw(255) into out[0], out[1], ... out[count - 1], in that order, with the same
// results and the same final state as that many single draws, only faster.
void randomfill255(std::uint8_t* out, std::size_t count);

// The counter under the high word `high` whose step gives the 32-bit output 0, the one output
// that a draw of 255 rejects (and so the one place where a draw takes two steps).
std::uint64_t rejectedcounter(std::uint32_t high);

// The generator's state, for tests and benchmarks that stand in for a fresh process.
std::uint64_t randomstate();
void setrandomstate(std::uint64_t state);

}  // namespace qv
