// Collection and ordering: what goes into the collection list and the work list.
#include "engine/engine.h"
#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

namespace qv {
namespace {

using test::TempDir;
namespace stdfs = std::filesystem;

// Clears the write bit for owner, group and others and leaves every read and execute bit as it
// was, so the entry is marked read-only but can still be listed and read.
void makereadonly(const std::string& path) {
    stdfs::permissions(test::fspath(path), stdfs::perms::owner_write | stdfs::perms::group_write |
                       stdfs::perms::others_write, stdfs::perm_options::remove);
}

// Looks only at the owner's write bit, which is the bit that makereadonly clears and that
// clearallmarks is expected to give back.
bool isreadonly(const std::string& path) {
    return (stdfs::status(test::fspath(path)).permissions() & stdfs::perms::owner_write) == stdfs::perms::none;
}

class Collect : public ::testing::Test {
protected:
    // resetjob empties the counters and tables before each test, so entries collected by an
    // earlier test never show up in this one.
    void SetUp() override { engine.resetjob(); }

    // The tables are indexed from 1, with slot 0 unused, so entries 1 to entrycount are taken from
    // filename; this assumes that every counted entry was also stored.
    std::vector<std::string> collected() const {
        return {engine.filename.begin() + 1, engine.filename.begin() + 1 + engine.entrycount};
    }
    // Reads the same 1-based range from jobname, which only orderwork fills, so it is meaningful
    // only after orderwork has run.
    std::vector<std::string> worklist() const {
        return {engine.jobname.begin() + 1, engine.jobname.begin() + 1 + engine.entrycount};
    }

    TempDir dir;
    RecordingPause pause;
    // The expected orders below assume that folder listings come back sorted by name, which is
    // what this wrapper around the native file system is relied on to give.
    test::SortedFileSystem fs{nativefilesystem()};
    // Declared after fs and pause because the engine is built on both and needs them to be
    // constructed first.
    Engine engine{fs, pause};
};

// Collection goes depth-first in listing order: a, then a/sub, then y.txt, then x.txt, then b.txt.
// The work list sorts by depth, deepest first. With a at base+1, a/sub and x.txt at base+2 and
// y.txt at base+3, the ties at base+2 and base+1 put the entry collected later first. Folders
// carry size 0 and jobdir 1.
TEST_F(Collect, FiveEntryExampleGivesTheDeepestFirstWorkList) {
    test::makefolder(dir / "a/sub");
    test::writefile(dir / "a/sub/y.txt", "yy");
    test::writefile(dir / "a/x.txt", "xxx");
    test::writefile(dir / "b.txt", "bbbb");

    engine.collectpath(dir / "a");
    engine.collectpath(dir / "b.txt");
    EXPECT_EQ(collected(), (std::vector<std::string>{dir / "a", dir / "a/sub", dir / "a/sub/y.txt",
                                                     dir / "a/x.txt", dir / "b.txt"}));
    EXPECT_EQ(engine.entrycount, 5);
    EXPECT_EQ(engine.filecount, 3);
    EXPECT_EQ(engine.foldercount, 2);

    engine.orderwork();
    EXPECT_EQ(worklist(), (std::vector<std::string>{dir / "a/sub/y.txt", dir / "a/x.txt", dir / "a/sub",
                                                    dir / "b.txt", dir / "a"}));
    EXPECT_EQ(std::vector<std::int64_t>(engine.jobsize.begin() + 1, engine.jobsize.begin() + 6),
              (std::vector<std::int64_t>{2, 3, 0, 4, 0}));
    EXPECT_EQ(std::vector<std::int32_t>(engine.jobdir.begin() + 1, engine.jobdir.begin() + 6),
              (std::vector<std::int32_t>{0, 0, 1, 0, 1}));
    // Counts the separators in the temporary folder's own path, so the expected depth does not
    // depend on where TempDir happens to live.
    const auto base = static_cast<std::int32_t>(
        std::count_if(dir.path().begin(), dir.path().end(),
                      [&](char c) { return fs.separators().find(c) != std::string_view::npos; }));
    EXPECT_EQ(engine.maxdepth, base + 3);
}

// One row per kind of entry. The row says how to make the entry at the path and which dirflag
// collection must give it.
struct Classification {
    const char* what;
    std::function<void(const std::string&)> make;
    std::int32_t dirflag;
};

class Classify : public Collect, public ::testing::WithParamInterface<Classification> {};

// Exactly one of filecount and foldercount goes up. The missing row shows that a path that does
// not exist is still stored and counted as a file, and the read-only rows show that the mark does
// not change how an entry is classified.
TEST_P(Classify, StoresTheEntryAsFileOrFolder) {
    const std::string path = dir / "entry";
    GetParam().make(path);
    engine.collectpath(path);
    EXPECT_EQ(engine.entrycount, 1);
    EXPECT_EQ(engine.filename[1], path);
    EXPECT_EQ(engine.dirflag[1], GetParam().dirflag);
    EXPECT_EQ(engine.filecount, 1 - GetParam().dirflag);
    EXPECT_EQ(engine.foldercount, GetParam().dirflag);
}

// The name lambda turns what into the test's suffix, which is why the row names use underscores
// only.
INSTANTIATE_TEST_SUITE_P(
    Words, Classify,
    ::testing::Values(
        Classification{"plain_file", [](const std::string& p) { test::writefile(p, "x"); }, 0},
        Classification{"folder", [](const std::string& p) { test::makefolder(p); }, 1},
        Classification{"readonly_file", [](const std::string& p) { test::writefile(p, "x"); makereadonly(p); }, 0},
        Classification{"readonly_folder", [](const std::string& p) { test::makefolder(p); makereadonly(p); }, 1},
        Classification{"missing", [](const std::string&) {}, 0}),
    [](const auto& row) { return std::string(row.param.what); });

// Sorted listing puts ..x before .profile because a dot sorts before p. foldercount is 2, for f
// and f/empty, and the empty folder adds only itself.
TEST_F(Collect, SkipsDotAndDotDotButNotNamesThatStartWithThem) {
    test::makefolder(dir / "f/empty");
    test::writefile(dir / "f/.profile", "p");
    test::writefile(dir / "f/..x", "q");
    engine.collectpath(dir / "f");
    EXPECT_EQ(collected(), (std::vector<std::string>{dir / "f", dir / "f/..x", dir / "f/.profile", dir / "f/empty"}));
    EXPECT_EQ(engine.foldercount, 2);
}

// collectpath leaves the read-only mark alone, and only clearallmarks removes it. Checking in both
// places pins down which call does the change.
TEST_F(Collect, CollectionChangesNoAttribute) {
    test::writefile(dir / "ro.txt", "r");
    makereadonly(dir / "ro.txt");
    engine.collectpath(dir / "ro.txt");
    EXPECT_TRUE(isreadonly(dir / "ro.txt"));
    engine.clearallmarks();
    EXPECT_FALSE(isreadonly(dir / "ro.txt"));
}

// Refuses to open entries up, as a file system does for another user's entries.
class NoOpeningUp final : public ForwardingFileSystem {
public:
    using ForwardingFileSystem::ForwardingFileSystem;
    // A request for exactly attr::archive is answered with 1 and never reaches the disk, while
    // every other word is forwarded. This lets the test see what clearallmarks does when setting
    // that word is refused.
    std::int32_t setattributes(const std::string& path, std::int32_t word, const FileId& expect) override {
        if (word == attr::archive) return 1;
        return ForwardingFileSystem::setattributes(path, word, expect);
    }
};

// The file that was read-only stays read-only. The one that was writable is never made read-only
// along the way.
TEST(Marks, AnEntryThatCannotBeOpenedUpKeepsTheMarksItHad) {
    TempDir dir;
    RecordingPause pause;
    NoOpeningUp fs{nativefilesystem()};
    Engine engine{fs, pause};
    engine.resetjob();
    test::writefile(dir / "open.txt", "o");
    test::writefile(dir / "shut.txt", "s");
    makereadonly(dir / "shut.txt");
    engine.collectpath(dir / "open.txt");
    engine.collectpath(dir / "shut.txt");
    engine.clearallmarks();
    EXPECT_FALSE(isreadonly(dir / "open.txt"));  // not shut on the way to a write that fails
    EXPECT_TRUE(isreadonly(dir / "shut.txt"));
}

// The names f1000 to f2000 sort in numeric order, and zz_last_folder sorts after all of them.
TEST_F(Collect, TheLimitCountsEveryPathButStoresOnly999) {
    test::makefolder(dir / "big");
    for (int k = 0; k < 1001; ++k) test::writefile(dir / ("big/f" + std::to_string(1000 + k)), "");
    test::makefolder(dir / "big/zz_last_folder");
    test::writefile(dir / "big/zz_last_folder/inside", "");
    engine.collectpath(dir / "big");
    // The folder, 1001 files and the last folder are offered; what lies beyond the 999th is not.
    EXPECT_EQ(engine.entrycount, 1003);
    EXPECT_EQ(engine.filecount + engine.foldercount, 999);
    // Slot 1 holds big and slots 2 to 999 hold f1000 onward. That makes 998 files, so the last
    // stored entry is f1997.
    EXPECT_EQ(engine.filename[999], dir / "big/f1997");
}

// Collecting the same path a second time adds no slot and no count, so the work list holds it
// once.
TEST_F(Collect, TheSamePathTwiceIsCollectedOnce) {
    test::writefile(dir / "twice.txt", "t");
    engine.collectpath(dir / "twice.txt");
    engine.collectpath(dir / "twice.txt");
    engine.orderwork();
    EXPECT_EQ(worklist(), (std::vector<std::string>{dir / "twice.txt"}));
    EXPECT_EQ(engine.filecount, 1);
}

// ソフト/a.txt and soft/表.txt each lie two separators below dir. Depth comes from separators alone,
// so the multibyte characters in either name must not raise it.
TEST_F(Collect, JapaneseNamesAddNoDepthOfTheirOwn) {
    test::makefolder(dir / "ソフト");
    test::makefolder(dir / "soft");
    test::writefile(dir / "ソフト/a.txt", "a");
    test::writefile(dir / "soft/表.txt", "b");
    engine.collectpath(dir / "ソフト/a.txt");
    engine.collectpath(dir / "soft");
    engine.orderwork();
    // Both files have the same depth: the later collected comes first.
    EXPECT_EQ(worklist(), (std::vector<std::string>{dir / "soft/表.txt", dir / "ソフト/a.txt", dir / "soft"}));
}

// gone.txt and kept.txt have the same depth, and gone.txt was collected later, so it takes slot 1.
// orderwork keeps the 5 bytes recorded at collection even though the file no longer exists.
TEST_F(Collect, SizesAreThoseSeenAtCollection) {
    test::writefile(dir / "gone.txt", "12345");
    test::writefile(dir / "kept.txt", "123");
    engine.collectpath(dir / "kept.txt");
    engine.collectpath(dir / "gone.txt");
    stdfs::remove(test::fspath(dir / "gone.txt"));
    engine.orderwork();
    // No second look: the overwrite finds out that it is gone, and reports it.
    EXPECT_EQ(engine.jobname[1], dir / "gone.txt");
    EXPECT_EQ(engine.jobsize[1], 5);
    EXPECT_EQ(engine.jobsize[2], 3);
}

// notes.txt is given as a relative name while dir is the working directory, and it comes back as a
// full path. The working directory is restored before any expectation, so a failing test cannot
// leave the process inside dir. sub and notes.txt tie at base+1, and sub, collected later, comes
// first, which leaves notes.txt in slot 3.
TEST_F(Collect, RelativeNamesAreResolvedWhereTheyStand) {
    test::makefolder(dir / "sub");
    test::writefile(dir / "notes.txt", "n");
    test::writefile(dir / "sub/deep.txt", "d");
    const stdfs::path before = stdfs::current_path();
    stdfs::current_path(test::fspath(dir.path()));
    engine.collectpath("notes.txt");
    engine.collectpath(dir / "sub");
    engine.orderwork();
    stdfs::current_path(before);
    EXPECT_EQ(worklist(), (std::vector<std::string>{dir / "sub/deep.txt", dir / "sub", dir / "notes.txt"}));
    EXPECT_EQ(engine.jobsize[3], 1);
}

// resetjob also sets buffersize back to Engine::chunk, and after it the second job's work list
// holds only its own entry.
TEST_F(Collect, ASecondJobStartsFromClearedCounters) {
    test::writefile(dir / "one", "1");
    test::writefile(dir / "two", "2");
    engine.collectpath(dir / "one");
    engine.collectpath(dir / "two");
    engine.orderwork();
    engine.resetjob();
    EXPECT_EQ(engine.entrycount, 0);
    EXPECT_EQ(engine.maxdepth, 0);
    EXPECT_EQ(engine.filecount, 0);
    EXPECT_EQ(engine.buffersize, Engine::chunk);
    engine.collectpath(dir / "two");
    engine.orderwork();
    EXPECT_EQ(worklist(), std::vector<std::string>{dir / "two"});
}

// Collection as the forms use it before the warning: what it learns of files that overwriting
// cannot reach, and that it changes nothing while it only looks.
class CollectAhead : public ::testing::Test {
protected:
    // The flags and counters checked below, lookonly among them, start cleared in every test.
    void SetUp() override { engine.resetjob(); }

    TempDir dir;
    RecordingPause pause;
    // The layers are built in declaration order: the engine talks to the weak layer, which sits on
    // the fault layer, which sits on the sorted native file system.
    test::SortedFileSystem sorted{nativefilesystem()};
    FaultyFileSystem faulty{sorted};
    test::WeakFileSystem fs{faulty};
    Engine engine{fs, pause};
};

// marks names a.cow and b.cow by their bare names even though b.cow lies in sub. The count of 3
// covers a.cow, b.cow and c.zfs, while folder.cow, a folder, is not counted. a.cow is collected
// twice but counted once. The set keeps btrfs once.
TEST_F(CollectAhead, CountsTheFilesOverwritingCannotReachAndNamesTheirFileSystems) {
    test::makefolder(dir / "top/sub");
    test::makefolder(dir / "top/folder.cow");
    test::writefile(dir / "top/a.cow", "a");
    test::writefile(dir / "top/sub/b.cow", "b");
    test::writefile(dir / "top/c.zfs", "c");
    test::writefile(dir / "top/plain.txt", "p");
    fs.marks = {{"a.cow", "btrfs"}, {"b.cow", "btrfs"}, {"c.zfs", "ZFS"}, {"folder.cow", "btrfs"}};
    engine.collectpath(dir / "top");
    engine.collectpath(dir / "top/a.cow");  // met a second time: not a second file
    EXPECT_EQ(engine.filecount, 4);
    EXPECT_EQ(engine.weakcount, 3);
    EXPECT_EQ(engine.weakfilesystems, (std::set<std::string>{"ZFS", "btrfs"}));
    engine.resetjob();
    EXPECT_EQ(engine.weakcount, 0);
    EXPECT_TRUE(engine.weakfilesystems.empty());
}

// With the first findfirst failing with error 13 and lookonly on, the folder is stored with that
// error, nothing inside it is listed, and no attribute is set.
TEST_F(CollectAhead, ALookOnlyCollectionOpensNoFolderThatCannotBeListed) {
    test::makefolder(dir / "shut");
    test::writefile(dir / "shut/inside.txt", "i");
    faulty.failnth(FsOp::findfirst, 1, false, 13);
    engine.lookonly = true;
    engine.collectpath(dir / "shut");
    EXPECT_EQ(faulty.calls(FsOp::setattributes), 0);
    EXPECT_EQ(faulty.calls(FsOp::findfirst), 1);
    EXPECT_EQ(engine.entrycount, 1);
    EXPECT_EQ(engine.fileerror[1], 13);  // left, and reported, should the job run on this table

    // The collection for the job opens it to its owner and looks again.
    engine.resetjob();
    // resetjob also clears lookonly. With the same failure armed again, collection now sets
    // attributes, lists the folder a second time and finds inside.txt, so there are 2 entries and
    // the folder's error is cleared.
    EXPECT_FALSE(engine.lookonly);
    faulty.failnth(FsOp::findfirst, 1, false, 13);
    engine.collectpath(dir / "shut");
    EXPECT_GT(faulty.calls(FsOp::setattributes), 0);
    EXPECT_EQ(engine.entrycount, 2);
    EXPECT_EQ(engine.fileerror[1], 0);
}

}  // namespace
}  // namespace qv
