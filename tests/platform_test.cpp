// The native file-system backend: path parts, attribute words, searches, opens, renames and
// removals on real entries, links and pipes included.
#include "platform/platform.h"
#include "platform/weakfs.h"
#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#endif

namespace qv {
namespace {

// One path and the two parts the backend should split it into; in every case the folder part keeps
// its closing separator, so folder and name joined give back the path, as "dir/sub/" plus "" does.
struct PathCase {
    const char* path;
    const char* folder;
    const char* name;
};

class PathParts : public ::testing::TestWithParam<PathCase> {};

// Both parts come from one split just after the last separator the platform knows; on POSIX only
// '/' counts, so "/a/b\\c.txt" splits into "/a/" and "b\\c.txt".
TEST_P(PathParts, SplitAfterTheLastFolderEnd) {
    const FileSystem& fs = nativefilesystem();
    EXPECT_EQ(folderpart(fs, GetParam().path), GetParam().folder);
    EXPECT_EQ(namepart(fs, GetParam().path), GetParam().name);
}

// The cases shared by both platforms come first, then each platform's own; an empty path gives two
// empty parts, and "//a" keeps both slashes in its folder part, since only the name after the last
// slash is taken off.
const PathCase pathcases[] = {
    PathCase{"", "", ""},
    PathCase{"a.txt", "", "a.txt"},
    PathCase{"dir/a.txt", "dir/", "a.txt"},
    PathCase{"dir/sub/", "dir/sub/", ""},
    PathCase{"日本/語のファイル.txt", "日本/", "語のファイル.txt"},
#ifdef _WIN32
    PathCase{"C:\\a\\b.txt", "C:\\a\\", "b.txt"},
    PathCase{"C:\\", "C:\\", ""},
    PathCase{"C:b.txt", "C:", "b.txt"},
    PathCase{"C:\\a/b\\c", "C:\\a/b\\", "c"},
    PathCase{"\\\\?\\C:\\long\\x", "\\\\?\\C:\\long\\", "x"},
    PathCase{"D:\\ソフト\\a.txt", "D:\\ソフト\\", "a.txt"},
#else
    PathCase{"/", "/", ""},
    PathCase{"/a/b.txt", "/a/", "b.txt"},
    PathCase{"//a", "//", "a"},
    // A backslash and a colon are ordinary characters in a POSIX name.
    PathCase{"/a/b\\c.txt", "/a/", "b\\c.txt"},
    PathCase{"a\\b", "", "a\\b"},
    PathCase{"/a/C:x", "/a/", "C:x"},
#endif
};

// With no name generator, gtest names these cases by their index in the table.
INSTANTIATE_TEST_SUITE_P(Native, PathParts, ::testing::ValuesIn(pathcases));

// The real pause calls back at least once a slice, so that a window stays answered, and a stop
// ends it at once instead of after its whole length.
TEST(RealPauses, CallBackEverySliceAndEndWhenTold) {
    // Four traced runs. A length of four slices, with a callback that always says go on, calls it
    // four times, returns true, and lets at least four slices pass on the clock. A callback that
    // says stop on its second call ends the pause at once and makes it return false. A length of
    // zero still calls back once. A length of one slice plus one unit calls back twice: once for
    // the whole slice and once for the short rest.
    Pause& pause = realpause();
    int calls = 0;
    const std::uint64_t before = pause.now();
    EXPECT_TRUE(pause.pause(4 * Pause::slice, [&] { return ++calls > 0; }));
    EXPECT_EQ(calls, 4);
    EXPECT_GE(pause.now(), before + 4 * Pause::slice);

    calls = 0;
    EXPECT_FALSE(pause.pause(600000, [&] { return ++calls < 2; }));  // ten minutes, unless told
    EXPECT_EQ(calls, 2);

    calls = 0;
    EXPECT_TRUE(pause.pause(0, [&] { return ++calls > 0; }));
    EXPECT_EQ(calls, 1);

    calls = 0;
    EXPECT_TRUE(pause.pause(Pause::slice + 1, [&] { return ++calls > 0; }));  // a last short slice
    EXPECT_EQ(calls, 2);
}

// Whether an overwrite reaches a file's old blocks, from what each system reports. Both tables
// run on both platforms: the verdicts are plain functions of numbers and names.
TEST(WeakFileSystems, LinuxTypesAndInodeFlags) {
    // One reported file-system type and inode flag word, and the name the program should give the
    // file system where an overwrite cannot reach the old blocks; "" means it can.
    struct Case {
        std::uint32_t type;
        std::uint32_t flags;
        const char* verdict;
    };
    // Flags other than nocowflag, used to show that only that one flag changes a btrfs verdict.
    constexpr std::uint32_t immutable = 0x10, noatime = 0x80;
    const Case cases[] = {
        {0x9123683E, 0, "btrfs"},
        {0x9123683E, immutable | noatime, "btrfs"},  // other flags change nothing
        {0x9123683E, nocowflag, ""},                  // written in place
        {0x9123683E, nocowflag | noatime, ""},
        {0x2FC12FC1, 0, "ZFS"},
        {0x2FC12FC1, nocowflag, "ZFS"},  // the flag means nothing there
        {0xCA451A4E, 0, "bcachefs"},
        {0x3434, 0, "NILFS2"},
        {0xF2F52010, 0, "F2FS"},
        {0xEF53, 0, ""},      // ext2, ext3, ext4
        {0xEF53, nocowflag, ""},
        {0x58465342, 0, ""},  // xfs
        {0x01021994, 0, ""},  // tmpfs
        {0x4D44, 0, ""},      // FAT
        {0x2011BAB0, 0, ""},  // exFAT
        {0x5346544E, 0, ""},  // NTFS (ntfs3)
        {0, 0, ""},
    };
    // The type and flags are printed in hex so that a failing case can be found in the table.
    for (const Case& c : cases) {
        EXPECT_EQ(weakfilesystem(c.type, c.flags), c.verdict) << std::hex << c.type << " flags " << c.flags;
    }
}

TEST(WeakFileSystems, WindowsVolumesAndAttributes) {
    // A volume's file-system name and a file's attribute word, with the verdict expected for them.
    struct Case {
        const char* filesystem;
        std::uint32_t attributes;
        const char* verdict;
    };
    // Attribute bits that must not change a verdict; only compressedattribute, from the backend,
    // does.
    constexpr std::uint32_t archive = 0x20, readonly = 0x1, sparse = 0x200, encrypted = 0x4000;
    // The cases show the rules: NTFS is weak only for a compressed file, ReFS is weak whatever the
    // attributes and however its name is cased, and a compressed file is named "NTFS 圧縮" even when
    // the volume gives no name.
    const Case cases[] = {
        {"NTFS", archive, ""},
        {"NTFS", readonly | sparse | encrypted, ""},
        {"NTFS", archive | compressedattribute, "NTFS 圧縮"},
        {"ReFS", archive, "ReFS"},
        {"REFS", archive, "ReFS"},
        {"ReFS", compressedattribute, "ReFS"},
        {"FAT32", archive, ""},
        {"exFAT", archive, ""},
        {"", archive, ""},  // the volume would not say: nothing to go by
        {"", compressedattribute, "NTFS 圧縮"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(weakvolume(c.filesystem, c.attributes), c.verdict) << c.filesystem << " " << std::hex << c.attributes;
    }
}

// The backend's own codes for the failures the report words; the rest keep the system's message.
TEST(Reasons, CommonCodesOfThisSystem) {
    // A system error code and the reason the backend should sort it into.
    struct Case {
        std::int32_t error;
        Reason reason;
    };
#ifdef _WIN32
    const Case cases[] = {
        {5, Reason::denied},        // ERROR_ACCESS_DENIED
        {1314, Reason::denied},     // ERROR_PRIVILEGE_NOT_HELD
        {32, Reason::inuse},        // ERROR_SHARING_VIOLATION
        {33, Reason::inuse},        // ERROR_LOCK_VIOLATION
        {1224, Reason::inuse},      // ERROR_USER_MAPPED_FILE
        {19, Reason::readonly},     // ERROR_WRITE_PROTECT
        {2, Reason::notfound},      // ERROR_FILE_NOT_FOUND
        {3, Reason::notfound},      // ERROR_PATH_NOT_FOUND
        {112, Reason::nospace},     // ERROR_DISK_FULL
        {39, Reason::nospace},      // ERROR_HANDLE_DISK_FULL
        {206, Reason::toolong},     // ERROR_FILENAME_EXCED_RANGE
        {17, Reason::otherfs},      // ERROR_NOT_SAME_DEVICE
        {4395, Reason::changed},    // ERROR_REPARSE_POINT_ENCOUNTERED
        {145, Reason::notempty},    // ERROR_DIR_NOT_EMPTY
        {23, Reason::other},        // ERROR_CRC
        {31, Reason::other},        // ERROR_GEN_FAILURE
    };
#else
    // The POSIX table; EEXIST and EIO have no reason of their own and fall to other.
    const Case cases[] = {
        {EACCES, Reason::denied},       {EPERM, Reason::denied},      {EBUSY, Reason::inuse},
        {ETXTBSY, Reason::inuse},       {EROFS, Reason::readonly},    {ENOENT, Reason::notfound},
        {ENOTDIR, Reason::notfound},    {ENOSPC, Reason::nospace},    {EDQUOT, Reason::nospace},
        {ENAMETOOLONG, Reason::toolong}, {EXDEV, Reason::otherfs},    {ELOOP, Reason::changed},
        {ENOTEMPTY, Reason::notempty},  {EIO, Reason::other},         {EEXIST, Reason::other},
    };
#endif
    // Each code must map to its reason; for other and denied the report also shows the system's
    // text, so that text must be present and must not end in a newline.
    for (const Case& c : cases) {
        EXPECT_EQ(reasonof(c.error), c.reason) << c.error;
        // The report shows the system's own words where it has none of its own.
        if (c.reason != Reason::other && c.reason != Reason::denied) continue;
        ASSERT_FALSE(systemmessage(c.error).empty()) << c.error;
        EXPECT_NE(systemmessage(c.error).back(), '\n') << c.error;
    }
    // Zero is no failure; the backend's own fault codes map to reasons of their own, and none of
    // them, nor zero, has any system text.
    EXPECT_EQ(reasonof(0), Reason::none);
    EXPECT_EQ(reasonof(fault::changed), Reason::changed);
    EXPECT_EQ(reasonof(fault::notregular), Reason::changed);
    EXPECT_EQ(reasonof(fault::unknown), Reason::unknown);
    for (const std::int32_t ours : {0, fault::changed, fault::notregular, fault::unknown}) {
        EXPECT_EQ(systemmessage(ours), "") << ours;
    }
}

#ifndef _WIN32

using test::TempDir;

// Permission bits of the entry itself, setuid, setgid and sticky included; lstat keeps a link's
// own mode from standing in for its target's.
mode_t modeof(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// False for a missing entry as well as for anything that is not a link.
bool islink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The kinds of entry that the tests build in a fresh folder.
enum class Kind { file, folder, fifo, linktofile, linktofolder, danglinglink, missing };

// Each test gets a fresh temporary folder, so the names used by make never meet entries from
// another test.
class Posix : public ::testing::Test {
protected:
    // Makes `name` of the given kind and owner permissions; a link's target is `name`.target,
    // a file holding "target".
    std::string make(const std::string& name, Kind kind, mode_t mode = 0644) {
        // The `/` of TempDir gives a plain string path beneath the folder.
        const std::string path = dir / name;
        const std::string target = path + ".target";
        // Link kinds apply `mode` to the target and return early, since a chmod on the link's path
        // would follow it; a dangling link points at a target that is never made, and a missing
        // entry is only a name.
        switch (kind) {
            case Kind::file: test::writefile(path, "content"); break;
            case Kind::folder: test::makefolder(path); break;
            case Kind::fifo: EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0); break;
            case Kind::linktofile:
                test::writefile(target, "target");
                EXPECT_EQ(::chmod(target.c_str(), mode), 0);
                EXPECT_EQ(::symlink(target.c_str(), path.c_str()), 0);
                return path;
            case Kind::linktofolder:
                test::makefolder(target);
                test::writefile(target + "/inside", "inside");
                EXPECT_EQ(::chmod(target.c_str(), mode), 0);
                EXPECT_EQ(::symlink(target.c_str(), path.c_str()), 0);
                return path;
            case Kind::danglinglink: EXPECT_EQ(::symlink(target.c_str(), path.c_str()), 0); return path;
            case Kind::missing: return path;
        }
        // A fifo is made with 0644 and only here gets the mode asked for.
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
        return path;
    }

    TempDir dir;
    FileSystem& fs = nativefilesystem();
};

// An entry kind and mode, and the attribute word the backend should report for it; -1 stands for
// no entry.
struct WordCase {
    const char* what;
    Kind kind;
    mode_t mode;
    std::int32_t word;
};

class AttributeWords : public Posix, public ::testing::WithParamInterface<WordCase> {};

// Three views of one entry must agree: getattributes, findentry on its path, and the entry as a
// search of its folder lists it.
TEST_P(AttributeWords, ComeFromTheEntryItself) {
    const std::string path = make("entry", GetParam().kind, GetParam().mode);
    EXPECT_EQ(fs.getattributes(path), GetParam().word);

    FindData found;
    // A missing entry has no find result, so there is no listing to check.
    if (GetParam().kind == Kind::missing) {
        EXPECT_FALSE(fs.findentry(path, found));
        return;
    }
    ASSERT_TRUE(fs.findentry(path, found));
    EXPECT_EQ(found.name, "entry");
    EXPECT_EQ(found.attributes, GetParam().word);
    // The folder's listing reports the same word.
    FindData listed;
    // The search goes on to the end of the folder, so the entry is checked wherever the system
    // puts it.
    const FileSystem::Handle search = fs.findfirst(dir.path(), listed);
    ASSERT_NE(search, FileSystem::invalid_handle);
    bool seen = false;
    do {
        if (listed.name == "entry") {
            seen = true;
            EXPECT_EQ(listed.attributes, GetParam().word);
        }
    } while (fs.findnext(search, listed));
    fs.findclose(search);
    EXPECT_TRUE(seen);
}

// Only owner write decides the read-only bit, worth 1: a folder at 0577 gives 16 plus 1, a file at
// 0466 gives 32 plus 1, and a write-only file at 0200 stays at 32. A pipe reports what a file
// does. Every link gets 1024 with 32, never 16, even when it points at a folder.
INSTANTIATE_TEST_SUITE_P(Kinds, AttributeWords, ::testing::Values(
    WordCase{"Folder", Kind::folder, 0755, 16},
    WordCase{"FolderWithoutOwnerWrite", Kind::folder, 0577, 17},
    WordCase{"File", Kind::file, 0644, 32},
    WordCase{"FileWriteOnly", Kind::file, 0200, 32},
    WordCase{"FileWithoutOwnerWrite", Kind::file, 0466, 33},
    WordCase{"FileWithNoPermission", Kind::file, 0000, 33},
    WordCase{"Pipe", Kind::fifo, 0644, 32},
    // A link is a link, whatever it points at: never followed.
    WordCase{"LinkToFile", Kind::linktofile, 0444, 1024 | 32},
    WordCase{"LinkToFolder", Kind::linktofolder, 0755, 1024 | 32},
    WordCase{"DanglingLink", Kind::danglinglink, 0644, 1024 | 32},
    WordCase{"Missing", Kind::missing, 0644, -1}),
    [](const ::testing::TestParamInfo<WordCase>& p) { return p.param.what; });

// A mode before, the word given to setattributes, and the mode expected afterwards.
struct SetCase {
    const char* what;
    Kind kind;
    mode_t before;
    std::int32_t word;
    mode_t after;  // of the entry, or of a link's target
};

class SetAttributes : public Posix, public ::testing::WithParamInterface<SetCase> {};

// Zero is success. For a link, the link must stay a link and its target's mode must not change,
// which shows the call never acts through it.
TEST_P(SetAttributes, MapTheReadOnlyMarkOntoOwnerWrite) {
    const std::string path = make("entry", GetParam().kind, GetParam().before);
    EXPECT_EQ(fs.setattributes(path, GetParam().word), 0);
    if (GetParam().kind == Kind::linktofile || GetParam().kind == Kind::linktofolder) {
        EXPECT_TRUE(islink(path));
        EXPECT_EQ(modeof(path + ".target"), GetParam().after);
    } else {
        EXPECT_EQ(modeof(path), GetParam().after);
    }
}

// Traced rules: the read-only bit 1 takes away owner write and nothing else (0666 to 0466);
// without it owner write is added (0444 to 0644), a file also gets owner read (0000 to 0600), and
// a folder gets owner read, write and search (0155 to 0755). Hidden, system and the directory mark
// are ignored.
INSTANTIATE_TEST_SUITE_P(Words, SetAttributes, ::testing::Values(
    SetCase{"ArchiveMakesAFileWritable", Kind::file, 0444, 32, 0644},
    SetCase{"DirectoryMarkMakesAFileWritable", Kind::file, 0444, 16, 0644},
    SetCase{"HiddenAndSystemMeanNothing", Kind::file, 0444, 32 | 4 | 2, 0644},
    SetCase{"AFileGetsReadAndWrite", Kind::file, 0000, 32, 0600},
    SetCase{"ReadOnlyTakesOwnerWriteAlone", Kind::file, 0666, 33, 0466},
    SetCase{"AWritableFileStaysAsItIs", Kind::file, 0640, 32, 0640},
    SetCase{"AFolderGetsReadWriteAndSearch", Kind::folder, 0000, 16, 0700},
    SetCase{"AFolderKeepsTheRest", Kind::folder, 0155, 32, 0755},
    SetCase{"ReadOnlyFolder", Kind::folder, 0755, 17, 0555},
    SetCase{"NothingThroughALinkToAReadOnlyFile", Kind::linktofile, 0444, 32, 0444},
    SetCase{"NothingThroughALinkToAWritableFile", Kind::linktofile, 0644, 33, 0644},
    SetCase{"NothingThroughALinkToAFolder", Kind::linktofolder, 0500, 16, 0500}),
    [](const ::testing::TestParamInfo<SetCase>& p) { return p.param.what; });

// A nonzero return is the failure; the error itself is checked in RealRefusalsCarryTheirReasons.
TEST_F(Posix, SetAttributesOnAMissingEntryReportsAnError) {
    EXPECT_NE(fs.setattributes(dir / "missing", 32), 0);
}

// Every entry of one search, in the system's order.
std::vector<FindData> listing(FileSystem& fs, const std::string& folder) {
    // A search that cannot begin gives an empty list rather than a failure.
    std::vector<FindData> entries;
    FindData entry;
    const FileSystem::Handle search = fs.findfirst(folder, entry);
    if (search == FileSystem::invalid_handle) return entries;
    do entries.push_back(entry);
    while (fs.findnext(search, entry));
    // A search that has ended must keep reporting the end rather than start again.
    EXPECT_FALSE(fs.findnext(search, entry));  // stays at its end
    fs.findclose(search);
    return entries;
}

// Sorted, so that comparisons do not depend on the order the system lists entries in.
std::vector<std::string> names(const std::vector<FindData>& entries) {
    std::vector<std::string> result;
    for (const auto& e : entries) result.push_back(e.name);
    std::sort(result.begin(), result.end());
    return result;
}

// A fresh folder lists only "." and ".."; after the entries are made, names starting with a dot
// are listed too, and the link is listed as itself beside link.target, which make created. The
// nine entries come back again when the folder is given with a trailing '/'.
TEST_F(Posix, SearchListsDotsAndEveryEntry) {
    EXPECT_EQ(names(listing(fs, dir.path())), (std::vector<std::string>{".", ".."}));

    make(".hidden", Kind::file);
    make("file", Kind::file, 0444);
    make("folder", Kind::folder);
    make("link", Kind::linktofolder);  // also makes link.target
    make("pipe", Kind::fifo);
    make("日本語", Kind::file);
    EXPECT_EQ(names(listing(fs, dir.path())),
              (std::vector<std::string>{".", "..", ".hidden", "file", "folder", "link",
                                        "link.target", "pipe", "日本語"}));
    // With a trailing separator too.
    EXPECT_EQ(listing(fs, dir.path() + "/").size(), 9u);
}

TEST_F(Posix, SearchesRunSideBySide) {
    // A walk keeps the search of every level open while it lists the level beneath.
    test::makefolder(dir / "outer/inner");
    test::writefile(dir / "outer/inner/x", "x");
    FindData a;
    FindData b;
    // Both searches are open at once and must have handles of their own.
    const FileSystem::Handle outer = fs.findfirst(dir / "outer", a);
    const FileSystem::Handle inner = fs.findfirst(dir / "outer/inner", b);
    ASSERT_NE(outer, FileSystem::invalid_handle);
    ASSERT_NE(inner, FileSystem::invalid_handle);
    EXPECT_NE(outer, inner);
    std::vector<FindData> outerseen{a};
    std::vector<FindData> innerseen{b};
    while (fs.findnext(inner, b)) innerseen.push_back(b);
    fs.findclose(inner);
    while (fs.findnext(outer, a)) outerseen.push_back(a);
    fs.findclose(outer);
    EXPECT_EQ(names(outerseen), (std::vector<std::string>{".", "..", "inner"}));
    EXPECT_EQ(names(innerseen), (std::vector<std::string>{".", "..", "x"}));
}

class SearchRefuses : public Posix, public ::testing::WithParamInterface<Kind> {};

// findfirst begins only on a real folder: a link to a folder is not followed, and a file, a pipe,
// a dangling link or a missing name gives no search.
TEST_P(SearchRefuses, AnythingButARealFolder) {
    const std::string path = make("entry", GetParam());
    FindData entry;
    EXPECT_EQ(fs.findfirst(path, entry), FileSystem::invalid_handle);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SearchRefuses,
                         ::testing::Values(Kind::file, Kind::missing, Kind::linktofolder,
                                           Kind::danglinglink, Kind::fifo));

TEST_F(Posix, SizesAre64BitAndZeroForAllButFiles) {
    // Five GiB plus three bytes does not fit in 32 bits; resize_file makes the file sparse, so no
    // disk space is taken, and the test is skipped where the file system cannot hold such a size.
    const std::uint64_t big = (std::uint64_t{5} << 30) + 3;  // over 4 GiB, sparse
    const std::string path = dir / "big";
    test::writefile(path, "");
    std::error_code ec;
    std::filesystem::resize_file(test::fspath(path), big, ec);
    if (ec) GTEST_SKIP() << "no sparse file of 5 GiB here: " << ec.message();
    // A link made straight to the big file, so that a size taken through the link would show as
    // five GiB instead of zero.
    ASSERT_EQ(::symlink(path.c_str(), (dir / "link").c_str()), 0);
    make("folder", Kind::folder);
    make("pipe", Kind::fifo);

    const struct {
        const char* name;
        std::uint64_t size;
    } expected[] = {{"big", big}, {"link", 0}, {"folder", 0}, {"pipe", 0}};
    // Sizes are checked twice, from findentry and from the folder's listing, and both must agree
    // with the table.
    const auto listed = listing(fs, dir.path());
    for (const auto& e : expected) {
        FindData found;
        ASSERT_TRUE(fs.findentry(dir / e.name, found)) << e.name;
        EXPECT_EQ(found.size, e.size) << e.name;
        const auto it = std::find_if(listed.begin(), listed.end(),
                                     [&](const FindData& f) { return f.name == e.name; });
        ASSERT_NE(it, listed.end()) << e.name;
        EXPECT_EQ(it->size, e.size) << e.name;
    }
}

// The two opens that write: both never reach through a link, and never wait on a pipe.
enum class Open { createalways, openoverwrite };

// Only openoverwrite takes a Status, and it is dropped here; the tests look only at the handle.
FileSystem::Handle openwith(FileSystem& fs, Open how, const std::string& path) {
    Status status;
    return how == Open::createalways ? fs.createalways(path) : fs.openoverwrite(path, {}, status);
}

class OpenRefuses : public Posix, public ::testing::WithParamInterface<std::tuple<Open, Kind>> {};

TEST_P(OpenRefuses, LinksPipesAndFolders) {
    // `kind` is tested after the open, so its use here is to make the entry and to keep a link
    // target's bytes for comparison.
    const auto [how, kind] = GetParam();
    const std::string path = make("entry", kind);
    const std::string target = path + ".target";
    const std::vector<std::uint8_t> before =
        kind == Kind::linktofile ? test::readfile(target) : std::vector<std::uint8_t>{};

    // The open runs on its own thread, so that one that waits on a pipe shows up as a timeout
    // rather than a test that never ends; the init-capture copies `how` because a structured
    // binding cannot be captured by name in C++17.
    auto opening = std::async(std::launch::async, [&, how = how] { return openwith(fs, how, path); });
    if (opening.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Free the waiting open by taking the other end of the pipe, then fail.
        const int other = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
        ADD_FAILURE() << "the open waits on the pipe";
        FileSystem::Handle h = opening.get();
        fs.close(h);
        if (other >= 0) ::close(other);
        return;
    }
    const FileSystem::Handle handle = opening.get();
    // Every kind here must be refused; what follows checks that the refusal left nothing changed
    // beyond the link.
    EXPECT_EQ(handle, FileSystem::invalid_handle);
    fs.close(handle);

    switch (kind) {
        case Kind::linktofile:
            EXPECT_TRUE(islink(path));
            EXPECT_EQ(test::readfile(target), before);
            break;
        case Kind::danglinglink:
            EXPECT_TRUE(islink(path));
            EXPECT_FALSE(test::exists(target));  // nothing created at the far end
            break;
        case Kind::linktofolder:
            EXPECT_EQ(test::listfolder(target), std::vector<std::string>{"inside"});
            break;
        default: break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, OpenRefuses,
    ::testing::Combine(::testing::Values(Open::createalways, Open::openoverwrite),
                       ::testing::Values(Kind::linktofile, Kind::danglinglink, Kind::linktofolder,
                                         Kind::fifo, Kind::folder)));

// Which open, whether the file is there beforehand, and the content expected afterwards.
struct WriteCase {
    const char* what;
    Open how;
    bool existing;
    const char* expected;  // content after writing "AB" at the start; nullptr: no open
};

class OpenWrite : public Posix, public ::testing::WithParamInterface<WriteCase> {};

// An existing file holds "0123456789" and "AB" is written at its start, so the length left
// afterwards tells an overwrite from a cut.
TEST_P(OpenWrite, WritesFromTheFirstByte) {
    const std::string path = dir / "file";
    if (GetParam().existing) test::writefile(path, "0123456789");
    const FileSystem::Handle file = openwith(fs, GetParam().how, path);
    // Where no open is expected, the file must be neither created nor removed.
    if (GetParam().expected == nullptr) {
        EXPECT_EQ(file, FileSystem::invalid_handle);
        EXPECT_EQ(test::exists(path), GetParam().existing);
        return;
    }
    ASSERT_NE(file, FileSystem::invalid_handle);
    EXPECT_TRUE(fs.write(file, "AB", 2));
    EXPECT_TRUE(fs.flush(file));
    fs.close(file);
    const auto bytes = test::readfile(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), GetParam().expected);
}

// Traced: openoverwrite keeps the length and gives "AB23456789", while createalways cuts the file
// to the two bytes written, whether it was there or not.
INSTANTIATE_TEST_SUITE_P(Opens, OpenWrite, ::testing::Values(
    WriteCase{"OverwriteKeepsTheLength", Open::openoverwrite, true, "AB23456789"},
    WriteCase{"OverwriteNeverCreatesAMissingFile", Open::openoverwrite, false, nullptr},
    WriteCase{"CreateAlwaysCuts", Open::createalways, true, "AB"},
    WriteCase{"CreateAlwaysCreatesAMissingFile", Open::createalways, false, "AB"}),
    [](const ::testing::TestParamInfo<WriteCase>& p) { return p.param.what; });

TEST_F(Posix, AFailedOpenMakesWritesAndFlushFail) {
    // A handle that was never opened can be neither written nor flushed.
    EXPECT_FALSE(fs.write(FileSystem::invalid_handle, "AB", 2));
    EXPECT_FALSE(fs.flush(FileSystem::invalid_handle));
}

// The entries at the old and new names, and whether the rename should succeed.
struct RenameCase {
    const char* what;
    Kind from;
    Kind to;
    bool renamed;
};

class PosixRename : public Posix, public ::testing::WithParamInterface<RenameCase> {};

TEST_P(PosixRename, NeverReplacesAnEntry) {
    const std::string from = make("from", GetParam().from);
    const std::string to = make("to", GetParam().to);
    if (GetParam().to == Kind::folder) test::writefile(to + "/kept", "kept");
    // Attribute words taken beforehand show afterwards which entry stands at each name.
    const std::int32_t fromword = fs.getattributes(from);
    const std::int32_t toword = fs.getattributes(to);

    // The Status is read as a bool: success only where the new name is free; an entry of any kind
    // there, even a dangling link, makes the rename fail and leaves both sides as they were.
    EXPECT_EQ(static_cast<bool>(fs.rename(from, to)), GetParam().renamed);
    if (GetParam().renamed) {
        EXPECT_FALSE(test::exists(from));
        EXPECT_EQ(fs.getattributes(to), fromword);
    } else {
        EXPECT_EQ(fs.getattributes(from), fromword);
        EXPECT_EQ(fs.getattributes(to), toword);
        if (GetParam().to == Kind::file) {
            // A file made by make holds "content", seven bytes.
            EXPECT_EQ(test::readfile(to).size(), 7u);  // "content"
        }
        if (GetParam().to == Kind::folder) {
            EXPECT_EQ(test::listfolder(to), std::vector<std::string>{"kept"});
        }
    }
    // A link's target never moves.
    if (GetParam().from == Kind::linktofile) {
        EXPECT_TRUE(test::exists(from + ".target"));
    }
}

INSTANTIATE_TEST_SUITE_P(Entries, PosixRename, ::testing::Values(
    RenameCase{"FileToAFreeName", Kind::file, Kind::missing, true},
    RenameCase{"FolderToAFreeName", Kind::folder, Kind::missing, true},
    RenameCase{"LinkToAFreeNameMovesTheLinkAlone", Kind::linktofile, Kind::missing, true},
    RenameCase{"FileOntoAFile", Kind::file, Kind::file, false},
    RenameCase{"FileOntoAFolder", Kind::file, Kind::folder, false},
    RenameCase{"FolderOntoAFolder", Kind::folder, Kind::folder, false},
    RenameCase{"FileOntoADanglingLink", Kind::file, Kind::danglinglink, false},
    RenameCase{"AMissingEntry", Kind::missing, Kind::missing, false}),
    [](const ::testing::TestParamInfo<RenameCase>& p) { return p.param.what; });

// On POSIX, rename(2) replaces an empty folder in silence, so this case is checked on its own: the
// moved folder must keep its content and the empty one must stay empty.
TEST_F(Posix, RenameOntoAnEmptyFolderLeavesIt) {
    // An empty folder is what a plain rename would silently replace.
    const std::string from = make("from", Kind::folder);
    const std::string to = make("to", Kind::folder);
    test::writefile(from + "/mine", "mine");
    EXPECT_FALSE(fs.rename(from, to));
    EXPECT_EQ(test::listfolder(from), std::vector<std::string>{"mine"});
    EXPECT_TRUE(test::listfolder(to).empty());
}

// The entry kind, which call removes it, and whether it should go.
struct RemoveCase {
    const char* what;
    Kind kind;
    bool folder;  // removefolder rather than removefile
    bool removed;
};

class PosixRemove : public Posix, public ::testing::WithParamInterface<RemoveCase> {};

TEST_P(PosixRemove, TakesTheEntryAloneOrNothing) {
    const std::string path = make("entry", GetParam().kind);
    // removefile takes any link itself, one to a folder included, but never a folder; removefolder
    // takes only a real empty folder, so it refuses a link to one.
    const bool gone = static_cast<bool>(GetParam().folder ? fs.removefolder(path) : fs.removefile(path));
    EXPECT_EQ(gone, GetParam().removed);
    // A missing entry was never there, so it is absent whatever the call returned.
    EXPECT_EQ(test::exists(path), !GetParam().removed && GetParam().kind != Kind::missing);
    // A link's target, and what is inside it, stay.
    if (GetParam().kind == Kind::linktofile) {
        // A target made by make holds "target", six bytes.
        EXPECT_EQ(test::readfile(path + ".target").size(), 6u);  // "target"
    }
    if (GetParam().kind == Kind::linktofolder) {
        EXPECT_EQ(test::listfolder(path + ".target"), std::vector<std::string>{"inside"});
    }
}

INSTANTIATE_TEST_SUITE_P(Entries, PosixRemove, ::testing::Values(
    RemoveCase{"File", Kind::file, false, true},
    RemoveCase{"LinkToAFile", Kind::linktofile, false, true},
    RemoveCase{"LinkToAFolder", Kind::linktofolder, false, true},
    RemoveCase{"DanglingLink", Kind::danglinglink, false, true},
    RemoveCase{"FolderAsAFile", Kind::folder, false, false},
    RemoveCase{"MissingFile", Kind::missing, false, false},
    RemoveCase{"EmptyFolder", Kind::folder, true, true},
    RemoveCase{"FileAsAFolder", Kind::file, true, false},
    RemoveCase{"LinkToAFolderAsAFolder", Kind::linktofolder, true, false},
    RemoveCase{"MissingFolder", Kind::missing, true, false}),
    [](const ::testing::TestParamInfo<RemoveCase>& p) { return p.param.what; });

// A folder with an entry in it must fail and keep the entry.
TEST_F(Posix, AFolderThatHoldsEntriesIsNotRemoved) {
    const std::string path = make("folder", Kind::folder);
    test::writefile(path + "/x", "x");
    EXPECT_FALSE(fs.removefolder(path));
    EXPECT_EQ(test::listfolder(path), std::vector<std::string>{"x"});
}

// The errors of real refusals reach the caller and sort into the reasons the report words.
TEST_F(Posix, RealRefusalsCarryTheirReasons) {
    // Owner write is kept, so the first two refusals come from the folder's content and from the
    // missing name.
    const std::string folder = make("folder", Kind::folder, 0755);
    test::writefile(folder + "/x", "x");
    EXPECT_EQ(reasonof(fs.removefolder(folder).error), Reason::notempty);
    EXPECT_EQ(reasonof(fs.removefile(dir / "missing").error), Reason::notfound);
    // Root is not held back by the folder's permission bits, so the refusal cannot be made.
    if (::geteuid() == 0) GTEST_SKIP() << "root may change a folder it may not write";
    // Without write permission on the folder nothing in it can be removed; the mode is given back
    // at once, before the checks, so a failure cannot stop the temporary folder from being
    // removed.
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    const Status denied = fs.removefile(folder + "/x");
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    EXPECT_EQ(denied.error, EACCES);
    EXPECT_EQ(reasonof(denied.error), Reason::denied);
    EXPECT_TRUE(test::exists(folder + "/x"));
}

TEST(Instance, OneHolderOfANameAtATime) {
    // The lock belongs to one open file, so a second attempt fails even in this process.
    // The name is this process's own, so that runs side by side do not meet.
    const std::string name = "quorvane-platform-test-" + std::to_string(::getpid());
    // A null result means the name is already held.
    auto first = acquireinstance(name);
    ASSERT_NE(first, nullptr);
    // A second call for the same name fails at once, while a different name is free.
    EXPECT_EQ(acquireinstance(name), nullptr);
    EXPECT_NE(acquireinstance(name + "-other"), nullptr);
    // Releasing the first holder lets the name be taken again.
    first.reset();
    auto again = acquireinstance(name);
    EXPECT_NE(again, nullptr);
    again.reset();
    // Leave no lock files behind, wherever the backend keeps them.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Both places where lock files may be kept are tried; with XDG_RUNTIME_DIR unset the first
    // becomes "/quorvane", and an unlink of a path that is not there only fails.
    for (const std::string& folder : {std::string(runtime != nullptr ? runtime : "") + "/quorvane",
                                     "/tmp/quorvane-" + std::to_string(::geteuid())}) {
        for (const std::string& lock : {name, name + "-other"}) {
            ::unlink((folder + "/" + lock + ".lock").c_str());
        }
    }
}

#endif  // _WIN32

}  // namespace
}  // namespace qv
