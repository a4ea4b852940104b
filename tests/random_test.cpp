// The generator: the lane fill and the draws taken ahead against single draws, and the
// uniformity of the draws.
#include "engine/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace qv {
namespace {

// A high word whose rejected draw comes soon after its low word starts from 0.
std::uint32_t earlyrejection() {
    std::uint32_t high = 1;
    while (static_cast<std::uint32_t>(rejectedcounter(high)) >= 100000) ++high;
    return high;
}

// Restores the process's generator after a test, so that the suites that follow see the
// sequence they would have seen without this one.
class Generator : public ::testing::Test {
protected:
    void TearDown() override { setrandomstate(saved_); }

private:
    std::uint64_t saved_ = randomstate();
};

TEST_F(Generator, TheFoundCountersAreRejectedDraws) {
    // The cases below rely on it: from one step before, a draw of 255 takes two steps.
    for (const std::uint32_t high : {0x51756F72U, earlyrejection()}) {
        const std::uint64_t counter = rejectedcounter(high);
        setrandomstate(counter - 1);
        randomdraw(255);
        EXPECT_EQ(randomstate(), counter + 1) << "high word " << high;
        // An ordinary draw takes one.
        setrandomstate(counter + 5);
        randomdraw(255);
        EXPECT_EQ(randomstate(), counter + 6);
    }
}

struct Start {
    const char* name;
    std::uint64_t state;
};

const std::uint64_t rejected = rejectedcounter(0x51756F72U);

const Start starts[] = {
    {"Fixed", randomstart},
    {"Zero", 0},
    {"FiveBeforeTheLowWordWraps", 0x0000000AFFFFFFFBULL},
    {"AtTheLastLowWord", 0x0000000AFFFFFFFFULL},
    {"RejectionThirdDraw", rejected - 3},      // inside the first block of sixteen lanes
    {"RejectionSixteenthDraw", rejected - 16},  // the block's last lane
    {"RejectionSeventeenthDraw", rejected - 17},  // past the block, in the single-draw tail
    {"RejectionMidFill", rejected - 500000},
    // The fill crosses into the next high word and meets the rejection there.
    {"RejectionAfterAWrap", (static_cast<std::uint64_t>(earlyrejection() - 1) << 32) | 0xFFFFFFF0U},
};

class FillVersusDraws
    : public Generator,
      public ::testing::WithParamInterface<std::tuple<Start, std::size_t>> {};

TEST_P(FillVersusDraws, SameBytesAndSameFinalState) {
    const auto [start, size] = GetParam();
    setrandomstate(start.state);
    std::vector<std::uint8_t> single(size);
    for (auto& byte : single) {
        const std::uint32_t draw = randomdraw(255);
        ASSERT_LT(draw, 255u);
        byte = static_cast<std::uint8_t>(draw);
    }
    const std::uint64_t after = randomstate();

    setrandomstate(start.state);
    // One byte more than asked for, to see that the fill stops where it should.
    std::vector<std::uint8_t> filled(size + 1, 0xff);
    randomfill255(filled.data(), size);
    EXPECT_EQ(randomstate(), after);
    EXPECT_EQ(filled[size], 0xff);
    filled.pop_back();
    ASSERT_EQ(filled.size(), single.size());
    for (std::size_t k = 0; k < size; ++k) {
        ASSERT_EQ(filled[k], single[k]) << "first difference at byte " << k;
    }

    // Draws taken without being made leave the generator at the same place, and are made later
    // from the state they started at.
    setrandomstate(start.state);
    std::uint64_t counter = randomreserve255(size);
    EXPECT_EQ(randomstate(), after);
    EXPECT_EQ(counter, start.state);
    std::vector<std::uint8_t> later(size);
    randomfill255from(later.data(), size, counter);
    EXPECT_EQ(counter, after);
    EXPECT_EQ(later, single);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, FillVersusDraws,
    ::testing::Combine(::testing::ValuesIn(starts),
                       ::testing::Values(std::size_t{0}, std::size_t{1}, std::size_t{15},
                                         std::size_t{16}, std::size_t{17}, std::size_t{1000000})),
    [](const ::testing::TestParamInfo<std::tuple<Start, std::size_t>>& p) {
        return std::string(std::get<0>(p.param).name) + "_" +
               std::to_string(std::get<1>(p.param));
    });

// Every fill path the processor has, against single draws. The wide paths work in aligned
// blocks of 16, 32 or 64 draws with single draws around them, and recompute part of the first
// mixing round every 2^17 counters: the lengths put the block edges, and the starts put the
// rejection and the wraps, in the head, the blocks and the tail.
const Start pathstarts[] = {
    {"Fixed", randomstart},
    {"FiveBeforeTheLowWordWraps", 0x0000000AFFFFFFFBULL},
    {"RejectionThirdDraw", rejected - 3},
    {"RejectionInTheBlocks", rejected - 700},
    {"RejectionInTheTail", rejected - 130},  // 130 draws: some blocks, then the tail
    {"RejectionAfterAWrap", (static_cast<std::uint64_t>(earlyrejection() - 1) << 32) | 0xFFFFFFF0U},
    {"AcrossA2To17Boundary", 0x0000000500020000ULL - 40},
    {"CounterWrapsToZero", 0xFFFFFFFFFFFFFFC0ULL},
};

struct PathCase {
    const char* name;
    FillPath path;
};

const PathCase paths[] = {
    {"Portable", FillPath::portable},
    {"Avx2", FillPath::avx2},
    {"Avx512", FillPath::avx512},
};

class EveryPath
    : public Generator,
      public ::testing::WithParamInterface<std::tuple<PathCase, Start, std::size_t>> {};

TEST_P(EveryPath, SameBytesAndStateAsSingleDraws) {
    const auto [pathcase, start, size] = GetParam();
    if (!fillpathsupported(pathcase.path)) GTEST_SKIP() << "the processor lacks this path";
    setrandomstate(start.state);
    std::vector<std::uint8_t> single(size);
    for (auto& byte : single) byte = static_cast<std::uint8_t>(randomdraw(255));
    const std::uint64_t after = randomstate();

    setrandomstate(start.state);
    std::vector<std::uint8_t> filled(size + 1, 0xff);
    randomfill255(filled.data(), size, pathcase.path);
    EXPECT_EQ(randomstate(), after);
    EXPECT_EQ(filled[size], 0xff) << "written past the end";
    for (std::size_t k = 0; k < size; ++k) {
        ASSERT_EQ(filled[k], single[k]) << "first difference at byte " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, EveryPath,
    ::testing::Combine(::testing::ValuesIn(paths), ::testing::ValuesIn(pathstarts),
                       ::testing::Values(std::size_t{1}, std::size_t{63}, std::size_t{130},
                                         std::size_t{1000}, std::size_t{300000})),
    [](const ::testing::TestParamInfo<std::tuple<PathCase, Start, std::size_t>>& p) {
        return std::string(std::get<0>(p.param).name) + "_" + std::get<1>(p.param).name + "_" +
               std::to_string(std::get<2>(p.param));
    });

// The lanes map an output x to its byte without a 64-bit product; where x * 255 comes closest
// to a multiple of 2^32 a slip would show, about once in 2^24 draws, too rarely for the fills
// above to meet. Each such x is placed in the middle of a fill, inside a block of lanes.
class MappingEdges : public Generator, public ::testing::WithParamInterface<PathCase> {};

TEST_P(MappingEdges, TheOutputsNextToEachStepOfTheByteMapToTheSameByte) {
    const FillPath path = GetParam().path;
    if (!fillpathsupported(path)) GTEST_SKIP() << "the processor lacks this path";
    for (std::uint64_t step = 1; step < 255; ++step) {
        const auto below = static_cast<std::uint32_t>((step << 32) / 255);  // below * 255 < step * 2^32
        for (const std::uint32_t output : {below, below + 1}) {
            const std::uint64_t start = countergiving(0x51756F72U, output) - 100;
            setrandomstate(start);
            std::vector<std::uint8_t> single(200);
            for (auto& byte : single) byte = static_cast<std::uint8_t>(randomdraw(255));
            ASSERT_EQ(single[99], static_cast<std::uint8_t>(output == below ? step - 1 : step));

            setrandomstate(start);
            std::vector<std::uint8_t> filled(200);
            randomfill255(filled.data(), filled.size(), path);
            ASSERT_EQ(filled, single) << "output " << output;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, MappingEdges, ::testing::ValuesIn(paths),
                         [](const ::testing::TestParamInfo<PathCase>& p) { return std::string(p.param.name); });

TEST(FillPaths, TheChosenPathIsTheWidestSupported) {
    // Portable always runs; a wider path that runs must be chosen over a narrower one.
    EXPECT_TRUE(fillpathsupported(FillPath::portable));
    FillPath widest = FillPath::portable;
    for (const FillPath path : {FillPath::avx2, FillPath::avx512}) {
        if (fillpathsupported(path)) widest = path;
    }
    EXPECT_EQ(bestfillpath(), widest);
}

// The chi-square bound for `freedom` degrees of freedom that a uniform source passes except
// about once in a billion (Wilson-Hilferty, z = 6). The start state is fixed, so the outcome
// is too: the bound only has to be far above chance and far below any real bias.
double chisquarebound(double freedom) {
    const double a = 2.0 / (9.0 * freedom);
    return freedom * std::pow(1.0 - a + 6.0 * std::sqrt(a), 3.0);
}

double chisquare(const std::vector<std::uint64_t>& counts, double expected) {
    double sum = 0;
    for (const std::uint64_t c : counts) {
        const double d = static_cast<double>(c) - expected;
        sum += d * d / expected;
    }
    return sum;
}

struct Uniform {
    std::uint32_t n;
    std::uint64_t perbin;  // expected draws for each value
};

class Uniformity : public Generator, public ::testing::WithParamInterface<Uniform> {};

TEST_P(Uniformity, EveryValueEquallyOftenAndNoneOutOfRange) {
    const std::uint32_t n = GetParam().n;
    setrandomstate(randomstart);
    std::vector<std::uint64_t> counts(n, 0);
    std::uint64_t outside = 0;
    for (std::uint64_t k = 0; k < n * GetParam().perbin; ++k) {
        const std::uint32_t v = randomdraw(n);
        if (v < n) ++counts[v]; else ++outside;
    }
    EXPECT_EQ(outside, 0u);
    const double chi = chisquare(counts, static_cast<double>(GetParam().perbin));
    EXPECT_LT(chi, chisquarebound(n - 1.0)) << "n = " << n;
}

INSTANTIATE_TEST_SUITE_P(Draws, Uniformity,
                         ::testing::Values(Uniform{255, 4000}, Uniform{25, 4000}, Uniform{4, 40000}),
                         [](const ::testing::TestParamInfo<Uniform>& p) {
                             return "Of" + std::to_string(p.param.n);
                         });

TEST_F(Generator, SuccessiveDrawsAreIndependent) {
    // Each draw comes from its own counter: neighbouring counters must not be related.
    for (const std::uint32_t n : {4u, 25u}) {
        setrandomstate(randomstart);
        std::vector<std::uint64_t> counts(static_cast<std::size_t>(n) * n, 0);
        const std::uint64_t perpair = 200;
        for (std::uint64_t k = 0; k < std::uint64_t{n} * n * perpair; ++k) {
            const std::uint32_t first = randomdraw(n);
            const std::uint32_t second = randomdraw(n);
            ASSERT_LT(first, n);
            ASSERT_LT(second, n);
            ++counts[first * n + second];
        }
        EXPECT_LT(chisquare(counts, static_cast<double>(perpair)), chisquarebound(n * n - 1.0))
            << "n = " << n;
    }
}

}  // namespace
}  // namespace qv
