// Overwrite passes: chunking, flushing, failures and the number of draws.
#include "engine/engine.h"
#include "engine/random.h"
#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace qv {
namespace {

using test::TempDir;

// Notes the size of every write and every flush on top of fault injection.
class WriteLog final : public ForwardingFileSystem {
public:
    using ForwardingFileSystem::ForwardingFileSystem;
    Status write(Handle file, const void* data, std::uint32_t count) override {
        writes.push_back(count);
        return ForwardingFileSystem::write(file, data, count);
    }
    Status flush(Handle file) override {
        ++flushes;
        return ForwardingFileSystem::flush(file);
    }
    std::vector<std::uint32_t> writes;
    int flushes = 0;
};

class Overwrite : public ::testing::Test {
protected:
    void SetUp() override {
        engine.resetjob();
        engine.passcount = 1;
    }

    // Puts one file of the given size into work slot 1.
    std::string prepare(std::uint64_t size, std::uint8_t fill = 0xff) {
        const std::string path = dir / "target.bin";
        test::writefile(path, size, fill);
        engine.collectpath(path);
        engine.orderwork();
        return path;
    }

    TempDir dir;
    RecordingPause pause;
    FaultyFileSystem faulty{nativefilesystem()};
    WriteLog fs{faulty};
    Engine engine{fs, pause};
};

struct Chunking {
    std::uint64_t size;
    std::vector<std::uint32_t> writes;
};

class WriteSizes : public Overwrite, public ::testing::WithParamInterface<Chunking> {};

TEST_P(WriteSizes, WritesInChunksFromTheOneBufferAndKeepsTheLength) {
    const std::string path = prepare(GetParam().size);
    engine.overwritefile(1);
    EXPECT_EQ(fs.writes, GetParam().writes);
    EXPECT_EQ(fs.flushes, GetParam().size > 0 ? 1 : 0);
    EXPECT_EQ(engine.failcount, 0);
    const auto bytes = test::readfile(path);
    ASSERT_EQ(bytes.size(), GetParam().size);
    // No byte of the old content (0xff) is left: the fill never draws 255.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0xff), 0);
    // Every chunk repeats the start of the buffer.
    for (std::size_t offset = 1000000; offset < bytes.size(); offset += 1000000) {
        const std::size_t n = std::min<std::size_t>(1000000, bytes.size() - offset);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n),
                               bytes.begin() + static_cast<std::ptrdiff_t>(offset)));
    }
    EXPECT_TRUE(engine.buffer.empty());
}

INSTANTIATE_TEST_SUITE_P(Sizes, WriteSizes, ::testing::Values(
    Chunking{0, {}},
    Chunking{999999, {999999}},
    Chunking{1000000, {1000000}},
    Chunking{2500000, {1000000, 1000000, 500000}}));

TEST_F(Overwrite, OverwritesInPlace) {
    const std::string path = prepare(4096);
    std::filesystem::path link = test::fspath(dir / "hardlink");
    std::error_code ec;
    std::filesystem::create_hard_link(test::fspath(path), link, ec);
    if (ec) GTEST_SKIP() << "no hard links here: " << ec.message();
    engine.overwritefile(1);
    // The second name sees the new bytes: they went into the file itself, not a new one.
    const auto bytes = test::readfile(path);
    EXPECT_EQ(test::readfile(test::utf8(link)), bytes);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0xff), 0);
}

TEST_F(Overwrite, PassesMakeOneFillOfDrawsEachWhateverTheFileSize) {
    prepare(10);
    engine.passcount = 5;
    const std::uint64_t start = randomstate();
    engine.overwritefile(1);
    EXPECT_EQ(randomstate() - start, 5u * 1000000u);
    EXPECT_EQ(fs.writes, std::vector<std::uint32_t>(5, 10));
}

// A pass makes only the bytes it writes, yet they must be the start of a whole buffer's fill, and
// the generator must end where whole fills would leave it, however the draws were made: in place,
// ahead on the second thread, or ahead for fewer bytes than a grown file then needs.
struct PrefixCase {
    const char* what;
    std::uint64_t collected;  // the size at collection
    std::uint64_t written;    // and at the overwrite
    std::int32_t passes;
    bool ahead;
};

class PassBytes : public Overwrite, public ::testing::WithParamInterface<PrefixCase> {};

TEST_P(PassBytes, AreTheStartOfAWholeBuffersFill) {
    const PrefixCase& row = GetParam();
    const std::string path = prepare(row.collected);
    if (row.written != row.collected) test::writefile(path, row.written, 0xff);
    engine.passcount = row.passes;
    engine.fillahead = row.ahead;
    const std::uint64_t start = 0x0000000AFFFFFFFBULL;  // the low word wraps in the first pass

    setrandomstate(start);
    std::vector<std::uint8_t> fill(1000000);
    for (std::int32_t pass = 1; pass <= row.passes; ++pass) randomfill255(fill.data(), fill.size());
    const std::uint64_t after = randomstate();

    setrandomstate(start);
    engine.overwritefile(1);
    EXPECT_EQ(randomstate(), after);
    EXPECT_EQ(engine.failcount, 0);
    const auto bytes = test::readfile(path);
    ASSERT_EQ(bytes.size(), row.written);
    for (std::size_t offset = 0; offset < bytes.size(); offset += fill.size()) {
        const std::size_t n = std::min(fill.size(), bytes.size() - offset);
        ASSERT_TRUE(std::equal(fill.begin(), fill.begin() + static_cast<std::ptrdiff_t>(n),
                               bytes.begin() + static_cast<std::ptrdiff_t>(offset)))
            << "at offset " << offset;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PassBytes, ::testing::Values(
    PrefixCase{"empty", 0, 0, 2, true},
    PrefixCase{"small_in_place", 4096, 4096, 3, false},
    PrefixCase{"small_ahead", 4096, 4096, 3, true},
    PrefixCase{"large_ahead", 2500000, 2500000, 2, true},
    // The second pass's draws were made ahead for the size collected; the rest is made in place.
    PrefixCase{"grown_past_the_draws_made_ahead", 100000, 1500000, 2, true},
    PrefixCase{"grown_in_place", 1000, 1500000, 1, false}),
    [](const auto& row) { return std::string(row.param.what); });

TEST_F(Overwrite, ZeroModeWritesZerosAndDrawsNothing) {
    const std::string path = prepare(3000);
    engine.zerowrite = 1;
    const std::uint64_t start = randomstate();
    engine.overwritefile(1);
    EXPECT_EQ(randomstate(), start);
    EXPECT_EQ(test::readfile(path), std::vector<std::uint8_t>(3000, 0));
}

TEST_F(Overwrite, NoPassWritesNothing) {
    const std::string path = prepare(3000, 7);
    engine.passcount = 0;
    engine.overwritefile(1);
    EXPECT_TRUE(fs.writes.empty());
    EXPECT_EQ(test::readfile(path), std::vector<std::uint8_t>(3000, 7));
}

struct Failure {
    const char* what;
    FsOp op;
    int nth;
    std::size_t writesafter;  // writes attempted in all
};

class Failures : public Overwrite, public ::testing::WithParamInterface<Failure> {};

TEST_P(Failures, RecordTheFileOnceAndEndItsPasses) {
    const std::string path = prepare(2500000);
    engine.passcount = 5;
    faulty.failnth(GetParam().op, GetParam().nth);
    engine.overwritefile(1);
    EXPECT_EQ(engine.writeerror, 1);
    EXPECT_EQ(engine.failcount, 1);
    EXPECT_EQ(engine.writefail[1], 1);
    EXPECT_EQ(engine.retryname[1], path);
    EXPECT_EQ(engine.retrysize[1], 2500000);
    EXPECT_EQ(engine.retrydir[1], 0);
    EXPECT_EQ(fs.writes.size(), GetParam().writesafter);
}

INSTANTIATE_TEST_SUITE_P(Ops, Failures, ::testing::Values(
    // A chunk of the third pass: no later chunk, remainder or pass.
    Failure{"chunk_in_third_pass", FsOp::write, 8, 8},
    // The remainder counts as well.
    Failure{"remainder", FsOp::write, 3, 3},
    // A pass that does not reach the disk has failed.
    Failure{"flush", FsOp::flush, 2, 6},
    // An open that fails ends the passes before any write.
    Failure{"open", FsOp::openoverwrite, 1, 0}),
    [](const auto& row) { return std::string(row.param.what); });

TEST_F(Overwrite, AFailedOpenIsRecordedWithItsErrorEvenForAnEmptyFile) {
    prepare(0);
    faulty.failnth(FsOp::openoverwrite, 1, false, 13);
    engine.overwritefile(1);
    EXPECT_EQ(engine.failcount, 1);
    EXPECT_EQ(engine.writefail[1], 1);
    EXPECT_EQ(engine.retrystep[1], Step::overwrite);
    EXPECT_EQ(engine.retryerror[1], 13);
}

TEST_F(Overwrite, AFileThatGrewSinceCollectionIsOverwrittenWhole) {
    const std::string path = prepare(1000);
    test::writefile(path, 1500000, 0xff);  // the same file, grown in place
    engine.overwritefile(1);
    EXPECT_EQ(engine.failcount, 0);
    EXPECT_EQ(fs.writes, (std::vector<std::uint32_t>{1000000, 500000}));
    const auto bytes = test::readfile(path);
    ASSERT_EQ(bytes.size(), 1500000u);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0xff), 0);
}

struct Vanishing {
    const char* what;
    bool recreate;  // another file now stands under the name
};

class ChangedFiles : public Overwrite, public ::testing::WithParamInterface<Vanishing> {};

TEST_P(ChangedFiles, AreLeftAloneAndRecordedNeverCreated) {
    const std::string path = prepare(3000, 7);
    // The stranger is made while the old file still exists, so that it cannot reuse its number.
    if (GetParam().recreate) test::writefile(path + ".new", 3000, 9);
    std::filesystem::remove(test::fspath(path));
    if (GetParam().recreate) std::filesystem::rename(test::fspath(path + ".new"), test::fspath(path));
    engine.overwritefile(1);
    EXPECT_EQ(engine.failcount, 1);
    EXPECT_EQ(engine.retrystep[1], Step::overwrite);
    EXPECT_NE(engine.retryerror[1], 0);
    EXPECT_TRUE(fs.writes.empty());
    if (GetParam().recreate) {
        EXPECT_EQ(engine.retryerror[1], fault::changed);
        EXPECT_EQ(test::readfile(path), std::vector<std::uint8_t>(3000, 9));
    } else {
        EXPECT_FALSE(test::exists(path));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangedFiles, ::testing::Values(Vanishing{"missing", false},
                                                                 Vanishing{"replaced", true}),
                         [](const auto& row) { return std::string(row.param.what); });

#ifndef _WIN32
TEST_F(Overwrite, FilesOf2GiBAndMoreAreOverwrittenWhole) {
    // A sparse file: the tail past 2 GiB must be overwritten too, not wrapped away.
    const std::string path = dir / "huge.bin";
    const std::uint64_t size = (std::uint64_t{1} << 31) + 1234;
    { test::writefile(path, std::string()); }
    std::filesystem::resize_file(test::fspath(path), size);
    engine.collectpath(path);
    engine.orderwork();
    ASSERT_EQ(engine.jobsize[1], static_cast<std::int64_t>(size));
    engine.overwritefile(1);
    EXPECT_EQ(engine.failcount, 0);
    EXPECT_EQ(fs.writes.size(), 2148u);
    EXPECT_EQ(fs.writes.back(), 484882u);
    EXPECT_EQ(std::filesystem::file_size(test::fspath(path)), size);
    // The sparse tail read zeros before; now it holds the buffer's bytes.
    std::ifstream in(test::fspath(path), std::ios::binary);
    in.seekg(static_cast<std::streamoff>(size - 64));
    std::vector<char> tail(64);
    in.read(tail.data(), 64);
    EXPECT_GT(std::count_if(tail.begin(), tail.end(), [](char c) { return c != 0; }), 32);
}
#endif

}  // namespace
}  // namespace qv
