// The shred job from a complete collection to finishjob, on real files.
#include "engine/engine.h"
#include "engine/random.h"
#include "tests/support/jobfrontend.h"
#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace qv {
namespace {

using test::TempDir;
using Texts = std::vector<std::string>;

// Every Job test starts from an empty job with a single pass, unless the test sets passcount
// itself.
class Job : public ::testing::Test {
protected:
    void SetUp() override {
        engine.resetjob();
        engine.passcount = 1;
    }

    // The worked example: a folder holding a.txt of 1,000,000 bytes and b.txt of 300.
    void example() {
        test::makefolder(dir / "old");
        // The old bytes are all 0xff, so a file with no 0xff left shows that it has been
        // overwritten.
        test::writefile(dir / "old/a.txt", 1000000, 0xff);
        test::writefile(dir / "old/b.txt", 300, 0xff);
        engine.collectpath(dir / "old");
    }

    TempDir dir;
    RecordingPause pause;
    test::SortedFileSystem sorted{nativefilesystem()};
    FaultyFileSystem fs{sorted};
    Engine engine{fs, pause};
    // Records the progress texts, events, pumps and messages that shredjob sends to the front end.
    test::RecordingFrontEnd frontend{engine};
};

// The three entries, old, a.txt and b.txt, give n/3 steps: first the overwrite-phase texts, then
// the removal-phase texts.
const Texts allsteps{"上書き中 1/3", "上書き中 2/3", "上書き中 3/3", "削除中 1/3", "削除中 2/3", "削除中 3/3"};

// There are no failures, so only the two 500 ms pauses between phases are asked for, the job
// finishes with 0 and nothing is left in dir.
TEST_F(Job, WorkedExampleRemovesEverything) {
    example();
    EXPECT_TRUE(engine.shredjob(frontend));
    EXPECT_EQ(frontend.progress, allsteps);
    EXPECT_EQ(frontend.pumps, 8);  // each entry of both phases, and the two pauses
    EXPECT_EQ(pause.asked, (std::vector<std::uint32_t>{500, 500}));
    EXPECT_EQ(frontend.events, Texts{"finish 0"});
    EXPECT_EQ(engine.filecount, 2);
    EXPECT_EQ(engine.foldercount, 1);
    EXPECT_EQ(test::listfolder(dir.path()), Texts{});
}

// b.txt, collected after a.txt at the same depth, is worked first, so the second write belongs to
// a.txt. The failure adds a 5000 ms wait before a retry that succeeds.
TEST_F(Job, AFailedWriteIsRetriedAfterThePause) {
    example();
    fs.failnth(FsOp::write, 2);  // a.txt, after b.txt
    engine.shredjob(frontend);
    EXPECT_EQ(frontend.progress, allsteps);
    EXPECT_EQ(pause.asked, (std::vector<std::uint32_t>{500, 500, 5000}));
    EXPECT_EQ(frontend.events, (Texts{"wait", "retried", "finish 0"}));
    EXPECT_EQ(test::listfolder(dir.path()), Texts{});
}

// Here the write keeps failing, so the retry fails too. a.txt and the folder that cannot be
// emptied are each counted once, giving 2, and they are listed in the retry table in work order.
TEST_F(Job, EntriesThatFailTwiceAreCountedOnce) {
    example();
    fs.failnth(FsOp::write, 2, true);
    engine.shredjob(frontend);
    EXPECT_EQ(frontend.events, (Texts{"wait", "retried", "finish 2"}));
    EXPECT_EQ(reporttext(engine.failcount), "\r2個のファイルまたはフォルダを削除できませんでした。");
    // a.txt stays where it was, and so does the folder holding it, under its own name.
    EXPECT_EQ(test::listfolder(dir.path()), Texts{"old"});
    EXPECT_EQ(test::listfolder(dir / "old"), Texts{"a.txt"});
    EXPECT_EQ(engine.retryname[1], dir / "old/a.txt");
    EXPECT_EQ(engine.retryname[2], dir / "old");
}

// The difference in generator state counts draws, so this pins down how many draws each step
// makes.
TEST_F(Job, TheRetryPassWritesZerosAndDrawsNothing) {
    test::writefile(dir / "abcde.txt", 10, 0xff);
    engine.collectpath(dir / "abcde.txt");
    fs.failnth(FsOp::write, 1);
    const std::uint64_t start = randomstate();
    engine.shredjob(frontend);
    EXPECT_EQ(frontend.events, (Texts{"wait", "retried", "finish 0"}));
    // One fill for the failed pass, then the prefix and seven letters of the name.
    EXPECT_EQ(randomstate() - start, 1000000u + 8u);
}

// While the job waits before the retry, the folder recorded in retryname[1] is deleted. The retry
// must then create nothing in its place.
TEST_F(Job, AVanishedFolderLeavesNoStrayFileInTheRetry) {
    test::makefolder(dir / "f");
    engine.collectpath(dir / "f");
    fs.failnth(FsOp::removefolder, 1);
    frontend.onretrywait = [&] {
        std::filesystem::remove(test::fspath(engine.retryname[1]));
    };
    engine.shredjob(frontend);
    EXPECT_EQ(test::listfolder(dir.path()), Texts{});
    EXPECT_EQ(engine.failcount, 1);  // it could not be renamed any more
}

struct Stop {
    const char* what;
    const char* at;
    std::size_t left;   // entries still in the folder afterwards
    bool aoverwritten;
};

class Stops : public Job, public ::testing::WithParamInterface<Stop> {};

// Stopping at a step's text keeps that step from running. In the overwrite phase, a.txt, step 2,
// stays unwritten and both files remain. In the removal phase, only b.txt is gone.
TEST_P(Stops, LeaveEverythingFromTheStoppingPointInPlace) {
    example();
    fs.failnth(FsOp::removefolder, 1, true);  // a failure before the stop is dropped
    frontend.stopat = GetParam().at;
    engine.shredjob(frontend);
    EXPECT_EQ(engine.failcount, 0);
    EXPECT_EQ(frontend.events, Texts{"finish 0"});
    EXPECT_EQ(test::listfolder(dir / "old").size(), GetParam().left);
    // b.txt, the first slot, has been overwritten either way; a.txt only when the stop came later.
    if (GetParam().left == 2) {
        const auto b = test::readfile(dir / "old/b.txt");
        EXPECT_EQ(b.size(), 300u);
        EXPECT_EQ(std::count(b.begin(), b.end(), 0xff), 0);
    }
    const auto a = test::readfile(dir / "old/a.txt");
    EXPECT_EQ(a.size(), 1000000u);
    EXPECT_EQ(std::count(a.begin(), a.end(), 0xff) == 0, GetParam().aoverwritten);
}

INSTANTIATE_TEST_SUITE_P(Phases, Stops, ::testing::Values(
    Stop{"overwrite_phase", "上書き中 2/3", 2, false},
    Stop{"removal_phase", "削除中 2/3", 1, true}),
    [](const auto& row) { return std::string(row.param.what); });

// 999 files plus the folder make 1000 entries. The job is refused before any progress or pause,
// nothing is removed, and the read-only mark on many/5 is left as it was.
TEST_F(Job, MoreThan999EntriesAreRefusedUntouched) {
    test::makefolder(dir / "many");
    for (int k = 0; k < 999; ++k) test::writefile(dir / ("many/" + std::to_string(k)), "x");
    std::filesystem::permissions(test::fspath(dir / "many/5"), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    engine.collectpath(dir / "many");
    EXPECT_FALSE(engine.shredjob(frontend));
    EXPECT_EQ(frontend.messages, Texts{toomanyfiles});
    EXPECT_TRUE(frontend.progress.empty());
    EXPECT_TRUE(pause.asked.empty());
    EXPECT_EQ(test::listfolder(dir / "many").size(), 999u);
    EXPECT_EQ(std::filesystem::status(test::fspath(dir / "many/5")).permissions() &
              std::filesystem::perms::owner_write, std::filesystem::perms::none);
}

// 998 files plus the folder make exactly 999 entries, which still run through to the last removal
// step.
TEST_F(Job, NineHundredNinetyNineEntriesRun) {
    test::makefolder(dir / "many");
    for (int k = 0; k < 998; ++k) test::writefile(dir / ("many/" + std::to_string(k)), "");
    engine.collectpath(dir / "many");
    EXPECT_TRUE(engine.shredjob(frontend));
    EXPECT_EQ(frontend.progress.back(), "削除中 999/999");
    EXPECT_EQ(test::listfolder(dir.path()), Texts{});
}

// Each run builds a new Engine and resets the generator to randomstart. It stops at the removal
// step to read the overwritten bytes, then runs again with removefile failing so that the new name
// stays on disk. fs.clear disarms the fault before the second run.
TEST_F(Job, TwoFreshRunsDrawTheSameBytesAndNames) {
    // As two launcher processes would: the same start state, the same single file.
    auto run = [&](const std::string& folder) {
        setrandomstate(randomstart);
        test::makefolder(folder);
        test::writefile(folder + fs.separator() + "same.txt", 2000, 0xff);
        Engine launcher(fs, pause);
        launcher.resetjob();
        launcher.passcount = 2;
        test::RecordingFrontEnd front(launcher);
        front.stopat = "削除中 1/1";
        launcher.collectpath(folder + fs.separator() + "same.txt");
        launcher.shredjob(front);
        const auto bytes = test::readfile(folder + fs.separator() + "same.txt");
        // Now let the removal run, with the delete failing, to see the name.
        fs.failnth(FsOp::removefile, 1, true);
        launcher.resetjob();
        front.stopat.clear();
        launcher.collectpath(folder + fs.separator() + "same.txt");
        launcher.shredjob(front);
        fs.clear();
        return std::make_pair(bytes, test::listfolder(folder));
    };
    const auto first = run(dir / "one");
    const auto second = run(dir / "two");
    EXPECT_EQ(first.first.size(), 2000u);
    EXPECT_EQ(first, second);
    EXPECT_NE(first.second, Texts{"same.txt"});
}

// Notes, in order, a digest of every byte written and the name part of every new name.
class Transcript final : public ForwardingFileSystem {
public:
    using ForwardingFileSystem::ForwardingFileSystem;
    // Keeps only the count and a 64-bit hash of each write, so runs that write megabytes can be
    // compared line by line.
    Status write(Handle file, const void* data, std::uint32_t count) override {
        std::uint64_t digest = 1469598103934665603ULL;  // FNV-1a
        for (std::uint32_t k = 0; k < count; ++k) digest = (digest ^ static_cast<const std::uint8_t*>(data)[k]) * 1099511628211ULL;
        lines.push_back("write " + std::to_string(count) + " " + std::to_string(digest));
        return ForwardingFileSystem::write(file, data, count);
    }
    Status rename(const std::string& from, const std::string& to, const FileId& expect) override {
        // Only the name part is noted because each run works in its own temporary folder, so the
        // full paths always differ.
        lines.push_back("rename " + namepart(*this, to));
        return ForwardingFileSystem::rename(from, to, expect);
    }
    std::vector<std::string> lines;
};

// failwrite counts writes from 1 across the whole job.
struct AheadCase {
    const char* what;
    std::int32_t passcount;
    bool zerowrite;
    const char* stopat;  // "" for none
    int failwrite;       // the n-th write fails once; 0 for none
};

class FillsMadeAhead : public ::testing::TestWithParam<AheadCase> {
protected:
    struct Outcome {
        std::vector<std::string> lines;
        std::uint64_t state = 0;
        bool operator==(const Outcome&) const = default;
    };

    // Each call builds the same tree in a fresh folder and resets the generator before collecting,
    // so fillahead is the only difference between the two runs. The tree, sub, f0 to f3, big and
    // small make the 8 entries seen in the progress texts.
    Outcome run(bool ahead) {
        TempDir dir;
        test::makefolder(dir / "tree/sub");
        // f0 to f3 are 1500, 3000, 4500 and 6000 bytes long.
        for (int k = 0; k < 4; ++k) test::writefile(dir / ("tree/f" + std::to_string(k)), 1500u * (k + 1), 0x11);
        test::writefile(dir / "tree/sub/big", 2300000, 0x22);
        test::writefile(dir / "tree/sub/small", 10, 0x33);
        RecordingPause pause;
        test::SortedFileSystem sorted{nativefilesystem()};
        FaultyFileSystem faulty{sorted};
        Transcript transcript{faulty};
        Engine engine{transcript, pause};
        test::RecordingFrontEnd frontend{engine};
        engine.resetjob();
        engine.fillahead = ahead;
        engine.passcount = GetParam().passcount;
        engine.zerowrite = GetParam().zerowrite;
        frontend.stopat = GetParam().stopat;
        if (GetParam().failwrite > 0) faulty.failnth(FsOp::write, GetParam().failwrite);
        setrandomstate(randomstart);
        engine.collectpath(dir / "tree");
        engine.shredjob(frontend);
        return {transcript.lines, randomstate()};
    }
};

TEST_P(FillsMadeAhead, WriteAndDrawExactlyWhatFillsInPlaceWould) {
    const Outcome inplace = run(false);
    const Outcome ahead = run(true);
    // A non-empty transcript keeps the comparison from passing just because both runs wrote
    // nothing.
    EXPECT_FALSE(inplace.lines.empty());
    EXPECT_EQ(ahead, inplace);
}

INSTANTIATE_TEST_SUITE_P(Cases, FillsMadeAhead, ::testing::Values(
    AheadCase{"three_passes", 3, 0, "", 0},
    // A stop leaves a fill made ahead unused: the names must not move.
    AheadCase{"stop_in_the_overwrite", 2, 0, "上書き中 4/8", 0},
    AheadCase{"stop_in_the_removal", 1, 0, "削除中 3/8", 0},
    // A failed write ends a file's passes early; the next file takes the fill made meanwhile.
    AheadCase{"failed_write", 3, 0, "", 4},
    AheadCase{"zero_mode", 1, 1, "", 0}),
    [](const auto& row) { return std::string(row.param.what); });

#ifndef _WIN32
// victim, own.txt, dirlink and filelink make 4 entries. With three passes, writing through a link
// would change the targets' bytes. Both targets keep their original fill, and only outside
// remains.
TEST_F(Job, LinksGoButWhatTheyPointAtStays) {
    test::makefolder(dir / "outside/folder");
    test::writefile(dir / "outside/folder/keep.txt", 5000, 0x42);
    test::writefile(dir / "outside/file.txt", 3000, 0x24);
    test::makefolder(dir / "victim");
    test::writefile(dir / "victim/own.txt", 100, 1);
    std::filesystem::create_directory_symlink(test::fspath(dir / "outside/folder"), test::fspath(dir / "victim/dirlink"));
    std::filesystem::create_symlink(test::fspath(dir / "outside/file.txt"), test::fspath(dir / "victim/filelink"));
    engine.passcount = 3;
    engine.collectpath(dir / "victim");
    EXPECT_EQ(engine.entrycount, 4);  // the links are entries of their own, not searched into
    engine.shredjob(frontend);
    EXPECT_EQ(frontend.events, Texts{"finish 0"});
    EXPECT_EQ(test::listfolder(dir.path()), Texts{"outside"});
    EXPECT_EQ(test::readfile(dir / "outside/folder/keep.txt"), std::vector<std::uint8_t>(5000, 0x42));
    EXPECT_EQ(test::readfile(dir / "outside/file.txt"), std::vector<std::uint8_t>(3000, 0x24));
}
#endif

}  // namespace
}  // namespace qv
