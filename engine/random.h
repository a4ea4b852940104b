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
// results and the same final state as that many single draws, only faster. Runs on the widest
// fill path the processor has (bestfillpath).
void randomfill255(std::uint8_t* out, std::size_t count);

// randomfill255 as it would run with the generator at `counter`: the same bytes, with `counter`
// advanced instead of the process's state, which stays as it is. Safe on another thread while
// nothing else touches `counter`; how a fill is made ahead of its use.
void randomfill255from(std::uint8_t* out, std::size_t count, std::uint64_t& counter);

// Takes the next `count` draws of 255 without making them: moves the process's state past them
// as randomfill255 of `count` bytes would, and returns the state they start from, from which
// randomfill255from makes them, in order, whenever and as far as they are needed.
std::uint64_t randomreserve255(std::size_t count);

// The ways a fill can run, from the plainest to the widest. All give the same bytes and state.
enum class FillPath { portable, avx2, avx512 };

// Whether this processor (and this build) can run the path; portable always can.
bool fillpathsupported(FillPath path);

// The widest supported path, chosen on first use and kept for the life of the process.
FillPath bestfillpath();

// randomfill255 on the given path, for tests and benchmarks that compare the paths. A path the
// processor cannot run falls back to the portable one.
void randomfill255(std::uint8_t* out, std::size_t count, FillPath path);

// The counter under the high word `high` whose step gives the 32-bit output 0, the one output
// that a draw of 255 rejects (and so the one place where a draw takes two steps).
std::uint64_t rejectedcounter(std::uint32_t high);

// The counter under the high word `high` whose step gives the 32-bit output `output` (the mix is
// a bijection), for tests that need a chosen output: rejectedcounter(high) is the one for 0.
std::uint64_t countergiving(std::uint32_t high, std::uint32_t output);

// The generator's state, for tests and benchmarks that stand in for a fresh process.
std::uint64_t randomstate();
void setrandomstate(std::uint64_t state);

}  // namespace qv
