// The Win32 file system backend on real files in fresh temporary folders.
#include "platform/platform.h"
#include "platform/win32/wide.h"
#include "tests/support.h"

#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace qv {
namespace {

using test::TempDir;
using win32::towide;

FileSystem& native() { return nativefilesystem(); }

// Every entry of one folder search, by name.
std::map<std::string, FindData> search(const std::string& folder) {
    std::map<std::string, FindData> entries;
    FindData entry;
    const FileSystem::Handle handle = native().findfirst(folder, entry);
    if (handle == FileSystem::invalid_handle) return entries;
    do {
        entries[entry.name] = entry;
    } while (native().findnext(handle, entry));
    native().findclose(handle);
    return entries;
}

std::int64_t writetext(FileSystem::Handle file, const std::string& text) {
    return native().write(file, text.data(), static_cast<std::uint32_t>(text.size()));
}

std::string contents(const std::string& path) {
    const auto bytes = test::readfile(path);
    return std::string(bytes.begin(), bytes.end());
}

constexpr std::int32_t marks = attr::readonly | attr::hidden | attr::system;

// --- attribute words ---------------------------------------------------------------------

struct WordCase {
    std::int32_t written;
    std::int32_t marks;  // the read-only, hidden and system marks that must read back
};

// In this order each word must replace the previous one whole: a backend that only adds
// marks, or that keeps the old word, fails right after 7.
const WordCase filewords[] = {
    {attr::readonly | attr::hidden | attr::system, 7},
    {attr::archive, 0},
    {attr::hidden, attr::hidden},
    {attr::system | attr::archive, attr::system},
    {0, 0},
    {attr::readonly, attr::readonly},
    {attr::readonly | attr::hidden | attr::system | attr::archive, 7},
    {attr::hidden, attr::hidden},
};

TEST(Win32Attributes, FileWordsAreWrittenWholeAndReadBack) {
    TempDir dir;
    const std::string file = dir / "word.bin";
    test::writefile(file, "data");
    EXPECT_EQ(native().getattributes(file) & (marks | attr::directory), 0);
    for (const WordCase& c : filewords) {
        SCOPED_TRACE("written word " + std::to_string(c.written));
        ASSERT_EQ(native().setattributes(file, c.written), 0);
        const std::int32_t word = native().getattributes(file);
        EXPECT_EQ(word & marks, c.marks);
        EXPECT_EQ(word & attr::directory, 0);
    }
    // The archive mark is what a plain file reports once the other marks are gone.
    ASSERT_EQ(native().setattributes(file, attr::archive), 0);
    EXPECT_EQ(native().getattributes(file), attr::archive);
}

TEST(Win32Attributes, FolderKeepsItsDirectoryMarkWhateverIsWritten) {
    TempDir dir;
    const std::string folder = dir / "sub";
    test::makefolder(folder);
    EXPECT_EQ(native().getattributes(folder) & (marks | attr::directory), attr::directory);
    const WordCase folderwords[] = {
        {attr::hidden | attr::system, attr::hidden | attr::system},
        {attr::directory, 0},
        {attr::hidden, attr::hidden},
        {attr::archive, 0},
        {attr::system, attr::system},
        {0, 0},
    };
    for (const WordCase& c : folderwords) {
        SCOPED_TRACE("written word " + std::to_string(c.written));
        ASSERT_EQ(native().setattributes(folder, c.written), 0);
        const std::int32_t word = native().getattributes(folder);
        EXPECT_EQ(word & (attr::hidden | attr::system), c.marks);
        EXPECT_NE(word & attr::directory, 0);
    }
}

TEST(Win32Attributes, MissingEntryGivesMinusOneAndTheSystemError) {
    TempDir dir;
    EXPECT_EQ(native().getattributes(dir / "missing.txt"), attr::invalid);
    EXPECT_EQ(native().setattributes(dir / "missing.txt", attr::archive),
              static_cast<std::int32_t>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(native().setattributes(dir / "nofolder/missing.txt", attr::archive),
              static_cast<std::int32_t>(ERROR_PATH_NOT_FOUND));
}

TEST(Win32Attributes, ReadOnlyFileResistsDeletionUntilTheMarkIsCleared) {
    TempDir dir;
    const std::string file = dir / "locked.txt";
    test::writefile(file, "keep");
    ASSERT_EQ(native().setattributes(file, attr::readonly), 0);
    EXPECT_FALSE(native().removefile(file));
    EXPECT_TRUE(test::exists(file));
    ASSERT_EQ(native().setattributes(file, attr::archive), 0);
    EXPECT_TRUE(native().removefile(file));
    EXPECT_FALSE(test::exists(file));
}

// --- folder search and entry lookup ------------------------------------------------------

TEST(Win32Search, ListsEveryEntryWithDotsSizesAndKinds) {
    TempDir dir;
    test::writefile(dir / "three.txt", "abc");
    test::writefile(dir / "empty.txt", "");
    test::makefolder(dir / "sub");
    test::writefile(dir / "sub/inner.txt", std::string(5000, 'x'));
    ASSERT_EQ(native().setattributes(dir / "empty.txt", attr::hidden), 0);

    for (const std::string& folder : {dir.path(), dir.path() + "\\", dir.path() + "/"}) {
        SCOPED_TRACE(folder);
        const auto entries = search(folder);
        std::vector<std::string> names;
        for (const auto& [name, entry] : entries) names.push_back(name);
        EXPECT_EQ(names, (std::vector<std::string>{".", "..", "empty.txt", "sub", "three.txt"}));
        if (names.size() != 5) continue;
        EXPECT_EQ(entries.at("three.txt").size, 3u);
        EXPECT_EQ(entries.at("three.txt").attributes & attr::directory, 0);
        EXPECT_EQ(entries.at("empty.txt").attributes & attr::hidden, attr::hidden);
        EXPECT_EQ(entries.at("sub").size, 0u);
        EXPECT_NE(entries.at("sub").attributes & attr::directory, 0);
        EXPECT_NE(entries.at(".").attributes & attr::directory, 0);
    }
}

TEST(Win32Search, EmptyFolderStillFindsItsDotEntries) {
    TempDir dir;
    const auto entries = search(dir.path());
    EXPECT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries.count("."), 1u);
    EXPECT_EQ(entries.count(".."), 1u);
}

TEST(Win32Search, NothingFoundForFilesAndMissingPaths) {
    TempDir dir;
    test::writefile(dir / "plain.txt", "abc");
    FindData entry;
    for (const std::string& path : {dir / "plain.txt", dir / "missing", dir / "missing/deeper"}) {
        SCOPED_TRACE(path);
        const FileSystem::Handle handle = native().findfirst(path, entry);
        EXPECT_EQ(handle, FileSystem::invalid_handle);
        native().findclose(handle);
    }
}

TEST(Win32Search, SearchesOfNestedFoldersStayApart) {
    // The engine keeps one search open per folder level while it walks the level below.
    TempDir dir;
    test::makefolder(dir / "a/b");
    test::writefile(dir / "a/b/leaf.txt", "1");
    test::writefile(dir / "a/top.txt", "12");
    FindData outer;
    FindData inner;
    const FileSystem::Handle first = native().findfirst(dir / "a", outer);
    ASSERT_NE(first, FileSystem::invalid_handle);
    const FileSystem::Handle second = native().findfirst(dir / "a/b", inner);
    ASSERT_NE(second, FileSystem::invalid_handle);
    EXPECT_NE(first, second);
    std::vector<std::string> outernames{outer.name};
    std::vector<std::string> innernames{inner.name};
    while (native().findnext(second, inner)) innernames.push_back(inner.name);
    while (native().findnext(first, outer)) outernames.push_back(outer.name);
    native().findclose(second);
    native().findclose(first);
    std::sort(outernames.begin(), outernames.end());
    std::sort(innernames.begin(), innernames.end());
    EXPECT_EQ(outernames, (std::vector<std::string>{".", "..", "b", "top.txt"}));
    EXPECT_EQ(innernames, (std::vector<std::string>{".", "..", "leaf.txt"}));
}

TEST(Win32Search, DriveRootIsSearchable) {
    FindData entry;
    const FileSystem::Handle handle = native().findfirst("C:\\", entry);
    ASSERT_NE(handle, FileSystem::invalid_handle);
    EXPECT_FALSE(entry.name.empty());
    native().findclose(handle);
}

TEST(Win32Entry, FileFolderAndRootAreFoundWithoutSearchingTheirInside) {
    TempDir dir;
    test::writefile(dir / "file.dat", 12345, 0x5a);
    test::makefolder(dir / "folder");
    test::writefile(dir / "folder/inside.txt", "zz");

    FindData entry;
    ASSERT_TRUE(native().findentry(dir / "file.dat", entry));
    EXPECT_EQ(entry.name, "file.dat");
    EXPECT_EQ(entry.size, 12345u);
    EXPECT_EQ(entry.attributes & attr::directory, 0);

    entry = FindData{"stale", 99, 99};
    ASSERT_TRUE(native().findentry(dir / "folder", entry));
    EXPECT_EQ(entry.name, "folder");
    EXPECT_EQ(entry.size, 0u);
    EXPECT_NE(entry.attributes & attr::directory, 0);

    entry = FindData{"stale", 99, 99};
    ASSERT_TRUE(native().findentry("C:\\", entry));
    EXPECT_EQ(entry.name, "");
    EXPECT_NE(entry.attributes & attr::directory, 0);
    EXPECT_EQ(entry.size, 0u);

    EXPECT_FALSE(native().findentry(dir / "missing.dat", entry));
}

TEST(Win32Entry, SizeBeyondFourGigabytesIsReportedWhole) {
    TempDir dir;
    const std::string path = dir / "huge.bin";
    HANDLE file = CreateFileW(towide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Sparse where the volume allows it, so that no real space is taken.
    DWORD returned = 0;
    DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    const std::uint64_t size = (std::uint64_t{4} << 30) + 123;
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    const bool extended = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    if (!extended) GTEST_SKIP() << "the volume cannot hold a file of 5 GiB";

    FindData entry;
    ASSERT_TRUE(native().findentry(path, entry));
    EXPECT_EQ(entry.size, size);
    const auto entries = search(dir.path());
    ASSERT_EQ(entries.count("huge.bin"), 1u);
    EXPECT_EQ(entries.at("huge.bin").size, size);
    // What the engine keeps: the low 32 bits as a signed number.
    EXPECT_EQ(static_cast<std::int32_t>(entries.at("huge.bin").size), 123);
}

// --- opening, reading and writing --------------------------------------------------------

TEST(Win32Open, CreateAlwaysCutsAnExistingFileAndCreatesAMissingOne) {
    TempDir dir;
    test::writefile(dir / "old.txt", "0123456789");
    for (const std::string& path : {dir / "old.txt", dir / "new.txt"}) {
        SCOPED_TRACE(path);
        const FileSystem::Handle file = native().createalways(path);
        ASSERT_NE(file, FileSystem::invalid_handle);
        EXPECT_EQ(native().getattributes(path) & attr::directory, 0);
        native().close(file);
        EXPECT_EQ(contents(path), "");
    }
}

TEST(Win32Open, OverwriteKeepsTheLengthAndWritesFromTheFirstByte) {
    TempDir dir;
    const std::string path = dir / "keep.txt";
    test::writefile(path, "0123456789");
    const FileSystem::Handle file = native().openoverwrite(path);
    ASSERT_NE(file, FileSystem::invalid_handle);
    EXPECT_EQ(writetext(file, "ab"), 2);
    EXPECT_TRUE(native().flush(file));
    native().close(file);
    EXPECT_EQ(contents(path), "ab23456789");

    const FileSystem::Handle created = native().openoverwrite(dir / "fresh.txt");
    ASSERT_NE(created, FileSystem::invalid_handle);
    EXPECT_EQ(writetext(created, "xyz"), 3);
    native().close(created);
    EXPECT_EQ(contents(dir / "fresh.txt"), "xyz");
}

TEST(Win32Open, ReadHandleReadsAndRefusesWrites) {
    TempDir dir;
    const std::string path = dir / "read.txt";
    test::writefile(path, "hello");
    EXPECT_EQ(native().openread(dir / "missing.txt"), FileSystem::invalid_handle);
    const FileSystem::Handle file = native().openread(path);
    ASSERT_NE(file, FileSystem::invalid_handle);
    char buffer[16] = {};
    EXPECT_EQ(native().read(file, buffer, sizeof buffer), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_EQ(native().read(file, buffer, sizeof buffer), 0);
    EXPECT_EQ(writetext(file, "no"), -1);
    native().close(file);
    EXPECT_EQ(contents(path), "hello");
}

TEST(Win32Open, FolderCannotBeOpenedAsAFile) {
    TempDir dir;
    test::makefolder(dir / "sub");
    EXPECT_EQ(native().createalways(dir / "sub"), FileSystem::invalid_handle);
    EXPECT_EQ(native().openoverwrite(dir / "sub"), FileSystem::invalid_handle);
    EXPECT_NE(native().getattributes(dir / "sub") & attr::directory, 0);
}

// A file held open without sharing by somebody else: nothing may cut, open, rename or
// delete it, which is exactly the case the engine's retry cycle exists for.
class Win32HeldFile : public ::testing::Test {
protected:
    void SetUp() override {
        test::writefile(path, "precious");
        holder = CreateFileW(towide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    }
    void TearDown() override {
        if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
    }

    TempDir dir;
    std::string path = dir / "held.txt";
    HANDLE holder = INVALID_HANDLE_VALUE;
};

TEST_F(Win32HeldFile, EveryChangeFailsAndTheFileStaysIntact) {
    EXPECT_EQ(native().createalways(path), FileSystem::invalid_handle);
    EXPECT_EQ(native().openoverwrite(path), FileSystem::invalid_handle);
    EXPECT_FALSE(native().rename(path, dir / "moved.txt"));
    EXPECT_FALSE(native().removefile(path));
    CloseHandle(holder);
    holder = INVALID_HANDLE_VALUE;
    EXPECT_EQ(contents(path), "precious");
    EXPECT_FALSE(test::exists(dir / "moved.txt"));
    // Once let go, the same calls work.
    EXPECT_TRUE(native().rename(path, dir / "moved.txt"));
    EXPECT_TRUE(native().removefile(dir / "moved.txt"));
}

TEST_F(Win32HeldFile, OwnHandleOfCreateAlwaysExcludesASecondOpen) {
    CloseHandle(holder);
    holder = INVALID_HANDLE_VALUE;
    const FileSystem::Handle first = native().createalways(path);
    ASSERT_NE(first, FileSystem::invalid_handle);
    EXPECT_EQ(native().createalways(path), FileSystem::invalid_handle);
    EXPECT_EQ(native().openoverwrite(path), FileSystem::invalid_handle);
    EXPECT_EQ(native().openread(path), FileSystem::invalid_handle);
    native().close(first);
}

// --- rename and removal ------------------------------------------------------------------

struct RenameCase {
    const char* name;
    bool folder;
};

TEST(Win32Rename, FileAndFolderTakeTheNewNameInTheirFolder) {
    for (const RenameCase c : {RenameCase{"file", false}, RenameCase{"folder", true}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string from = dir / "before";
        const std::string to = dir / "]1abcdef";
        if (c.folder) {
            test::makefolder(from);
            test::writefile(from + "\\inner.txt", "in");
        } else {
            test::writefile(from, "content");
        }
        ASSERT_TRUE(native().rename(from, to));
        EXPECT_EQ(test::listfolder(dir.path()), std::vector<std::string>{"]1abcdef"});
        EXPECT_EQ(contents(c.folder ? to + "\\inner.txt" : to), c.folder ? "in" : "content");
    }
}

TEST(Win32Rename, NeverReplacesAnExistingEntry) {
    TempDir dir;
    test::writefile(dir / "a.txt", "first");
    test::writefile(dir / "b.txt", "second");
    test::makefolder(dir / "sub");
    EXPECT_FALSE(native().rename(dir / "a.txt", dir / "b.txt"));
    EXPECT_FALSE(native().rename(dir / "a.txt", dir / "sub"));
    test::makefolder(dir / "other");
    EXPECT_FALSE(native().rename(dir / "other", dir / "sub"));
    EXPECT_EQ(contents(dir / "a.txt"), "first");
    EXPECT_EQ(contents(dir / "b.txt"), "second");
    EXPECT_EQ(test::listfolder(dir.path()),
              (std::vector<std::string>{"a.txt", "b.txt", "other", "sub"}));
    EXPECT_FALSE(native().rename(dir / "missing.txt", dir / "c.txt"));
}

TEST(Win32Remove, FolderGoesOnlyWhenEmpty) {
    TempDir dir;
    test::makefolder(dir / "full");
    test::writefile(dir / "full/one.txt", "1");
    EXPECT_FALSE(native().removefolder(dir / "full"));
    EXPECT_TRUE(test::exists(dir / "full/one.txt"));
    EXPECT_FALSE(native().removefile(dir / "full"));
    EXPECT_TRUE(native().removefile(dir / "full/one.txt"));
    EXPECT_TRUE(native().removefolder(dir / "full"));
    EXPECT_FALSE(test::exists(dir / "full"));
    EXPECT_FALSE(native().removefolder(dir / "full"));
    EXPECT_FALSE(native().removefile(dir / "full"));
}

// --- names -------------------------------------------------------------------------------

TEST(Win32Names, JapaneseNamesRoundTripThroughEveryCall) {
    TempDir dir;
    const std::string folder = dir / "ソフト表";
    const std::string file = folder + "\\日本語のファイル.txt";
    const std::string renamed = folder + "\\]1ノート表示";
    ASSERT_TRUE(CreateDirectoryW(towide(folder).c_str(), nullptr));

    const FileSystem::Handle handle = native().createalways(file);
    ASSERT_NE(handle, FileSystem::invalid_handle);
    EXPECT_EQ(writetext(handle, "内容"), 6);
    native().close(handle);

    const auto entries = search(folder);
    ASSERT_EQ(entries.count("日本語のファイル.txt"), 1u);
    EXPECT_EQ(entries.at("日本語のファイル.txt").size, 6u);
    EXPECT_EQ(search(dir.path()).count("ソフト表"), 1u);

    FindData entry;
    ASSERT_TRUE(native().findentry(file, entry));
    EXPECT_EQ(entry.name, "日本語のファイル.txt");
    ASSERT_EQ(native().setattributes(file, attr::hidden), 0);
    EXPECT_EQ(native().getattributes(file) & attr::hidden, attr::hidden);
    ASSERT_EQ(native().setattributes(file, attr::archive), 0);

    ASSERT_TRUE(native().rename(file, renamed));
    EXPECT_EQ(test::listfolder(folder), std::vector<std::string>{"]1ノート表示"});
    EXPECT_EQ(contents(renamed), "内容");
    EXPECT_TRUE(native().removefile(renamed));
    EXPECT_TRUE(native().removefolder(folder));
    EXPECT_FALSE(test::exists(folder));
}

struct PathCase {
    const char* path;
    const char* folder;
    const char* name;
};

TEST(Win32Paths, FolderAndNamePartsSplitAtBackslashSlashAndColon) {
    const PathCase cases[] = {
        {"C:\\dir\\file.txt", "C:\\dir\\", "file.txt"},
        {"C:/dir/file.txt", "C:/dir/", "file.txt"},
        {"C:\\dir/sub\\file", "C:\\dir/sub\\", "file"},
        {"C:\\dir\\sub/file", "C:\\dir\\sub/", "file"},
        {"D:name", "D:", "name"},
        {"D:\\", "D:\\", ""},
        {"D:\\\\x.txt", "D:\\\\", "x.txt"},
        {"\\\\server\\share\\f.doc", "\\\\server\\share\\", "f.doc"},
        {"plain.txt", "", "plain.txt"},
        {"C:\\ソフト\\表.txt", "C:\\ソフト\\", "表.txt"},
    };
    EXPECT_EQ(native().separator(), '\\');
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(folderpart(native(), c.path), c.folder);
        EXPECT_EQ(namepart(native(), c.path), c.name);
    }
}

}  // namespace
}  // namespace qv
