// Truncation, random names, renaming and removal.
#include "engine/engine.h"
#include "engine/random.h"
#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <regex>

namespace qv {
namespace {

using test::TempDir;

// Fixture that drives the engine one slot at a time: place fills a work slot directly, so tests
// call renameandremove or cutandconfirm without collecting anything first.
class Remove : public ::testing::Test {
protected:
    // Each test begins from a reset job, so the failcount and the retry slots it checks count only
    // that test's calls.
    void SetUp() override { engine.resetjob(); }

    // Puts an existing entry into work slot i.
    void place(int i, const std::string& path, std::int32_t folder = 0, std::int64_t size = 0) {
        engine.jobname[i] = path;
        engine.jobdir[i] = folder;
        engine.jobsize[i] = size;
    }

    // Members are built in declaration order, so the temporary folder, pause recorder and file
    // system all exist before engine takes references to fs and pause.
    TempDir dir;
    // Collects every wait the engine asks for, in milliseconds, checked through pause.asked.
    RecordingPause pause;
    FaultyFileSystem fs{nativefilesystem()};
    Engine engine{fs, pause};
};

// The table implies the new name's layout: one mark, the slot in decimal, then the old length
// minus two letters, with 253 bytes at most; {10, 500, 12} gives 1 + 3 + 8 letters, and {1, 7, 2}
// gives 1 + 1 with no letters.
struct NameCase {
    std::size_t length;  // bytes of the old name
    int slot;
    std::size_t expected;  // bytes of the random name
};

class RandomNames : public Remove, public ::testing::WithParamInterface<NameCase> {};

TEST_P(RandomNames, HavePrefixSlotAndLetters) {
    // A length of 9 selects a three-character multibyte name, so the letter count follows bytes,
    // not characters.
    const std::string name = GetParam().length == 9 ? "日本語" : std::string(GetParam().length, 'n');
    const std::string path = dir / name;
    test::writefile(path, "x");
    place(GetParam().slot, path);
    // With the removal failing, the entry ends in retry slot 1 under its random name, which is the
    // name the assertions inspect.
    fs.failnth(FsOp::removefile, 1);  // keep the file, under its new name
    engine.renameandremove(GetParam().slot);

    ASSERT_EQ(engine.failcount, 1);
    const std::string moved = engine.retryname[1];
    EXPECT_EQ(folderpart(fs, moved), folderpart(fs, path));
    const std::string fresh = namepart(fs, moved);
    EXPECT_EQ(fresh.size(), GetParam().expected);
    // The name must be one of four punctuation marks, the slot number, then only the letters a to
    // y.
    EXPECT_TRUE(std::regex_match(fresh, std::regex("[\\]}),]" + std::to_string(GetParam().slot) + "[a-y]*")))
        << fresh;
    EXPECT_TRUE(test::exists(moved));
    EXPECT_FALSE(test::exists(path));
}

INSTANTIATE_TEST_SUITE_P(Lengths, RandomNames, ::testing::Values(
    NameCase{1, 7, 2}, NameCase{2, 42, 3}, NameCase{2, 123, 4}, NameCase{3, 7, 3},
    NameCase{10, 5, 10}, NameCase{10, 50, 11}, NameCase{10, 500, 12},
    // Three Japanese characters are nine bytes: seven letters.
    NameCase{9, 1, 9},
    // Never past the 255-byte limit, with room for the letters of two failed attempts.
    NameCase{254, 999, 253}, NameCase{255, 9, 253}));

// Both runs reseed with the same value, so they draw the same letters; the second run's failed
// rename must then yield the first name plus exactly one letter, with no pause in between.
TEST_F(Remove, AFailedRenameTriesAgainWithOneMoreLetter) {
    const std::string first = dir / "first.txt";
    const std::string second = dir / "secnd.txt";
    test::writefile(first, "1");
    test::writefile(second, "2");
    // Removals fail from the first call on, so both runs leave their file on the retry list where
    // the names can be read.
    fs.failnth(FsOp::removefile, 1, true);

    setrandomstate(1234);
    place(3, first);
    engine.renameandremove(3);
    setrandomstate(1234);
    place(3, second);
    fs.failnth(FsOp::rename, 1);
    engine.renameandremove(3);

    ASSERT_EQ(engine.failcount, 2);
    const std::string plain = namepart(fs, engine.retryname[1]);
    const std::string longer = namepart(fs, engine.retryname[2]);
    EXPECT_EQ(longer.substr(0, plain.size()), plain);
    EXPECT_EQ(longer.size(), plain.size() + 1);
    EXPECT_TRUE(pause.asked.empty());
}

// The first run reveals which name seed 99 produces and leaves a file under it; the second run,
// with the same seed, meets that name already taken.
TEST_F(Remove, AnExistingNameMakesTheFirstAttemptFail) {
    const std::string path = dir / "victim.txt";
    test::writefile(path, "v");
    setrandomstate(99);
    place(2, path);
    fs.failnth(FsOp::removefile, 1);
    engine.renameandremove(2);  // learn the first name, then put a file in its way
    const std::string taken = engine.retryname[1];
    test::writefile(path, "w");
    setrandomstate(99);
    // Cleared by hand so the check below counts only the second run.
    engine.failcount = 0;
    engine.renameandremove(2);
    EXPECT_EQ(engine.failcount, 0);
    EXPECT_FALSE(test::exists(path));
    // Its content is still 'v', so the rename never replaced the existing file under that name.
    EXPECT_EQ(test::readfile(taken), std::vector<std::uint8_t>{'v'});  // never replaced
}

// One row per failure: op fails on every call from the first; keepsoldname says whether the retry
// entry keeps the original path; pauses are the waits expected.
struct RenameFailure {
    const char* what;
    bool folder;
    FsOp op;
    bool keepsoldname;
    std::vector<std::uint32_t> pauses;
};

class RenameFailures : public Remove, public ::testing::WithParamInterface<RenameFailure> {};

TEST_P(RenameFailures, PutTheEntryOnTheRetryList) {
    const std::string path = dir / "entry";
    if (GetParam().folder) {
        test::makefolder(path);
    } else {
        test::writefile(path, "e");
    }
    // The size 1234 and the folder flag are checked on the retry entry, which shows that both are
    // carried over from the work slot.
    place(4, path, GetParam().folder ? 1 : 0, 1234);
    fs.failnth(GetParam().op, 1, true);
    engine.renameandremove(4);

    ASSERT_EQ(engine.failcount, 1);
    EXPECT_EQ(engine.retryname[1] == path, GetParam().keepsoldname);
    EXPECT_TRUE(test::exists(engine.retryname[1]));
    EXPECT_EQ(engine.retrysize[1], 1234);
    EXPECT_EQ(engine.retrydir[1], GetParam().folder ? 1 : 0);
    EXPECT_EQ(pause.asked, GetParam().pauses);
}

// Each instance is named after its row's what field.
INSTANTIATE_TEST_SUITE_P(Table, RenameFailures, ::testing::Values(
    RenameFailure{"file_never_renamed", false, FsOp::rename, true, {1000}},
    RenameFailure{"folder_never_renamed", true, FsOp::rename, true, {1000}},
    RenameFailure{"file_not_deleted", false, FsOp::removefile, false, {}},
    RenameFailure{"folder_not_removed", true, FsOp::removefolder, true, {}}),
    [](const auto& row) { return std::string(row.param.what); });

TEST_F(Remove, AFolderThatStillHoldsEntriesKeepsItsOwnName) {
    // Entries inside it are on the retry list under its own name; the retry must find them.
    test::makefolder(dir / "full");
    test::writefile(dir / "full/left.txt", "l");
    // No fault is injected here; the removal fails only because the folder is not empty.
    place(1, dir / "full", 1);
    engine.renameandremove(1);
    ASSERT_EQ(engine.failcount, 1);
    EXPECT_EQ(engine.retryname[1], dir / "full");
    EXPECT_EQ(test::listfolder(dir / "full"), std::vector<std::string>{"left.txt"});
}

// The owner's write permission is removed, and the first rename is made to fail, so the entry has
// to be renamed again and then removed while read-only; an empty folder shows no renamed copy
// stayed.
TEST_F(Remove, AReadOnlyFileWhoseFirstRenameFailsIsRemovedAtTheSecond) {
    const std::string path = dir / "locked.txt";
    test::writefile(path, "l");
    std::filesystem::permissions(test::fspath(path), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    place(1, path);
    fs.failnth(FsOp::rename, 1);
    engine.renameandremove(1);
    EXPECT_EQ(engine.failcount, 0);
    EXPECT_EQ(test::listfolder(dir.path()), std::vector<std::string>{});
}

// Besides cutting, cutandconfirm removes the file here: the folder ends empty, with no waits and
// nothing on the retry list.
TEST_F(Remove, TruncationCutsConfirmsAndRemoves) {
    const std::string path = dir / "cut.txt";
    test::writefile(path, 5000, 1);
    place(1, path, 0, 5000);
    engine.cutandconfirm(1);
    EXPECT_EQ(engine.failcount, 0);
    EXPECT_TRUE(pause.asked.empty());
    EXPECT_EQ(test::listfolder(dir.path()), std::vector<std::string>{});
}

// op, nth and always go straight to failnth; a negative retrysize means the file must be gone, and
// any other value is the size expected on the retry list.
struct TruncateFailure {
    const char* what;
    FsOp op;
    int nth;
    bool always;
    std::int64_t retrysize;
    std::vector<std::uint32_t> pauses;
};

class TruncateFailures : public Remove, public ::testing::WithParamInterface<TruncateFailure> {};

TEST_P(TruncateFailures, EndOnTheRetryListOrTryAgain) {
    const std::string path = dir / "stays.txt";
    test::writefile(path, 5000, 1);
    place(1, path, 0, 5000);
    fs.failnth(GetParam().op, GetParam().nth, GetParam().always);
    engine.cutandconfirm(1);
    EXPECT_EQ(pause.asked, GetParam().pauses);
    if (GetParam().retrysize < 0) {
        EXPECT_EQ(engine.failcount, 0);
        EXPECT_FALSE(test::exists(path));
    } else {
        ASSERT_EQ(engine.failcount, 1);
        EXPECT_EQ(engine.retryname[1], path);
        EXPECT_EQ(engine.retrysize[1], GetParam().retrysize);
        EXPECT_TRUE(test::exists(path));
    }
}

// In never_found, three 2000 ms waits come before the entry is listed with size 0.
INSTANTIATE_TEST_SUITE_P(Table, TruncateFailures, ::testing::Values(
    // The file cannot be cut: two attempts 2000 ms apart, then the retry list with the size found.
    TruncateFailure{"never_cut", FsOp::cut, 1, true, 5000, {2000}},
    // Cut at the second attempt.
    TruncateFailure{"cut_at_second", FsOp::cut, 1, false, -1, {2000}},
    // The first search misses: a pause, a second search, and on.
    TruncateFailure{"search_missed", FsOp::findentry, 1, false, -1, {2000}},
    // Never found: not confirmed, so it goes to the retry list with nothing left to write.
    TruncateFailure{"never_found", FsOp::findentry, 1, true, 0, {2000, 2000, 2000}}),
    [](const auto& row) { return std::string(row.param.what); });

}  // namespace
}  // namespace qv
