#include "engine/random.h"

#include <algorithm>
#include <bit>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace qv {

namespace {

std::uint64_t state = randomstart;

// A well-mixing bijection of 32-bit words (three xor-shift-multiply rounds). It is split after
// the first multiplication because the lane fill computes that first part differently.
constexpr std::uint32_t firstfactor = 0xed5ad4bbU;
constexpr std::uint32_t secondfactor = 0xac4c1b51U;
constexpr std::uint32_t thirdfactor = 0x31848babU;

template <class Word>
__attribute__((always_inline)) constexpr Word mixrest(Word x) {
    x ^= x >> 11;
    x *= secondfactor;
    x ^= x >> 15;
    x *= thirdfactor;
    x ^= x >> 14;
    return x;
}

constexpr std::uint32_t mix32(std::uint32_t x) { return mixrest((x ^ (x >> 17)) * firstfactor); }

// The inverse of the mix, for countergiving: each step undone in reverse order.
constexpr std::uint32_t unshift(std::uint32_t y, int shift) {
    std::uint32_t x = y;  // x = y ^ (x >> shift) gains `shift` correct top bits a round
    for (int bits = shift; bits < 32; bits += shift) x = y ^ (x >> shift);
    return x;
}

constexpr std::uint32_t inverse(std::uint32_t odd) {
    std::uint32_t v = odd;  // Newton's step doubles the correct low bits: 3, 6, 12, 24, 48
    for (int k = 0; k < 4; ++k) v *= 2U - odd * v;
    return v;
}

constexpr std::uint32_t unmix32(std::uint32_t x) {
    x = unshift(x, 14) * inverse(thirdfactor);
    x = unshift(x, 15) * inverse(secondfactor);
    x = unshift(x, 11) * inverse(firstfactor);
    return unshift(x, 17);
}
static_assert(unmix32(mix32(0x51756F72U)) == 0x51756F72U && unmix32(mix32(0xFFFFFFFFU)) == 0xFFFFFFFFU);

constexpr std::uint32_t keyof(std::uint32_t high) { return mix32(high ^ 0x9e3779b9U); }
static_assert(mix32(0U) == 0U);  // so the output 0 comes where the low word equals the key

// The 32-bit output of the step that brings the counter to `counter`.
constexpr std::uint32_t output(std::uint64_t counter) {
    return mix32(static_cast<std::uint32_t>(counter) ^ keyof(static_cast<std::uint32_t>(counter >> 32)));
}

// Lemire's multiply-and-shift with rejection, drawing from `counter`: exactly uniform for every n.
std::uint32_t drawfrom(std::uint64_t& counter, std::uint32_t n) {
    std::uint64_t m = static_cast<std::uint64_t>(output(++counter)) * n;
    auto low = static_cast<std::uint32_t>(m);
    if (low < n) {
        const std::uint32_t threshold = (0U - n) % n;
        while (low < threshold) {
            m = static_cast<std::uint64_t>(output(++counter)) * n;
            low = static_cast<std::uint32_t>(m);
        }
    }
    return static_cast<std::uint32_t>(m >> 32);
}

// The draw of 255 for an output other than 0: floor(x * 255 / 2^32), Lemire's mapping.
constexpr std::uint8_t byteof(std::uint32_t x) {
    return static_cast<std::uint8_t>((static_cast<std::uint64_t>(x) * 255U) >> 32);
}

// The lane fill. Its arguments describe a run of draws that the caller has checked: the low
// counter words first, first + 1, ... first + count - 1 under one key, none wrapping and none
// the rejected one (low word == key), so that every draw is one step and independent.

// Draw by draw, for the few draws before the first block and after the last.
void fillsingly(std::uint8_t* out, std::size_t count, std::uint32_t first, std::uint32_t key) {
    for (std::size_t j = 0; j < count; ++j) out[j] = byteof(mix32((first + static_cast<std::uint32_t>(j)) ^ key));
}

using u32x4 = std::uint32_t __attribute__((vector_size(16)));
using u32x8 = std::uint32_t __attribute__((vector_size(32)));
using u32x16 = std::uint32_t __attribute__((vector_size(64)));

// The same byte in vector lanes, left in the top byte of each lane: floor(x * 255 / 2^32)
// = floor(floor(x * 255 / 256) / 2^24), and for x >= 1, floor(x * 255 / 256) = x - ceil(x / 256)
// = w - (w >> 8) with w = x - 1. The rejected x = 0 never reaches the lanes.
template <class Words>
__attribute__((always_inline)) inline Words topbyte(Words x) {
    const Words w = x - 1U;
    return w - (w >> 8);
}

// Stores a block: the mixed outputs of vectors 0 to 3, each lane's byte put into byte k of its
// 32-bit lane for vector k, which lays the block out in counter order.
template <class Words>
__attribute__((always_inline)) inline void storeblock(std::uint8_t* out, Words x0, Words x1, Words x2, Words x3) {
    static_assert(std::endian::native == std::endian::little, "draw 4i + k goes to byte k of lane i");
    const Words bytes = (topbyte(x0) >> 24) | ((topbyte(x1) >> 16) & 0xff00U) |
                        ((topbyte(x2) >> 8) & 0xff0000U) | (topbyte(x3) & 0xff000000U);
    __builtin_memcpy(out, &bytes, sizeof bytes);
}

#if defined(__x86_64__) || defined(__i386__)
#define QV_FILL_X86 1

// With 512-bit vectors the shifts and the multiplications compete for the two ports that take
// 512-bit work, while the shuffle port has little to do; so on that path the whole-byte moves
// are byte shuffles within each 32-bit lane (AVX512BW): w >> 8, and each vector's top byte
// moved to its place. Same bytes as the shifts.

// A shuffle that gives bytes 0 to 3 of every 32-bit lane the bytes of the same lane that
// `from` names (its low byte for byte 0; 0x80 gives a zero). vpshufb indexes a 16-byte group,
// so each lane adds its place in the group.
__attribute__((target("avx512f,avx512bw"), always_inline)) inline __m512i withinlanes(std::uint32_t from) {
    const __m512i place = _mm512_set_epi32(0x0c0c0c0c, 0x08080808, 0x04040404, 0, 0x0c0c0c0c, 0x08080808,
                                           0x04040404, 0, 0x0c0c0c0c, 0x08080808, 0x04040404, 0,
                                           0x0c0c0c0c, 0x08080808, 0x04040404, 0);
    return _mm512_or_si512(_mm512_set1_epi32(static_cast<int>(from)), place);
}

__attribute__((target("avx512f,avx512bw"), always_inline)) inline __m512i topbytes(u32x16 x) {
    const auto w = reinterpret_cast<__m512i>(x - 1U);
    return _mm512_sub_epi32(w, _mm512_shuffle_epi8(w, withinlanes(0x80030201U)));  // w - (w >> 8)
}

// Not always_inline: the generic block loop that calls it is built for no particular processor;
// the AVX-512 path flattens it all into itself.
__attribute__((target("avx512f,avx512bw"))) inline void storeblock(std::uint8_t* out, u32x16 x0, u32x16 x1,
                                                                    u32x16 x2, u32x16 x3) {
    static_assert(std::endian::native == std::endian::little, "draw 4i + k goes to byte k of lane i");
    const __m512i firstthree = _mm512_ternarylogic_epi32(  // a | b | c
        _mm512_shuffle_epi8(topbytes(x0), withinlanes(0x80808003U)),
        _mm512_shuffle_epi8(topbytes(x1), withinlanes(0x80800380U)),
        _mm512_shuffle_epi8(topbytes(x2), withinlanes(0x80038080U)), 0xfe);
    const __m512i bytes = _mm512_ternarylogic_epi32(  // a | (b & c)
        firstthree, topbytes(x3), _mm512_set1_epi32(static_cast<int>(0xff000000U)), 0xf8);
    _mm512_storeu_si512(out, bytes);
}
#endif

// Blocks of 4 * Lanes draws, the block's first counter C a multiple of the block. Lane i of
// vector k holds the draw of C + 4i + k, so that putting vector k's byte into byte k of each
// 32-bit lane lays the block out in counter order.
//
// The first round (x ^= x >> 17, then times firstfactor) costs no vector work: for a counter
// C + m of the block, x = C ^ key ^ m, and x >> 17 is one value s for 2^17 counters in a row.
// With K = key ^ s, x ^ s = (C ^ K, low bits cleared) + (K's low bits ^ m), so the product is a
// scalar per block plus a vector of products that holds for the whole run of 2^17.
template <class Words>
__attribute__((always_inline)) inline void fillblocks(std::uint8_t* out, std::size_t count,
                                                      std::uint32_t first, std::uint32_t key) {
    constexpr std::uint32_t lanes = sizeof(Words) / sizeof(std::uint32_t);
    constexpr std::uint32_t block = 4 * lanes;
    constexpr std::uint32_t run = 1U << 17;
    Words quad{};  // 0, 4, 8, ...: the offset of each lane's first draw
    for (std::uint32_t i = 0; i < lanes; ++i) quad[i] = 4 * i;

    std::size_t j = 0;
    while (j < count) {
        const std::uint32_t c = first + static_cast<std::uint32_t>(j);
        const std::uint32_t k = key ^ ((c ^ key) >> 17);
        const std::uint32_t high = k & ~(block - 1);
        const Words low = quad ^ (k & (block - 1));
        const Words part0 = low * firstfactor;
        const Words part1 = (low ^ 1U) * firstfactor;
        const Words part2 = (low ^ 2U) * firstfactor;
        const Words part3 = (low ^ 3U) * firstfactor;
        const std::size_t end = std::min<std::size_t>(count, j + (run - (c & (run - 1))));
        for (; j < end; j += block) {
            const std::uint32_t blockpart = ((first + static_cast<std::uint32_t>(j)) ^ high) * firstfactor;
            storeblock(out + j, mixrest(part0 + blockpart), mixrest(part1 + blockpart),
                       mixrest(part2 + blockpart), mixrest(part3 + blockpart));
        }
    }
}

// Single draws up to the first block boundary, whole blocks, single draws after.
template <class Words>
__attribute__((always_inline)) inline void filllanes(std::uint8_t* out, std::size_t count,
                                                     std::uint32_t first, std::uint32_t key) {
    constexpr std::uint32_t block = sizeof(Words);  // 4 * lanes draws
    const std::size_t head = std::min<std::size_t>(count, (0U - first) & (block - 1));
    fillsingly(out, head, first, key);
    const std::size_t body = (count - head) & ~std::size_t{block - 1};
    const std::uint32_t bodyfirst = first + static_cast<std::uint32_t>(head);
    fillblocks<Words>(out + head, body, bodyfirst, key);
    fillsingly(out + head + body, count - head - body, bodyfirst + static_cast<std::uint32_t>(body), key);
}

using LaneFill = void (*)(std::uint8_t*, std::size_t, std::uint32_t, std::uint32_t);

// Portable: 128-bit vectors, which the compiler maps onto whatever the build's baseline has
// (SSE2 on x86-64, plain registers on a bare i686, NEON elsewhere). For processors without AVX2.
void fillportable(std::uint8_t* out, std::size_t count, std::uint32_t first, std::uint32_t key) {
    filllanes<u32x4>(out, count, first, key);
}

#ifdef QV_FILL_X86
// AVX2: 8 lanes a vector, with a one-instruction 32-bit multiply; most x86 processors since 2013.
__attribute__((target("avx2"))) void fillavx2(std::uint8_t* out, std::size_t count, std::uint32_t first,
                                              std::uint32_t key) {
    filllanes<u32x8>(out, count, first, key);
}

// AVX-512: 16 lanes a vector, and storeblock's byte moves on the shuffle port (AVX512BW);
// 1.3 to 1.6 times the AVX2 rate on a processor that has both.
__attribute__((target("avx512f,avx512bw"), flatten)) void fillavx512(std::uint8_t* out, std::size_t count,
                                                                      std::uint32_t first, std::uint32_t key) {
    filllanes<u32x16>(out, count, first, key);
}
#endif

bool supported(FillPath path) {
#ifdef QV_FILL_X86
    __builtin_cpu_init();  // we may run before the compiler's own start-up detection
    switch (path) {
        case FillPath::portable: return true;
        case FillPath::avx2: return __builtin_cpu_supports("avx2");
        case FillPath::avx512: return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    }
    return false;
#else
    return path == FillPath::portable;
#endif
}

FillPath widest() {
    for (const FillPath path : {FillPath::avx512, FillPath::avx2}) {
        if (supported(path)) return path;
    }
    return FillPath::portable;
}

LaneFill lanefill(FillPath path) {
#ifdef QV_FILL_X86
    if (supported(path)) {
        if (path == FillPath::avx512) return fillavx512;
        if (path == FillPath::avx2) return fillavx2;
    }
#else
    (void)path;
#endif
    return fillportable;
}

// Makes `count` draws of 255 from `counter` into out, or, with no fill, only moves `counter` past
// them: a run of one-step draws is skipped whole, and only the rejected steps are drawn.
void fillwith(LaneFill fill, std::uint8_t* out, std::size_t count, std::uint64_t& counter) {
    std::size_t done = 0;
    while (done < count) {
        const std::uint64_t next = counter + 1;  // the counter of the next draw
        const auto first = static_cast<std::uint32_t>(next);
        const std::uint32_t key = keyof(static_cast<std::uint32_t>(next >> 32));
        if (first == key) {
            // The rejected step: this draw takes it and the step after, as a single draw does.
            const auto byte = static_cast<std::uint8_t>(drawfrom(counter, 255));
            if (fill != nullptr) out[done] = byte;
            ++done;
            continue;
        }
        // The run ends with the high word or just before the rejected step, if either comes first.
        std::uint64_t run = std::min<std::uint64_t>(count - done, 0x100000000ULL - first);
        if (key > first) run = std::min<std::uint64_t>(run, key - first);
        if (fill != nullptr) fill(out + done, static_cast<std::size_t>(run), first, key);
        counter += run;
        done += static_cast<std::size_t>(run);
    }
}

}  // namespace

std::uint32_t randomdraw(std::uint32_t n) { return drawfrom(state, n); }

bool fillpathsupported(FillPath path) { return supported(path); }

FillPath bestfillpath() {
    static const FillPath best = widest();
    return best;
}

void randomfill255(std::uint8_t* out, std::size_t count) { randomfill255from(out, count, state); }

void randomfill255from(std::uint8_t* out, std::size_t count, std::uint64_t& counter) {
    static const LaneFill fill = lanefill(bestfillpath());
    fillwith(fill, out, count, counter);
}

std::uint64_t randomreserve255(std::size_t count) {
    const std::uint64_t from = state;
    fillwith(nullptr, nullptr, count, state);
    return from;
}

void randomfill255(std::uint8_t* out, std::size_t count, FillPath path) {
    fillwith(lanefill(path), out, count, state);
}

std::uint64_t randomstate() { return state; }

std::uint64_t rejectedcounter(std::uint32_t high) {
    return (static_cast<std::uint64_t>(high) << 32) | keyof(high);
}

std::uint64_t countergiving(std::uint32_t high, std::uint32_t output) {
    return (static_cast<std::uint64_t>(high) << 32) | (unmix32(output) ^ keyof(high));
}

void setrandomstate(std::uint64_t value) { state = value; }

}  // namespace qv
