#include "engine/random.h"

#include <algorithm>

namespace qv {

namespace {

std::uint64_t state = randomstart;

// A well-mixing bijection of 32-bit words (three xor-shift-multiply rounds), for one word or
// for a vector of them lane by lane.
template <class Word>
__attribute__((always_inline)) constexpr Word mix32(Word x) {
    x ^= x >> 17;
    x *= 0xed5ad4bbU;
    x ^= x >> 11;
    x *= 0xac4c1b51U;
    x ^= x >> 15;
    x *= 0x31848babU;
    x ^= x >> 14;
    return x;
}

constexpr std::uint32_t keyof(std::uint32_t high) { return mix32(high ^ 0x9e3779b9U); }
static_assert(mix32(0U) == 0U);  // so the output 0 comes where the low word equals the key

// The 32-bit output of the step that brings the counter to `counter`.
constexpr std::uint32_t output(std::uint64_t counter) {
    return mix32(static_cast<std::uint32_t>(counter) ^ keyof(static_cast<std::uint32_t>(counter >> 32)));
}

std::uint32_t next32() { return output(++state); }

// One lane block of the fill: 16 counters at a time, computed as vectors.
using u32x8 = std::uint32_t __attribute__((vector_size(32)));
using u8x32 = std::uint8_t __attribute__((vector_size(32)));

// floor(x * 255 / 2^32), the Lemire mapping for n = 255, in 32-bit lanes:
// x * 255 = (x << 8) - x, whose high word is x >> 24, less one when the low word borrows.
__attribute__((always_inline)) inline u32x8 scale255(u32x8 x) {
    const u32x8 high = x >> 24;
    const u32x8 low = x << 8;
    return high + static_cast<u32x8>(low < x);  // a true lane compares as all ones, i.e. -1
}

// Fills out[0..count) from the draws whose low counter words are low0 + 1, low0 + 2, ...
// (none of them wrapping), all under one key. Returns true when some draw produced x == 0,
// the one value that the uniform mapping for 255 must reject.
__attribute__((always_inline)) inline bool filllanes(std::uint8_t* out, std::size_t count,
                                                     std::uint32_t low0, std::uint32_t key) {
    constexpr u32x8 lane{1, 2, 3, 4, 5, 6, 7, 8};
    u32x8 zero{};
    std::size_t j = 0;
    for (; j + 16 <= count; j += 16) {
        const u32x8 c0 = lane + static_cast<std::uint32_t>(low0 + j);
        const u32x8 c1 = c0 + 8U;
        const u32x8 x0 = mix32(c0 ^ key);
        const u32x8 x1 = mix32(c1 ^ key);
        zero |= static_cast<u32x8>(x0 == 0U) | static_cast<u32x8>(x1 == 0U);
        // Every lane holds a value below 255: gather the low byte of each of the 16 lanes.
        constexpr u8x32 lowbytes{0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60,
                                 0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60};
        const u8x32 bytes = __builtin_shuffle(reinterpret_cast<u8x32>(scale255(x0)),
                                              reinterpret_cast<u8x32>(scale255(x1)), lowbytes);
        __builtin_memcpy(out + j, &bytes, 16);
    }
    bool rejected = false;
    for (std::size_t k = 0; k < 8; ++k) rejected |= zero[k] != 0;
    for (; j < count; ++j) {
        const std::uint32_t x = mix32((low0 + static_cast<std::uint32_t>(j) + 1U) ^ key);
        rejected |= x == 0;
        out[j] = static_cast<std::uint8_t>((static_cast<std::uint64_t>(x) * 255U) >> 32);
    }
    return rejected;
}

__attribute__((target("avx2"))) bool filllanes_avx2(std::uint8_t* out, std::size_t count,
                                                     std::uint32_t low0, std::uint32_t key) {
    return filllanes(out, count, low0, key);
}

bool filllanes_plain(std::uint8_t* out, std::size_t count, std::uint32_t low0, std::uint32_t key) {
    return filllanes(out, count, low0, key);
}

bool (*const fillsegment)(std::uint8_t*, std::size_t, std::uint32_t, std::uint32_t) =
    __builtin_cpu_supports("avx2") ? filllanes_avx2 : filllanes_plain;

}  // namespace

std::uint32_t randomdraw(std::uint32_t n) {
    // Lemire's multiply-and-shift with rejection: exactly uniform for every n.
    std::uint64_t m = static_cast<std::uint64_t>(next32()) * n;
    auto low = static_cast<std::uint32_t>(m);
    if (low < n) {
        const std::uint32_t threshold = (0U - n) % n;
        while (low < threshold) {
            m = static_cast<std::uint64_t>(next32()) * n;
            low = static_cast<std::uint32_t>(m);
        }
    }
    return static_cast<std::uint32_t>(m >> 32);
}

void randomfill255(std::uint8_t* out, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        // One segment: draws whose counters share their high word.
        const auto low0 = static_cast<std::uint32_t>(state);
        const std::uint64_t untilwrap = 0xffffffffULL - low0;  // draws before the low word wraps
        const std::size_t n = untilwrap == 0 ? 1
            : static_cast<std::size_t>(std::min<std::uint64_t>(count - done, untilwrap));
        if (untilwrap == 0) {
            out[done] = static_cast<std::uint8_t>(randomdraw(255));
            ++done;
            continue;
        }
        const std::uint32_t key = keyof(static_cast<std::uint32_t>(state >> 32));
        if (!fillsegment(out + done, n, low0, key)) {
            state += n;
            done += n;
            continue;
        }
        // A rejected draw shifts every later one by a step: redo the segment draw by draw.
        for (std::size_t k = 0; k < n; ++k) out[done + k] = static_cast<std::uint8_t>(randomdraw(255));
        done += n;
    }
}

std::uint64_t randomstate() { return state; }

std::uint64_t rejectedcounter(std::uint32_t high) {
    return (static_cast<std::uint64_t>(high) << 32) | keyof(high);
}

void setrandomstate(std::uint64_t value) { state = value; }

}  // namespace qv
