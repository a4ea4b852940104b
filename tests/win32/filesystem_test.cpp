// The Win32 file system backend on real files in fresh temporary folders.
#include "platform/platform.h"
#include "platform/win32/wide.h"
#include "tests/support/support.h"

#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace qv {
namespace {

using test::TempDir;
using win32::towide;

// Short form for the backend reference that nativefilesystem() returns, so that each check below
// reads as native().call(...).
FileSystem& native() { return nativefilesystem(); }

// Every entry of one folder search, by name.
std::map<std::string, FindData> search(const std::string& folder) {
    // Keyed by name, so the listing comes back in std::string order and the tests can compare
    // whole name lists without sorting. For example, "." sorts before "..", which sorts before any
    // lowercase name.
    std::map<std::string, FindData> entries;
    FindData entry;
    // findfirst already fills `entry` with the first match. The do-while therefore records that
    // entry before findnext is asked for the next one.
    const FileSystem::Handle handle = native().findfirst(folder, entry);
    // A failed search yields an empty map and never reaches findclose. Callers cannot tell
    // "nothing found" from "folder not searchable"; tests that care use findfirst with a Status
    // instead.
    if (handle == FileSystem::invalid_handle) return entries;
    do {
        entries[entry.name] = entry;
    } while (native().findnext(handle, entry));
    // Only a handle that findfirst actually returned is closed here.
    native().findclose(handle);
    return entries;
}

// Narrows the length to the 32-bit count that write takes. The largest text in these tests is 3
// MiB, which fits.
Status writetext(FileSystem::Handle file, const std::string& text) {
    return native().write(file, text.data(), static_cast<std::uint32_t>(text.size()));
}

// The status a call returns when the system reports `error`.
std::int32_t code(DWORD error) { return static_cast<std::int32_t>(error); }

// EXPECT rather than ASSERT, so a failed lookup is recorded with the path in the message. The id
// of an unfilled FindData is then returned, and the comparisons that follow fail visibly instead
// of ending the test.
FileId idof(const std::string& path) {
    FindData entry;
    EXPECT_EQ(native().findentry(path, entry).error, 0) << path;
    return entry.id;
}

// Bytes turned into a string so that file contents compare directly with string literals.
std::string contents(const std::string& path) {
    const auto bytes = test::readfile(path);
    return std::string(bytes.begin(), bytes.end());
}

// An entry description that a look-up must overwrite whole.
FindData stale() {
    // Every field is set away from its default: name "stale", attributes and size 99, kind
    // special, and both ids known with made-up numbers. A lookup that leaves any field untouched
    // therefore shows up in the checks that follow it.
    FindData entry;
    entry.name = "stale";
    entry.attributes = 99;
    entry.size = 99;
    entry.kind = EntryKind::special;
    entry.id = FileId{1, 2, true};
    entry.parent = FileId{3, 4, true};
    return entry;
}

// The three marks whose bits must read back exactly as written. The directory and archive bits are
// checked separately, because the system may add or keep them on its own.
constexpr std::int32_t marks = attr::readonly | attr::hidden | attr::system;

// --- attribute words ---------------------------------------------------------------------

struct WordCase {
    // The whole attribute word passed to setattributes; it may include archive, which is not
    // compared.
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
    // A freshly written file carries none of the three marks and is not a folder, so the first
    // written word starts from a known state.
    EXPECT_EQ(native().getattributes(file) & (marks | attr::directory), 0);
    for (const WordCase& c : filewords) {
        SCOPED_TRACE("written word " + std::to_string(c.written));
        // ASSERT so that a failed write stops the loop, instead of reading back a word that was
        // never stored and blaming the next case.
        ASSERT_EQ(native().setattributes(file, c.written), 0);
        const std::int32_t word = native().getattributes(file);
        EXPECT_EQ(word & marks, c.marks);
        EXPECT_EQ(word & attr::directory, 0);
    }
    // The archive mark is what a plain file reports once the other marks are gone.
    ASSERT_EQ(native().setattributes(file, attr::archive), 0);
    // Compared whole rather than masked. After the loop the file must report exactly the archive
    // bit and nothing else.
    EXPECT_EQ(native().getattributes(file), attr::archive);
}

TEST(Win32Attributes, FolderKeepsItsDirectoryMarkWhateverIsWritten) {
    TempDir dir;
    const std::string folder = dir / "sub";
    test::makefolder(folder);
    // A fresh folder carries the directory bit and none of the three marks.
    EXPECT_EQ(native().getattributes(folder) & (marks | attr::directory), attr::directory);
    // Writing attr::directory alone, or 0, must clear hidden and system while the folder still
    // reports itself as a folder. The backend must therefore supply the directory bit itself, not
    // depend on the written word.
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
        // Checked on every pass, including after the word 0 was written.
        EXPECT_NE(word & attr::directory, 0);
    }
}

TEST(Win32Attributes, MissingEntryGivesMinusOneAndTheSystemError) {
    TempDir dir;
    // getattributes signals failure through its return value (attr::invalid), not through a
    // separate status.
    EXPECT_EQ(native().getattributes(dir / "missing.txt"), attr::invalid);
    // setattributes returns the raw system error as a signed number. That lets it tell a missing
    // file apart from a missing folder on the way to it.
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
    // The read-only mark alone makes removefile fail with the system's access-denied code and
    // leave the file in place.
    EXPECT_EQ(native().removefile(file).error, code(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(test::exists(file));
    // Writing archive replaces the whole word, which clears read-only; after that the same
    // removefile succeeds.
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

    // The same folder is named three ways: bare, with a trailing backslash and with a trailing
    // slash. Each must produce the same listing.
    for (const std::string& folder : {dir.path(), dir.path() + "\\", dir.path() + "/"}) {
        SCOPED_TRACE(folder);
        const auto entries = search(folder);
        std::vector<std::string> names;
        // Structured binding over the sorted map; names arrive already in order.
        for (const auto& [name, entry] : entries) names.push_back(name);
        EXPECT_EQ(names, (std::vector<std::string>{".", "..", "empty.txt", "sub", "three.txt"}));
        // Skips the per-entry checks when the listing is wrong, since map::at would throw on a
        // missing name.
        if (names.size() != 5) continue;
        EXPECT_EQ(entries.at("three.txt").size, 3u);
        EXPECT_EQ(entries.at("three.txt").attributes & attr::directory, 0);
        EXPECT_EQ(entries.at("empty.txt").attributes & attr::hidden, attr::hidden);
        // Folders report size 0 in a search.
        EXPECT_EQ(entries.at("sub").size, 0u);
        EXPECT_NE(entries.at("sub").attributes & attr::directory, 0);
        // The "." entry describes the searched folder itself, so it carries the directory bit and
        // folder kind.
        EXPECT_NE(entries.at(".").attributes & attr::directory, 0);
        EXPECT_EQ(entries.at("three.txt").kind, EntryKind::file);
        EXPECT_EQ(entries.at("empty.txt").kind, EntryKind::file);
        EXPECT_EQ(entries.at("sub").kind, EntryKind::folder);
        EXPECT_EQ(entries.at(".").kind, EntryKind::folder);
        EXPECT_FALSE(entries.at("three.txt").id.known);  // a search reads no file index
    }
}

TEST(Win32Search, EmptyFolderStillFindsItsDotEntries) {
    TempDir dir;
    const auto entries = search(dir.path());
    // Even an empty folder yields exactly two entries, the dot entries.
    EXPECT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries.count("."), 1u);
    EXPECT_EQ(entries.count(".."), 1u);
}

TEST(Win32Search, NothingFoundForFilesAndMissingPathsWithTheReason) {
    TempDir dir;
    test::writefile(dir / "plain.txt", "abc");
    FindData entry;
    // Each path fails for a different reason. A file is not searchable (ERROR_DIRECTORY), a
    // missing last part gives file-not-found, and a missing parent gives path-not-found.
    const std::pair<std::string, DWORD> cases[] = {
        {dir / "plain.txt", ERROR_DIRECTORY},
        {dir / "missing", ERROR_FILE_NOT_FOUND},
        {dir / "missing/deeper", ERROR_PATH_NOT_FOUND},
    };
    for (const auto& [path, error] : cases) {
        SCOPED_TRACE(path);
        Status status;
        // The overload with a Status reports why the search failed; the two-argument form used by
        // search() does not.
        const FileSystem::Handle handle = native().findfirst(path, entry, status);
        EXPECT_EQ(handle, FileSystem::invalid_handle);
        EXPECT_EQ(status.error, code(error));
        // findclose is called on the invalid handle as well; the test expects that call to return
        // normally.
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
    // The outer search is still open while the inner one is started and run to its end. The two
    // handles must not share state.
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
    // Sorted before comparing, because the test makes no claim about the order in which findnext
    // yields entries.
    std::sort(outernames.begin(), outernames.end());
    std::sort(innernames.begin(), innernames.end());
    EXPECT_EQ(outernames, (std::vector<std::string>{".", "..", "b", "top.txt"}));
    EXPECT_EQ(innernames, (std::vector<std::string>{".", "..", "leaf.txt"}));
}

TEST(Win32Search, DriveRootIsSearchable) {
    FindData entry;
    Status status;
    // Needs a drive C: to exist. Only success and a non-empty first name are checked, since a
    // root's contents vary.
    const FileSystem::Handle handle = native().findfirst("C:\\", entry, status);
    ASSERT_NE(handle, FileSystem::invalid_handle);
    EXPECT_EQ(status.error, 0);
    EXPECT_FALSE(entry.name.empty());
    native().findclose(handle);
}

TEST(Win32Entry, FileFolderAndRootAreFoundWithoutSearchingTheirInside) {
    TempDir dir;
    test::writefile(dir / "file.dat", 12345, 0x5a);
    test::makefolder(dir / "folder");
    test::writefile(dir / "folder/inside.txt", "zz");

    FindData entry;
    // Unlike a search, a lookup reads the file index, so the id comes back known.
    ASSERT_EQ(native().findentry(dir / "file.dat", entry).error, 0);
    EXPECT_EQ(entry.name, "file.dat");
    EXPECT_EQ(entry.size, 12345u);
    EXPECT_EQ(entry.attributes & attr::directory, 0);
    EXPECT_EQ(entry.kind, EntryKind::file);
    EXPECT_TRUE(entry.id.known);
    const FileId file = entry.id;

    // Reset to the stale values so that the folder lookup must overwrite every field the previous
    // lookup left.
    entry = stale();
    ASSERT_EQ(native().findentry(dir / "folder", entry).error, 0);
    EXPECT_EQ(entry.name, "folder");
    // A folder's size reads as 0 from a lookup too, matching what a search gives.
    EXPECT_EQ(entry.size, 0u);
    EXPECT_NE(entry.attributes & attr::directory, 0);
    EXPECT_EQ(entry.kind, EntryKind::folder);
    const FileId folder = entry.id;

    // Every entry has an identity of its own, on the one volume, and names the folder holding it.
    FindData inside;
    ASSERT_EQ(native().findentry(dir / "folder/inside.txt", inside).error, 0);
    EXPECT_TRUE(inside.id.known);
    EXPECT_TRUE(inside.parent.known);
    // The parent id of an entry equals the id that a lookup of its folder returns. Identities from
    // separate lookups are therefore comparable.
    EXPECT_EQ(inside.parent, folder);
    EXPECT_NE(inside.id, file);
    EXPECT_EQ(inside.id.volume, file.volume);
    // `entry` still holds the lookup of "folder", so its parent must be the temporary folder's own
    // id.
    EXPECT_EQ(entry.parent, idof(dir.path()));

    // Reset again, so that the root lookup is shown to clear the name and parent left by the
    // folder lookup.
    entry = stale();
    ASSERT_EQ(native().findentry("C:\\", entry).error, 0);
    // A drive root has no last path part, so its name is empty.
    EXPECT_EQ(entry.name, "");
    EXPECT_NE(entry.attributes & attr::directory, 0);
    EXPECT_EQ(entry.size, 0u);
    EXPECT_EQ(entry.kind, EntryKind::folder);
    EXPECT_TRUE(entry.id.known);
    EXPECT_FALSE(entry.parent.known);  // a root has no folder above it

    // Like the other calls, a lookup reports a missing entry and a missing parent folder with
    // separate codes.
    EXPECT_EQ(native().findentry(dir / "missing.dat", entry).error, code(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(native().findentry(dir / "nofolder/missing.dat", entry).error, code(ERROR_PATH_NOT_FOUND));
}

TEST(Win32Entry, SizeBeyondFourGigabytesIsReportedWhole) {
    TempDir dir;
    const std::string path = dir / "huge.bin";
    HANDLE file = CreateFileW(towide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Sparse where the volume allows it, so that no real space is taken.
    DWORD returned = 0;
    // The result is ignored. On volumes without sparse files the extension below either takes real
    // space or fails, and a failure leads to the skip.
    DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    // 4 GiB plus 123, that is 4294967296 + 123 = 4294967419 bytes. The value needs more than 32
    // bits, and its low 32 bits are 123.
    const std::uint64_t size = (std::uint64_t{4} << 30) + 123;
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    // SetEndOfFile runs only if moving the pointer worked. Either failure counts as "cannot
    // extend".
    const bool extended = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    // Closed before the possible skip, so the handle is not left open whichever way the test goes.
    CloseHandle(file);
    if (!extended) GTEST_SKIP() << "the volume cannot hold a file of 5 GiB";

    FindData entry;
    ASSERT_EQ(native().findentry(path, entry).error, 0);
    // The lookup reports all 64 bits, not the size cut to 32 bits.
    EXPECT_EQ(entry.size, size);
    const auto entries = search(dir.path());
    ASSERT_EQ(entries.count("huge.bin"), 1u);
    // A folder search must report the same full size.
    EXPECT_EQ(entries.at("huge.bin").size, size);
    // What the engine keeps: the low 32 bits as a signed number.
    EXPECT_EQ(static_cast<std::int32_t>(entries.at("huge.bin").size), 123);
}

// --- opening, reading and writing --------------------------------------------------------

TEST(Win32Open, CreateAlwaysCutsAnExistingFileAndCreatesAMissingOne) {
    TempDir dir;
    test::writefile(dir / "old.txt", "0123456789");
    // An existing file and a missing one both end up as an empty regular file once the handle is
    // closed.
    for (const std::string& path : {dir / "old.txt", dir / "new.txt"}) {
        SCOPED_TRACE(path);
        const FileSystem::Handle file = native().createalways(path);
        ASSERT_NE(file, FileSystem::invalid_handle);
        EXPECT_EQ(native().getattributes(path) & attr::directory, 0);
        native().close(file);
        // The old ten bytes are gone: createalways truncates.
        EXPECT_EQ(contents(path), "");
    }
}

TEST(Win32Open, OverwriteKeepsTheLengthAndWritesFromTheFirstByte) {
    TempDir dir;
    const std::string path = dir / "keep.txt";
    test::writefile(path, "0123456789");
    const FileId id = idof(path);
    // Run once with an unknown identity (FileId{}) and once with the file's real one. Both must
    // open, since the file has not been replaced.
    for (const FileId& expect : {FileId{}, id}) {
        SCOPED_TRACE(expect.known ? "with identity" : "without identity");
        Status status;
        const FileSystem::Handle file = native().openoverwrite(path, expect, status);
        ASSERT_NE(file, FileSystem::invalid_handle);
        EXPECT_EQ(status.error, 0);
        // The open does not truncate; the length stays 10 before and after the write.
        EXPECT_EQ(native().filesize(file), 10u);
        EXPECT_EQ(writetext(file, "ab").error, 0);
        EXPECT_EQ(native().filesize(file), 10u);
        EXPECT_EQ(native().flush(file).error, 0);
        native().close(file);
        // "ab" lands on bytes 0–1 of "0123456789", giving "ab23456789". The second pass writes the
        // same two bytes over them, so the expected text is the same.
        EXPECT_EQ(contents(path), "ab23456789");
    }
    // The file was written in place, not recreated, so its identity is unchanged.
    EXPECT_EQ(idof(path), id);
}

TEST(Win32Open, WritesGoWholeAndBeyondTheOldEnd) {
    TempDir dir;
    const std::string path = dir / "grow.bin";
    test::writefile(path, "xy");
    Status status;
    const FileSystem::Handle file = native().openoverwrite(path, {}, status);
    ASSERT_NE(file, FileSystem::invalid_handle);
    // 3 << 20 is 3145728 bytes, written to a file that held 2. write must keep going until all of
    // it is stored and let the file grow past its old end.
    const std::string block(3 << 20, 'q');  // more than one system write may take at once
    EXPECT_EQ(writetext(file, block).error, 0);
    // The size now equals the block length; the old 2-byte tail is overwritten, not appended to.
    EXPECT_EQ(native().filesize(file), block.size());
    native().close(file);
    EXPECT_EQ(contents(path), block);
}

TEST(Win32Open, NothingIsCreatedForAMissingFile) {
    TempDir dir;
    const std::pair<std::string, DWORD> cases[] = {
        {dir / "fresh.txt", ERROR_FILE_NOT_FOUND},
        {dir / "nofolder/fresh.txt", ERROR_PATH_NOT_FOUND},
    };
    for (const auto& [path, error] : cases) {
        SCOPED_TRACE(path);
        Status status;
        // openoverwrite and cut both work on existing files only. A missing name is reported with
        // the same two codes as elsewhere, and nothing is created.
        EXPECT_EQ(native().openoverwrite(path, {}, status), FileSystem::invalid_handle);
        EXPECT_EQ(status.error, code(error));
        EXPECT_EQ(native().cut(path, {}).error, code(error));
    }
    // Proof that neither call created a file, or the missing folder, along the way.
    EXPECT_EQ(test::listfolder(dir.path()), std::vector<std::string>{});
}

TEST(Win32Open, CutEmptiesTheSameFile) {
    TempDir dir;
    const std::string path = dir / "cut.txt";
    test::writefile(path, "0123456789");
    const FileId id = idof(path);
    // cut empties the file in place; the identity check below shows it is the same file, not a new
    // one.
    ASSERT_EQ(native().cut(path, id).error, 0);
    EXPECT_EQ(contents(path), "");
    EXPECT_EQ(idof(path), id);
    // Cutting a file that is already empty still reports success.
    ASSERT_EQ(native().cut(path, {}).error, 0);  // an empty file stays empty
    EXPECT_EQ(contents(path), "");
}

TEST(Win32Open, ReadHandleReadsAndRefusesWrites) {
    TempDir dir;
    const std::string path = dir / "read.txt";
    test::writefile(path, "hello");
    EXPECT_EQ(native().openread(dir / "missing.txt"), FileSystem::invalid_handle);
    const FileSystem::Handle file = native().openread(path);
    ASSERT_NE(file, FileSystem::invalid_handle);
    EXPECT_EQ(native().filesize(file), 5u);
    char buffer[16] = {};
    // read returns the number of bytes read, 5 here although the buffer holds 16. At end of file
    // the next call returns 0.
    EXPECT_EQ(native().read(file, buffer, sizeof buffer), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_EQ(native().read(file, buffer, sizeof buffer), 0);
    // A handle from openread has no write access, so a write through it fails with the system's
    // access-denied code.
    EXPECT_EQ(writetext(file, "no").error, code(ERROR_ACCESS_DENIED));
    native().close(file);
    EXPECT_EQ(contents(path), "hello");
}

TEST(Win32Open, InvalidHandleFailsEveryCall) {
    char buffer[4] = {};
    // Each call signals the bad handle in its own way: size 0, read -1, and write and flush the
    // system's invalid-handle code.
    EXPECT_EQ(native().filesize(FileSystem::invalid_handle), 0u);
    EXPECT_EQ(native().read(FileSystem::invalid_handle, buffer, sizeof buffer), -1);
    EXPECT_EQ(native().write(FileSystem::invalid_handle, buffer, sizeof buffer).error, code(ERROR_INVALID_HANDLE));
    EXPECT_EQ(native().flush(FileSystem::invalid_handle).error, code(ERROR_INVALID_HANDLE));
    // close is given the invalid handle too; the test only needs it to return.
    native().close(FileSystem::invalid_handle);
}

TEST(Win32Open, FolderIsNeverOpenedOrCutAsAFile) {
    TempDir dir;
    test::makefolder(dir / "sub");
    test::writefile(dir / "sub/inside.txt", "in");
    // createalways on a folder returns no handle.
    EXPECT_EQ(native().createalways(dir / "sub"), FileSystem::invalid_handle);
    Status status;
    EXPECT_EQ(native().openoverwrite(dir / "sub", {}, status), FileSystem::invalid_handle);
    // For a folder the backend answers with its own code fault::notregular rather than a system
    // error. The folder and its contents stay as they were.
    EXPECT_EQ(status.error, fault::notregular);
    EXPECT_EQ(native().cut(dir / "sub", {}).error, fault::notregular);
    EXPECT_NE(native().getattributes(dir / "sub") & attr::directory, 0);
    EXPECT_EQ(contents(dir / "sub/inside.txt"), "in");
}

TEST(Win32Open, ReadOnlyFileIsRefusedWithTheSystemsReason) {
    TempDir dir;
    const std::string path = dir / "locked.txt";
    test::writefile(path, "keep");
    ASSERT_EQ(native().setattributes(path, attr::readonly), 0);
    // Wine run by root writes whatever the mark says; Windows refuses.
    HANDLE probe = CreateFileW(towide(path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        // The mark is taken off before skipping, as it is at the end of the test.
        ASSERT_EQ(native().setattributes(path, attr::archive), 0);
        GTEST_SKIP() << "this system lets the process write a read-only file";
    }
    Status status;
    const FileSystem::Handle file = native().openoverwrite(path, {}, status);
    EXPECT_EQ(file, FileSystem::invalid_handle);
    // close on the invalid handle, which the test expects to return normally.
    native().close(file);
    EXPECT_EQ(status.error, code(ERROR_ACCESS_DENIED));
    // cut fails for the same reason and leaves the four bytes in place, as the final content check
    // shows.
    EXPECT_EQ(native().cut(path, {}).error, code(ERROR_ACCESS_DENIED));
    ASSERT_EQ(native().setattributes(path, attr::archive), 0);
    EXPECT_EQ(contents(path), "keep");
}

// A file held open without sharing by somebody else: nothing may cut, open, rename or
// delete it, which is exactly the case the engine's retry cycle exists for.
class Win32HeldFile : public ::testing::Test {
protected:
    void SetUp() override {
        // Share mode 0 on the holder excludes every other open of the file, whatever access it
        // asks for.
        test::writefile(path, "precious");
        holder = CreateFileW(towide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        // ASSERT inside SetUp ends the test before its body runs if the file could not be held.
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    }
    void TearDown() override {
        // Closes only if the handle is still held, since letgo may already have released it.
        if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
    }
    void letgo() {
        CloseHandle(holder);
        // Marked invalid so that TearDown does not close the same handle a second time.
        holder = INVALID_HANDLE_VALUE;
    }

    // Declaration order matters: `path` is built from `dir`, so `dir` must be constructed first.
    // `holder` starts invalid until SetUp opens it.
    TempDir dir;
    std::string path = dir / "held.txt";
    HANDLE holder = INVALID_HANDLE_VALUE;
};

TEST_F(Win32HeldFile, EveryChangeFailsWithASharingViolationAndTheFileStaysIntact) {
    const std::int32_t violation = code(ERROR_SHARING_VIOLATION);
    // Looking at it needs no share: the engine can still collect it.
    FindData entry;
    // A lookup needs no access to the file's data, so it works while the file is held and yields
    // the identity used below.
    ASSERT_EQ(native().findentry(path, entry).error, 0);
    const FileId id = entry.id;
    // 8 is the length of "precious".
    EXPECT_EQ(entry.size, 8u);

    // With the sharing violation, each call is handed the file's real identity, so the refusal
    // comes from the holder and not from an identity mismatch.
    EXPECT_EQ(native().createalways(path), FileSystem::invalid_handle);
    Status status;
    EXPECT_EQ(native().openoverwrite(path, id, status), FileSystem::invalid_handle);
    EXPECT_EQ(status.error, violation);
    EXPECT_EQ(native().cut(path, id).error, violation);
    EXPECT_EQ(native().rename(path, dir / "moved.txt", id).error, violation);
    EXPECT_EQ(native().removefile(path, id).error, violation);
    letgo();
    // Nothing was cut or overwritten while the file was held.
    EXPECT_EQ(contents(path), "precious");
    EXPECT_FALSE(test::exists(dir / "moved.txt"));
    // Once let go, the same calls work.
    EXPECT_EQ(native().rename(path, dir / "moved.txt", id).error, 0);
    EXPECT_EQ(native().removefile(dir / "moved.txt", id).error, 0);
    EXPECT_FALSE(test::exists(dir / "moved.txt"));
}

TEST_F(Win32HeldFile, TheRefusalReadsAsInUseWithTheSystemsOwnWords) {
    FindData entry;
    ASSERT_EQ(native().findentry(path, entry).error, 0);
    const Status refused = native().rename(path, dir / "moved.txt", entry.id);
    // reasonof maps the sharing-violation code to Reason::inuse. systemmessage must return text
    // for that code.
    EXPECT_EQ(reasonof(refused.error), Reason::inuse);
    EXPECT_FALSE(systemmessage(refused.error).empty());
}

TEST_F(Win32HeldFile, HolderThatSharesOnlyReadingStillBlocksWritingRenamingAndDeleting) {
    // The exclusive holder from SetUp is swapped for one that shares reading only.
    letgo();
    holder = CreateFileW(towide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const std::int32_t violation = code(ERROR_SHARING_VIOLATION);
    Status status;
    // Reading is shared, but the write and delete access these calls need is not, so each still
    // fails with a sharing violation.
    EXPECT_EQ(native().openoverwrite(path, {}, status), FileSystem::invalid_handle);
    EXPECT_EQ(status.error, violation);
    EXPECT_EQ(native().cut(path, {}).error, violation);
    EXPECT_EQ(native().rename(path, dir / "moved.txt").error, violation);
    EXPECT_EQ(native().removefile(path).error, violation);
    letgo();
    EXPECT_EQ(contents(path), "precious");
}

TEST_F(Win32HeldFile, OwnHandleOfCreateAlwaysExcludesASecondOpen) {
    letgo();
    // The holder is gone, so the backend's own handle is the only one; the calls below show which
    // opens it allows.
    const FileSystem::Handle first = native().createalways(path);
    ASSERT_NE(first, FileSystem::invalid_handle);
    // A second createalways, an overwrite and even a read-only open are all refused while the
    // first handle is open.
    EXPECT_EQ(native().createalways(path), FileSystem::invalid_handle);
    Status status;
    EXPECT_EQ(native().openoverwrite(path, {}, status), FileSystem::invalid_handle);
    EXPECT_EQ(status.error, code(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(native().openread(path), FileSystem::invalid_handle);
    native().close(first);
}

TEST_F(Win32HeldFile, OwnOverwriteHandleExcludesEveryOtherChange) {
    letgo();
    Status status;
    // Same for openoverwrite: its handle allows no other overwrite, read or cut.
    const FileSystem::Handle first = native().openoverwrite(path, {}, status);
    ASSERT_NE(first, FileSystem::invalid_handle);
    EXPECT_EQ(native().openoverwrite(path, {}, status), FileSystem::invalid_handle);
    EXPECT_EQ(status.error, code(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(native().openread(path), FileSystem::invalid_handle);
    EXPECT_EQ(native().cut(path, {}).error, code(ERROR_SHARING_VIOLATION));
    native().close(first);
    // The failed cut left the content whole.
    EXPECT_EQ(contents(path), "precious");
}

// --- identity ----------------------------------------------------------------------------

TEST(Win32Identity, SameEntryKeepsItsIdentityAcrossARenameAndACut) {
    TempDir dir;
    test::writefile(dir / "a.txt", "abc");
    test::makefolder(dir / "box");
    // Identities read before any change; each call below is handed the identity of the entry it
    // acts on.
    const FileId file = idof(dir / "a.txt");
    const FileId folder = idof(dir / "box");
    ASSERT_TRUE(file.known);
    ASSERT_TRUE(folder.known);
    EXPECT_NE(file, folder);
    // Rename with a matching identity succeeds, and the renamed entry reports the same identity.
    ASSERT_EQ(native().rename(dir / "a.txt", dir / "b.txt", file).error, 0);
    EXPECT_EQ(idof(dir / "b.txt"), file);
    ASSERT_EQ(native().rename(dir / "box", dir / "crate", folder).error, 0);
    EXPECT_EQ(idof(dir / "crate"), folder);
    // Cut, setattributes and removal all accept the identity and keep or consume the same entry.
    ASSERT_EQ(native().cut(dir / "b.txt", file).error, 0);
    EXPECT_EQ(idof(dir / "b.txt"), file);
    ASSERT_EQ(native().setattributes(dir / "b.txt", attr::hidden, file), 0);
    EXPECT_EQ(idof(dir / "b.txt"), file);
    EXPECT_EQ(native().removefile(dir / "b.txt", file).error, 0);
    EXPECT_EQ(native().removefolder(dir / "crate", folder).error, 0);
    // Both entries are gone, leaving the temporary folder empty.
    EXPECT_EQ(test::listfolder(dir.path()), std::vector<std::string>{});
}

// The name now stands for another entry: nothing that carries the old identity touches it.
TEST(Win32Identity, EntryRecreatedUnderTheSameNameIsRefusedAsChanged) {
    TempDir dir;
    const std::string path = dir / "victim.txt";
    test::writefile(path, "original");
    // The identity of the first file under this name.
    const FileId old = idof(path);
    // The old one is kept under another name, so that the new one cannot reuse its number.
    ASSERT_TRUE(MoveFileW(towide(path).c_str(), towide(dir / "kept.txt").c_str()));
    test::writefile(path, "newcomer");
    const FileId fresh = idof(path);
    // The newcomer has an identity of its own, distinct from the kept original.
    ASSERT_TRUE(fresh.known);
    EXPECT_NE(fresh, old);
    EXPECT_EQ(idof(dir / "kept.txt"), old);

    Status status;
    // Every call given the old identity refuses with the backend's fault::changed. The newcomer's
    // content and attributes stay untouched, and nothing is renamed.
    EXPECT_EQ(native().openoverwrite(path, old, status), FileSystem::invalid_handle);
    EXPECT_EQ(status.error, fault::changed);
    EXPECT_EQ(native().cut(path, old).error, fault::changed);
    EXPECT_EQ(native().rename(path, dir / "renamed.txt", old).error, fault::changed);
    EXPECT_EQ(native().removefile(path, old).error, fault::changed);
    EXPECT_EQ(native().setattributes(path, attr::hidden, old), fault::changed);
    EXPECT_EQ(contents(path), "newcomer");
    EXPECT_EQ(native().getattributes(path) & attr::hidden, 0);
    // Only the kept original and the newcomer remain; no "renamed.txt" appeared.
    EXPECT_EQ(test::listfolder(dir.path()), (std::vector<std::string>{"kept.txt", "victim.txt"}));

    // A folder likewise.
    test::makefolder(dir / "box");
    // Identity of the first "box", which is then moved aside and replaced by a new empty folder of
    // the same name.
    const FileId box = idof(dir / "box");
    ASSERT_TRUE(MoveFileW(towide(dir / "box").c_str(), towide(dir / "oldbox").c_str()));
    test::makefolder(dir / "box");
    // Removal and rename are both refused for the new folder, because the identity names the old
    // one.
    EXPECT_EQ(native().removefolder(dir / "box", box).error, fault::changed);
    EXPECT_EQ(native().rename(dir / "box", dir / "other", box).error, fault::changed);
    EXPECT_TRUE(test::exists(dir / "box"));
    // The old folder, now under another name, still matches its identity and can be removed with
    // it.
    EXPECT_EQ(native().removefolder(dir / "oldbox", box).error, 0);
}

// --- rename and removal ------------------------------------------------------------------

struct RenameCase {
    // Label for SCOPED_TRACE.
    const char* name;
    // Whether the entry to rename is a folder holding a file, or a plain file.
    bool folder;
};

TEST(Win32Rename, FileAndFolderTakeTheNewNameInTheirFolder) {
    for (const RenameCase c : {RenameCase{"file", false}, RenameCase{"folder", true}}) {
        SCOPED_TRACE(c.name);
        // A fresh temporary folder per case, so the second case does not see the first one's
        // leftovers.
        TempDir dir;
        const std::string from = dir / "before";
        const std::string to = dir / "]1abcdef";
        if (c.folder) {
            test::makefolder(from);
            // Built with a backslash directly rather than through `/`, so the backend gets a
            // Windows-style path.
            test::writefile(from + "\\inner.txt", "in");
        } else {
            test::writefile(from, "content");
        }
        // Rename takes full paths for both names; the target stays in the same folder.
        ASSERT_EQ(native().rename(from, to).error, 0);
        EXPECT_EQ(test::listfolder(dir.path()), std::vector<std::string>{"]1abcdef"});
        // A renamed folder keeps its contents under the new name.
        EXPECT_EQ(contents(c.folder ? to + "\\inner.txt" : to), c.folder ? "in" : "content");
    }
}

TEST(Win32Rename, NeverReplacesAnExistingEntry) {
    TempDir dir;
    test::writefile(dir / "a.txt", "first");
    test::writefile(dir / "b.txt", "second");
    test::makefolder(dir / "sub");
    const std::int32_t exists = code(ERROR_ALREADY_EXISTS);
    // rename never overwrites an existing entry. The target's existence is reported as
    // ERROR_ALREADY_EXISTS, whether the target is a file or a folder and whatever the kinds of the
    // two entries.
    EXPECT_EQ(native().rename(dir / "a.txt", dir / "b.txt").error, exists);
    // Names differing only in case count as the same entry here, so "B.TXT" collides with "b.txt".
    EXPECT_EQ(native().rename(dir / "a.txt", dir / "B.TXT").error, exists);
    EXPECT_EQ(native().rename(dir / "a.txt", dir / "sub").error, exists);
    test::makefolder(dir / "other");
    EXPECT_EQ(native().rename(dir / "other", dir / "sub").error, exists);
    EXPECT_EQ(native().rename(dir / "other", dir / "a.txt").error, exists);
    // Both files keep their own content after the refused renames.
    EXPECT_EQ(contents(dir / "a.txt"), "first");
    EXPECT_EQ(contents(dir / "b.txt"), "second");
    EXPECT_EQ(test::listfolder(dir.path()),
              (std::vector<std::string>{"a.txt", "b.txt", "other", "sub"}));
    // A missing source gives file-not-found and creates no target.
    EXPECT_EQ(native().rename(dir / "missing.txt", dir / "c.txt").error, code(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(test::exists(dir / "c.txt"));
}

TEST(Win32Rename, EntryOpenElsewhereWithFullSharingIsRenamedAndKeepsItsIdentity) {
    // Programs that watch files open them sharing deletion; the entry goes to its new name
    // all the same, and that program reads on through its handle.
    TempDir dir;
    test::writefile(dir / "a.txt", "abc");
    const FileId id = idof(dir / "a.txt");
    // The watcher shares reading, writing and deletion, so the rename is not blocked by it.
    HANDLE watcher = CreateFileW(towide(dir / "a.txt").c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(watcher, INVALID_HANDLE_VALUE);
    EXPECT_EQ(native().rename(dir / "a.txt", dir / "b.txt", id).error, 0);
    char buffer[4] = {};
    DWORD done = 0;
    // The watcher's handle still reads the data after the entry has moved to its new name.
    EXPECT_TRUE(ReadFile(watcher, buffer, sizeof buffer, &done, nullptr));
    CloseHandle(watcher);
    EXPECT_EQ(std::string(buffer, done), "abc");
    EXPECT_EQ(test::listfolder(dir.path()), std::vector<std::string>{"b.txt"});
    EXPECT_EQ(idof(dir / "b.txt"), id);
}

TEST(Win32Remove, FolderGoesOnlyWhenEmpty) {
    TempDir dir;
    test::makefolder(dir / "full");
    test::writefile(dir / "full/one.txt", "1");
    // A folder with something in it is refused with ERROR_DIR_NOT_EMPTY and its file stays.
    EXPECT_EQ(native().removefolder(dir / "full").error, code(ERROR_DIR_NOT_EMPTY));
    EXPECT_TRUE(test::exists(dir / "full/one.txt"));
    // Each removal call works on its own kind only. removefile on a folder gives access denied,
    // and removefolder on a file gives ERROR_DIRECTORY.
    EXPECT_EQ(native().removefile(dir / "full").error, code(ERROR_ACCESS_DENIED));
    EXPECT_EQ(native().removefolder(dir / "full/one.txt").error, code(ERROR_DIRECTORY));
    EXPECT_TRUE(test::exists(dir / "full/one.txt"));
    EXPECT_EQ(native().removefile(dir / "full/one.txt").error, 0);
    EXPECT_EQ(native().removefolder(dir / "full").error, 0);
    EXPECT_FALSE(test::exists(dir / "full"));
    // Once the folder is gone, both calls report file-not-found, and a missing parent gives
    // path-not-found.
    EXPECT_EQ(native().removefolder(dir / "full").error, code(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(native().removefile(dir / "full").error, code(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(native().removefile(dir / "nofolder/x").error, code(ERROR_PATH_NOT_FOUND));
}

TEST(Win32Remove, FolderHeldOpenWithoutSharingStays) {
    TempDir dir;
    test::makefolder(dir / "held");
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder. Share mode 0 blocks
    // removal and rename.
    HANDLE holder = CreateFileW(towide(dir / "held").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    EXPECT_EQ(native().removefolder(dir / "held").error, code(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(native().rename(dir / "held", dir / "moved").error, code(ERROR_SHARING_VIOLATION));
    FindData entry;
    // A lookup still works on the held folder and gives the identity used for the removal after
    // the holder is closed.
    EXPECT_EQ(native().findentry(dir / "held", entry).error, 0);
    CloseHandle(holder);
    EXPECT_TRUE(test::exists(dir / "held"));
    EXPECT_EQ(native().removefolder(dir / "held", entry.id).error, 0);
    EXPECT_FALSE(test::exists(dir / "held"));
}

TEST(Win32Remove, HiddenAndSystemEntriesGoLikeAnyOther) {
    TempDir dir;
    test::writefile(dir / "h.txt", "h");
    test::makefolder(dir / "s");
    // Hidden and system marks, unlike read-only, must not stop removal of a file or a folder.
    ASSERT_EQ(native().setattributes(dir / "h.txt", attr::hidden | attr::system), 0);
    ASSERT_EQ(native().setattributes(dir / "s", attr::hidden | attr::system), 0);
    EXPECT_EQ(native().removefile(dir / "h.txt").error, 0);
    EXPECT_EQ(native().removefolder(dir / "s").error, 0);
    EXPECT_EQ(test::listfolder(dir.path()), std::vector<std::string>{});
}

// --- names -------------------------------------------------------------------------------

TEST(Win32Names, JapaneseNamesRoundTripThroughEveryCall) {
    TempDir dir;
    // UTF-8 names that must survive the conversion to wide characters in every call.
    const std::string folder = dir / "ソフト表";
    const std::string file = folder + "\\日本語のファイル.txt";
    const std::string renamed = folder + "\\]1ノート表示";
    // The folder is made with a direct wide-character call, not through the backend, so the
    // backend's search later finds a name it did not write.
    ASSERT_TRUE(CreateDirectoryW(towide(folder).c_str(), nullptr));

    const FileSystem::Handle handle = native().createalways(file);
    ASSERT_NE(handle, FileSystem::invalid_handle);
    // "内容" is two characters of three UTF-8 bytes each, so the file holds 6 bytes. That is the
    // size the search reports below.
    EXPECT_EQ(writetext(handle, "内容").error, 0);
    native().close(handle);

    const auto entries = search(folder);
    ASSERT_EQ(entries.count("日本語のファイル.txt"), 1u);
    EXPECT_EQ(entries.at("日本語のファイル.txt").size, 6u);
    EXPECT_EQ(search(dir.path()).count("ソフト表"), 1u);

    FindData entry;
    ASSERT_EQ(native().findentry(file, entry).error, 0);
    // The name comes back from the wide form as the same UTF-8 text.
    EXPECT_EQ(entry.name, "日本語のファイル.txt");
    const FileId id = entry.id;
    ASSERT_EQ(native().setattributes(file, attr::hidden), 0);
    EXPECT_EQ(native().getattributes(file) & attr::hidden, attr::hidden);
    // The hidden mark is cleared before the overwrite, leaving a plain file.
    ASSERT_EQ(native().setattributes(file, attr::archive), 0);

    Status status;
    const FileSystem::Handle overwrite = native().openoverwrite(file, id, status);
    ASSERT_NE(overwrite, FileSystem::invalid_handle);
    // "外容" is also 6 bytes, so the in-place overwrite replaces the whole content and leaves no old
    // tail.
    EXPECT_EQ(writetext(overwrite, "外容").error, 0);
    native().close(overwrite);
    ASSERT_EQ(native().rename(file, renamed, id).error, 0);
    EXPECT_EQ(test::listfolder(folder), std::vector<std::string>{"]1ノート表示"});
    EXPECT_EQ(contents(renamed), "外容");
    // Cut and removal still accept the identity after the rename under a Japanese name.
    EXPECT_EQ(native().cut(renamed, id).error, 0);
    EXPECT_EQ(contents(renamed), "");
    EXPECT_EQ(native().removefile(renamed, id).error, 0);
    EXPECT_EQ(native().removefolder(folder).error, 0);
    EXPECT_FALSE(test::exists(folder));
}

// One path with the folder part (kept with its trailing separator) and the name part it must split
// into.
struct PathCase {
    const char* path;
    const char* folder;
    const char* name;
};

TEST(Win32Paths, FolderAndNamePartsSplitAtBackslashSlashAndColon) {
    // The split comes after the last backslash, slash or colon. "D:name" splits into "D:" and
    // "name". "D:\\" has an empty name. A doubled backslash stays in the folder part, and
    // "plain.txt" has no folder part at all.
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
    // The backend's own separator is the backslash, even though slashes are accepted when
    // splitting.
    EXPECT_EQ(native().separator(), '\\');
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(folderpart(native(), c.path), c.folder);
        EXPECT_EQ(namepart(native(), c.path), c.name);
    }
}

}  // namespace
}  // namespace qv
