// Selections of the Win32 backend: how a given path is resolved and pinned, and how every call
// beneath a pin checks that it acts on the entry the path names and on nothing else.
#include "platform/platform.h"
#include "platform/win32/wide.h"
#include "tests/support/support.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace qv {
namespace {

using test::TempDir;
using win32::toutf8;
using win32::towide;

// Shorthand for the native backend; every call in these tests goes through it.
FileSystem& native() { return nativefilesystem(); }

// Backend errors are signed 32-bit values, while Windows codes are DWORD; this converts for
// comparison.
std::int32_t code(DWORD error) { return static_cast<std::int32_t>(error); }

// Reads a file whole as text, outside the backend.
std::string contents(const std::string& path) {
    const auto bytes = test::readfile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Gives the id findentry reports for `path`. A failed look-up is recorded as a test failure naming
// the path, and the id of the unfilled entry is returned.
FileId idof(const std::string& path) {
    FindData entry;
    EXPECT_EQ(native().findentry(path, entry).error, 0) << path;
    return entry.id;
}

// Equal as Windows compares names: without regard to letter case.
::testing::AssertionResult samepath(const std::string& a, const std::string& b) {
    const std::wstring x = towide(a);
    const std::wstring y = towide(b);
    // The lengths in UTF-16 units must match. Two empty paths count as equal without a call, and
    // the TRUE argument makes CompareStringOrdinal ignore case.
    if (x.size() == y.size() &&
        (x.empty() || CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(),
                                           static_cast<int>(y.size()), TRUE) == CSTR_EQUAL)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "\"" << a << "\" is not \"" << b << "\"";
}

std::string uppercase(std::string text) {
    // Only ASCII a to z are raised, byte by byte; UTF-8 bytes of other characters lie outside that
    // range and pass unchanged.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    return text;
}

// Every selection is let go when a test ends, whatever it asserted.
class Win32Select : public ::testing::Test {
protected:
    // TearDown runs even after a failed ASSERT, so one test's pins never reach the next.
    void TearDown() override { native().releaseselections(); }

    // Selects `given`, expecting `error`, and gives the resolved path.
    std::string select(const std::string& given, DWORD error = 0) {
        // It starts as "untouched" so that a select which never writes the out-parameter shows in
        // the result. The error check is non-fatal, so the path is returned even when the code
        // differs.
        std::string resolved = "untouched";
        EXPECT_EQ(native().select(given, resolved).error, code(error)) << given;
        return resolved;
    }
};

// Makes `folder` the current folder for as long as it lives.
class CurrentFolder {
public:
    // Saves the current folder before switching, and ok() tells whether the switch took. The
    // destructor restores the saved folder in either case.
    explicit CurrentFolder(const std::string& folder) {
        wchar_t old[MAX_PATH * 4] = {};
        GetCurrentDirectoryW(MAX_PATH * 4, old);
        old_ = old;
        ok_ = SetCurrentDirectoryW(towide(folder).c_str()) != 0;
    }
    ~CurrentFolder() { SetCurrentDirectoryW(old_.c_str()); }
    // Copying is deleted so the saved folder is restored just once.
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;
    bool ok() const { return ok_; }

private:
    std::wstring old_;
    bool ok_ = false;
};

// --- resolving ---------------------------------------------------------------------------

TEST_F(Win32Select, FileIsResolvedThroughItsFolderInItsOwnLetterCase) {
    TempDir dir;
    test::writefile(dir / "Mixed.txt", "abc");
    // Selecting a file pins its folder and gives the file's resolved path.
    const std::string resolved = select(dir / "Mixed.txt");
    EXPECT_TRUE(samepath(resolved, dir / "Mixed.txt"));
    // The last 10 characters, a backslash and "Mixed.txt", keep the name's own letter case.
    EXPECT_EQ(resolved.substr(resolved.size() - 10), "\\Mixed.txt");
    // Named in other letters, it is still spelled as the folder spells it.
    const std::string upper = select(uppercase(dir / "Mixed.txt"));
    EXPECT_EQ(upper, resolved);

    FindData entry;
    ASSERT_EQ(native().findentry(resolved, entry).error, 0);
    EXPECT_EQ(entry.name, "Mixed.txt");
    EXPECT_EQ(entry.kind, EntryKind::file);
    EXPECT_EQ(entry.size, 3u);
    // known is set: the look-up found the file's identity.
    EXPECT_TRUE(entry.id.known);
    // The selection's folder is the one that holds it.
    EXPECT_EQ(entry.parent, idof(dir.path()));
}

TEST_F(Win32Select, RelativePathsAreResolvedFromTheCurrentFolder) {
    TempDir dir;
    test::writefile(dir / "a.txt", "a");
    test::makefolder(dir / "sub");
    test::writefile(dir / "sub/inner.txt", "i");
    // Relative paths resolve from the current folder, so the temporary folder is made current
    // until the test ends.
    const CurrentFolder here(dir.path());
    ASSERT_TRUE(here.ok());
    EXPECT_TRUE(samepath(select("a.txt"), dir / "a.txt"));
    EXPECT_TRUE(samepath(select("sub\\inner.txt"), dir / "sub/inner.txt"));
    EXPECT_TRUE(samepath(select("sub/inner.txt"), dir / "sub/inner.txt"));
    EXPECT_TRUE(samepath(select(".\\sub"), dir / "sub"));
    EXPECT_TRUE(samepath(select("sub\\..\\a.txt"), dir / "a.txt"));
    EXPECT_TRUE(samepath(select("sub\\"), dir / "sub"));
    EXPECT_TRUE(samepath(select("."), dir.path()));
    EXPECT_TRUE(samepath(select("sub\\.."), dir.path()));
    // A missing file still resolves to the path it would have, while select reports
    // ERROR_FILE_NOT_FOUND.
    EXPECT_TRUE(samepath(select("missing.txt", ERROR_FILE_NOT_FOUND), dir / "missing.txt"));
}

TEST_F(Win32Select, DotsAndTrailingSeparatorsAreTidied) {
    TempDir dir;
    test::makefolder(dir / "sub");
    test::writefile(dir / "sub/inner.txt", "i");
    test::writefile(dir / "a.txt", "a");
    const std::string sub = dir / "sub";
    // Each given spelling is paired with the path it must resolve to: "." steps and doubled or
    // trailing separators are dropped, and ".." cancels the step before it even when that step,
    // like "nowhere", names no folder.
    const std::pair<std::string, std::string> cases[] = {
        {dir / "sub/.", sub},
        {dir / "sub\\", sub},
        {dir / "sub/", sub},
        {dir / "sub\\\\", sub},
        {dir / "sub/./", sub},
        {dir.path() + "\\.\\sub\\.\\inner.txt", dir / "sub/inner.txt"},
        {dir.path() + "\\sub\\..\\a.txt", dir / "a.txt"},
        {dir.path() + "\\sub\\nowhere\\..\\inner.txt", dir / "sub/inner.txt"},
        {dir.path() + "\\sub\\..", dir.path()},
        {dir.path() + "\\sub\\..\\", dir.path()},
        {dir.path() + "/sub/../sub/inner.txt/", dir / "sub/inner.txt"},
    };
    for (const auto& [given, expected] : cases) {
        // SCOPED_TRACE adds the given path to any failure inside this pass of the loop.
        SCOPED_TRACE(given);
        EXPECT_TRUE(samepath(select(given), expected));
    }
}

TEST_F(Win32Select, MissingEntryIsResolvedAndItsFolderStillPinned) {
    TempDir dir;
    // Selecting a missing file reports ERROR_FILE_NOT_FOUND but still gives the tidied path.
    const std::string resolved = select(dir / "later.txt", ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(samepath(resolved, dir / "later.txt"));
    EXPECT_TRUE(samepath(select(dir.path() + "\\.\\later.txt\\", ERROR_FILE_NOT_FOUND), dir / "later.txt"));
    FindData entry;
    // Until the file exists, look-up, overwrite and cut all give ERROR_FILE_NOT_FOUND, and none of
    // them creates it.
    EXPECT_EQ(native().findentry(resolved, entry).error, code(ERROR_FILE_NOT_FOUND));
    Status status;
    EXPECT_EQ(native().openoverwrite(resolved, {}, status), FileSystem::invalid_handle);
    EXPECT_EQ(status.error, code(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(native().cut(resolved, {}).error, code(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(test::exists(dir / "later.txt"));
    // Made afterwards, it is reached through the pinned folder like any entry.
    test::writefile(dir / "later.txt", "now");
    // Once the file is made, findentry sees its three bytes.
    ASSERT_EQ(native().findentry(resolved, entry).error, 0);
    EXPECT_EQ(entry.size, 3u);
    EXPECT_EQ(native().removefile(resolved, entry.id).error, 0);
}

TEST_F(Win32Select, EntryInAMissingFolderFailsWithItsPathTidied) {
    TempDir dir;
    std::string resolved;
    const Status status = native().select(dir.path() + "\\nofolder\\.\\x.txt\\", resolved);
    // Either not-found code is accepted. The path still comes back tidied, and the missing folder
    // is not created.
    EXPECT_TRUE(status.error == code(ERROR_FILE_NOT_FOUND) || status.error == code(ERROR_PATH_NOT_FOUND))
        << status.error;
    EXPECT_TRUE(samepath(resolved, dir / "nofolder/x.txt"));
    EXPECT_FALSE(test::exists(dir / "nofolder"));
}

TEST_F(Win32Select, DriveRootsAreSpelledPlainlyAndNeverPinned) {
    // Each spelling resolves to the C drive's root. select refuses each with
    // ERROR_INVALID_PARAMETER and gives "C:\\" with an upper-case letter.
    for (const char* given : {"C:\\", "c:\\", "C:/", "C:\\.", "c:\\users\\..", "C:\\users\\..\\", "C:\\\\"}) {
        SCOPED_TRACE(given);
        const std::string resolved = select(given, ERROR_INVALID_PARAMETER);
        EXPECT_EQ(resolved, "C:\\");
        // refusedroot takes the resolved spelling and returns it unchanged.
        EXPECT_EQ(refusedroot(resolved), "C:\\");
    }
    // Another drive's root is no refused root, but it is not pinned either.
    const std::string other = select("z:\\", ERROR_INVALID_PARAMETER);
    // The letter is raised to upper case here too.
    EXPECT_EQ(other, "Z:\\");
    EXPECT_EQ(refusedroot(other), "");
    // A path on the root's drive is still reached as any path is.
    TempDir dir;
    test::writefile(dir / "a.txt", "a");
    FindData entry;
    EXPECT_EQ(native().findentry(dir / "a.txt", entry).error, 0);
}

TEST_F(Win32Select, RefusedRootTakesTheResolvedSpelling) {
    // refusedroot gives the root back for the C drive's root in either case. It gives an empty
    // string for another drive, a folder below the root, or "C:" without a separator.
    EXPECT_EQ(refusedroot("C:\\"), "C:\\");
    EXPECT_EQ(refusedroot("c:\\"), "C:\\");
    EXPECT_EQ(refusedroot("D:\\"), "");
    EXPECT_EQ(refusedroot("C:\\Windows"), "");
    EXPECT_EQ(refusedroot("C:"), "");
}

TEST_F(Win32Select, JapaneseNamesAreSelectedAndReached) {
    TempDir dir;
    const std::string folder = dir / "ソフト表";
    // The folder is made by the system, so the backend's first call on it is the select.
    ASSERT_TRUE(CreateDirectoryW(towide(folder).c_str(), nullptr));
    test::writefile(folder + "\\日本語.txt", "内容");
    const std::string resolved = select(folder);
    EXPECT_TRUE(samepath(resolved, folder));
    // 13 bytes: a backslash and four characters of three UTF-8 bytes each.
    EXPECT_EQ(resolved.substr(resolved.size() - 13), "\\ソフト表");
    const std::string file = resolved + "\\日本語.txt";
    // Selecting the file inside gives the folder's resolved path and the name.
    EXPECT_EQ(select(folder + "\\日本語.txt"), file);
    FindData entry;
    ASSERT_EQ(native().findentry(file, entry).error, 0);
    EXPECT_EQ(entry.name, "日本語.txt");
    EXPECT_EQ(entry.parent, idof(resolved));
    EXPECT_EQ(native().cut(file, entry.id).error, 0);
    EXPECT_EQ(native().rename(file, resolved + "\\]1名前", entry.id).error, 0);
    EXPECT_EQ(native().removefile(resolved + "\\]1名前", entry.id).error, 0);
    EXPECT_EQ(native().removefolder(resolved).error, 0);
    native().releaseselections();  // the second selection pinned the folder itself
    // With both selections released, the folder removed through the pin is gone from disk.
    EXPECT_FALSE(test::exists(folder));
}

// --- acting beneath a pin ----------------------------------------------------------------

// What the engine does with a selected folder: list, look up, overwrite, cut, rename and
// remove every entry, the selection itself last, all through the pinned paths.
TEST_F(Win32Select, SelectedFolderIsWalkedAndEmptied) {
    TempDir dir;
    test::makefolder(dir / "chosen/sub");
    test::writefile(dir / "chosen/one.txt", "0123456789");
    test::writefile(dir / "chosen/sub/two.txt", "abc");
    test::writefile(dir / "beside.txt", "keep");
    // Every path below starts from root, the resolved spelling, so each one falls beneath the pin.
    const std::string root = select(dir / "chosen");

    FindData entry;
    Status status;
    const FileSystem::Handle search = native().findfirst(root, entry, status);
    ASSERT_NE(search, FileSystem::invalid_handle) << status.error;
    std::vector<std::string> names;
    // Folders get a trailing "/" so the sorted list tells them from files; "." and ".." appear as
    // folders.
    do names.push_back(entry.name + (entry.kind == EntryKind::folder ? "/" : ""));
    while (native().findnext(search, entry));
    native().findclose(search);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"../", "./", "one.txt", "sub/"}));

    // The selection's own id, compared later with sub's parent and used for the selection's own
    // rename and removal.
    const FileId chosen = idof(root);
    // Each file goes through the whole sequence by id: mark, unmark, overwrite with zeros of its
    // own size, cut, rename within its folder, remove.
    for (const std::string& file : {root + "\\one.txt", root + "\\sub\\two.txt"}) {
        SCOPED_TRACE(file);
        ASSERT_EQ(native().findentry(file, entry).error, 0);
        EXPECT_TRUE(entry.parent.known);
        const FileId id = entry.id;
        ASSERT_EQ(native().setattributes(file, attr::hidden, id), 0);
        EXPECT_EQ(native().getattributes(file) & attr::hidden, attr::hidden);
        ASSERT_EQ(native().setattributes(file, 0, id), 0);
        const FileSystem::Handle handle = native().openoverwrite(file, id, status);
        ASSERT_NE(handle, FileSystem::invalid_handle) << status.error;
        // As many NUL bytes as filesize reports for the open file.
        const std::string zeros(static_cast<std::size_t>(native().filesize(handle)), '\0');
        EXPECT_EQ(native().write(handle, zeros.data(), static_cast<std::uint32_t>(zeros.size())).error, 0);
        // flush comes before close; the contents read back outside the backend must be the zeros.
        EXPECT_EQ(native().flush(handle).error, 0);
        native().close(handle);
        EXPECT_EQ(contents(file), zeros);
        ASSERT_EQ(native().cut(file, id).error, 0);
        // folderpart keeps the file's own folder, so the new name stays beside the old one, as
        // renames beneath a pin require.
        const std::string renamed = folderpart(native(), file) + "]1zzzz";
        ASSERT_EQ(native().rename(file, renamed, id).error, 0);
        ASSERT_EQ(native().removefile(renamed, id).error, 0);
    }
    ASSERT_EQ(native().findentry(root + "\\sub", entry).error, 0);
    EXPECT_EQ(entry.parent, chosen);
    // sub is empty by now, so it is renamed and removed as a folder by its id.
    ASSERT_EQ(native().rename(root + "\\sub", root + "\\]1sub", entry.id).error, 0);
    ASSERT_EQ(native().removefolder(root + "\\]1sub", entry.id).error, 0);
    // The selection itself is renamed within its parent and removed.
    const std::string gone = dir / "]1gone";
    // The rename passes the selection's own id.
    ASSERT_EQ(native().rename(root, gone, chosen).error, 0);
    // Under its new name it is still a selection: only its own spelling reaches it.
    EXPECT_NE(native().findentry(gone + "\\.", entry).error, 0);
    // Its own new spelling reaches it, and the id is unchanged.
    ASSERT_EQ(native().findentry(gone, entry).error, 0);
    EXPECT_EQ(entry.id, chosen);
    ASSERT_EQ(native().removefolder(gone, chosen).error, 0);
    // Only beside.txt is left, with its content intact.
    EXPECT_EQ(test::listfolder(dir.path()), std::vector<std::string>{"beside.txt"});
    EXPECT_EQ(contents(dir / "beside.txt"), "keep");
}

TEST_F(Win32Select, RenameBeneathASelectionStaysInItsFolderAndNeverReplaces) {
    TempDir dir;
    test::makefolder(dir / "chosen/sub");
    test::writefile(dir / "chosen/a.txt", "a");
    test::writefile(dir / "chosen/b.txt", "b");
    const std::string root = select(dir / "chosen");
    // Renaming into another folder, inside the pin or outside it, fails with
    // ERROR_NOT_SAME_DEVICE.
    EXPECT_EQ(native().rename(root + "\\a.txt", root + "\\sub\\a.txt").error, code(ERROR_NOT_SAME_DEVICE));
    EXPECT_EQ(native().rename(root + "\\a.txt", dir / "a.txt").error, code(ERROR_NOT_SAME_DEVICE));
    // An existing target, a file or a folder named in other letter case, gives
    // ERROR_ALREADY_EXISTS rather than being replaced; an empty final name gives
    // ERROR_INVALID_NAME.
    EXPECT_EQ(native().rename(root + "\\a.txt", root + "\\b.txt").error, code(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(native().rename(root + "\\a.txt", root + "\\SUB").error, code(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(native().rename(root + "\\a.txt", root + "\\").error, code(ERROR_INVALID_NAME));
    // After these refusals the folder holds what it had, and b.txt keeps its content.
    EXPECT_EQ(test::listfolder(dir / "chosen"), (std::vector<std::string>{"a.txt", "b.txt", "sub"}));
    EXPECT_EQ(contents(dir / "chosen/b.txt"), "b");
    // A slash for a backslash names the same folder.
    EXPECT_EQ(native().rename(root + "\\a.txt", root + "/c.txt").error, 0);
    EXPECT_EQ(test::listfolder(dir / "chosen"), (std::vector<std::string>{"b.txt", "c.txt", "sub"}));
}

// Windows keeps a short name beside each long one; a path that uses it reaches the same file
// through another spelling. Beneath a pin only the spelling the system itself gives is taken,
// which is what proves that nothing on the way redirected an open.
TEST_F(Win32Select, PathThatIsNotTheOpenedEntrysOwnIsRefused) {
    TempDir dir;
    test::makefolder(dir / "chosen");
    const std::string longname = dir / "chosen/averylongfilename.text";
    test::writefile(longname, "0123456789");
    wchar_t shortpath[MAX_PATH * 4] = {};
    // GetShortPathNameW returns the number of characters written, or 0 on failure; only the last
    // name part is kept.
    const DWORD got = GetShortPathNameW(towide(longname).c_str(), shortpath, MAX_PATH * 4);
    const std::string shortname = namepart(native(), toutf8(std::wstring(shortpath, got)));
    // The test skips when the call failed or the name came back unchanged.
    if (got == 0 || shortname == "averylongfilename.text") GTEST_SKIP() << "this volume keeps no short names";

    const std::string root = select(dir / "chosen");
    const std::string other = root + "\\" + shortname;
    const std::int32_t refused = code(ERROR_REPARSE_POINT_ENCOUNTERED);
    // The id is taken through the long spelling, so every call below carries the right id and must
    // still be refused on its path alone.
    const FileId id = idof(root + "\\averylongfilename.text");
    FindData entry;
    Status status;
    EXPECT_EQ(native().findentry(other, entry).error, refused);
    EXPECT_EQ(native().getattributes(other), attr::invalid);
    EXPECT_EQ(native().setattributes(other, attr::hidden, id), refused);
    EXPECT_EQ(native().openoverwrite(other, id, status), FileSystem::invalid_handle);
    EXPECT_EQ(status.error, refused);
    EXPECT_EQ(native().cut(other, id).error, refused);
    EXPECT_EQ(native().rename(other, root + "\\x.txt", id).error, refused);
    EXPECT_EQ(native().removefile(other, id).error, refused);
    // After all the refusals the file's content and marks are unchanged.
    EXPECT_EQ(contents(longname), "0123456789");
    EXPECT_EQ(native().getattributes(longname) & attr::hidden, 0);
    // Outside every selection the system's own resolving applies as it always did.
    native().releaseselections();
    // Once released, the short spelling reaches the same entry, with the same id.
    EXPECT_EQ(native().findentry(other, entry).error, 0);
    EXPECT_EQ(entry.id, id);
}

TEST_F(Win32Select, DotDotBeneathASelectionNeverReachesOutOfIt) {
    TempDir dir;
    test::makefolder(dir / "chosen/sub");
    test::writefile(dir / "outside.txt", "0123456789");
    const std::string root = select(dir / "chosen");
    // Two paths climb out through "..", and one passes through "." to a folder inside the pin.
    // Each is refused, even the one that would stay inside.
    for (const std::string& path : {root + "\\sub\\..\\..\\outside.txt", root + "\\..\\outside.txt",
                                    root + "\\.\\sub"}) {
        SCOPED_TRACE(path);
        FindData entry;
        Status status;
        // Only a non-zero error is required; the code itself is not fixed here.
        EXPECT_NE(native().findentry(path, entry).error, 0);
        EXPECT_EQ(native().openoverwrite(path, {}, status), FileSystem::invalid_handle);
        EXPECT_NE(status.error, 0);
        EXPECT_NE(native().cut(path, {}).error, 0);
        EXPECT_NE(native().removefile(path).error, 0);
        EXPECT_NE(native().rename(path, root + "\\sub\\x").error, 0);
    }
    EXPECT_EQ(contents(dir / "outside.txt"), "0123456789");
    // Nothing outside or inside was touched.
    EXPECT_TRUE(test::exists(dir / "chosen/sub"));
}

// Between the look-up and the act another entry took the name: nothing happens to it.
TEST_F(Win32Select, EntrySwappedUnderASelectionIsRefusedAsChanged) {
    TempDir dir;
    test::makefolder(dir / "chosen");
    test::writefile(dir / "chosen/file.txt", "original");
    const std::string root = select(dir / "chosen");
    const std::string file = root + "\\file.txt";
    const FileId old = idof(file);
    // The file is moved away by the system and a new one written under its old name, so the path
    // now names another entry with another id.
    ASSERT_TRUE(MoveFileW(towide(file).c_str(), towide(root + "\\kept.txt").c_str()));
    test::writefile(dir / "chosen/file.txt", "stranger");
    EXPECT_NE(idof(file), old);
    EXPECT_EQ(idof(root + "\\kept.txt"), old);
    Status status;
    // Each call carrying the old id finds another entry at the path and reports fault::changed,
    // touching neither file.
    EXPECT_EQ(native().openoverwrite(file, old, status), FileSystem::invalid_handle);
    EXPECT_EQ(status.error, fault::changed);
    EXPECT_EQ(native().cut(file, old).error, fault::changed);
    EXPECT_EQ(native().rename(file, root + "\\x", old).error, fault::changed);
    EXPECT_EQ(native().removefile(file, old).error, fault::changed);
    EXPECT_EQ(native().setattributes(file, attr::hidden, old), fault::changed);
    EXPECT_EQ(contents(dir / "chosen/file.txt"), "stranger");
    EXPECT_EQ(test::listfolder(dir / "chosen"), (std::vector<std::string>{"file.txt", "kept.txt"}));

    // The selection itself likewise.
    const FileId chosen = idof(root);
    // The pinned folder is moved away and a fresh one made under its name. Removing or renaming by
    // the old id is refused the same way, and the moved folder keeps its file.
    ASSERT_TRUE(MoveFileW(towide(root).c_str(), towide(dir / "moved").c_str()));
    test::makefolder(dir / "chosen");
    EXPECT_EQ(native().removefolder(root, chosen).error, fault::changed);
    EXPECT_EQ(native().rename(root, dir / "other", chosen).error, fault::changed);
    EXPECT_TRUE(test::exists(dir / "chosen"));
    EXPECT_TRUE(test::exists(dir / "moved/kept.txt"));
}

// The pinned folder itself moved away and another took its name: whatever stands there now
// is not part of the selection.
TEST_F(Win32Select, PinnedFolderMovedAwayIsNoLongerReached) {
    TempDir dir;
    test::makefolder(dir / "parent/chosen");
    test::writefile(dir / "parent/chosen/file.txt", "original");
    const std::string root = select(dir / "parent/chosen");
    const FileId old = idof(root + "\\file.txt");
    // Moving the parent carries the pinned folder with it; a new parent/chosen with a stranger
    // file then takes its place.
    ASSERT_TRUE(MoveFileW(towide(dir / "parent").c_str(), towide(dir / "moved").c_str()));
    test::makefolder(dir / "parent/chosen");
    test::writefile(dir / "parent/chosen/file.txt", "stranger");

    Status status;
    // With the old id the calls are refused as changed.
    EXPECT_EQ(native().openoverwrite(root + "\\file.txt", old, status), FileSystem::invalid_handle);
    EXPECT_EQ(status.error, fault::changed);
    EXPECT_EQ(native().removefile(root + "\\file.txt", old).error, fault::changed);
    // Without an identity to compare, the pinned folder's own place tells: Windows reports
    // where an open folder now is. (Wine keeps reporting the name it was opened by.)
    HANDLE probe = CreateFileW(towide(dir / "moved").c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // Backup semantics let CreateFileW open a folder, and full sharing lets the move below go
    // ahead while the probe is open.
    ASSERT_NE(probe, INVALID_HANDLE_VALUE);
    // tracked is true only when the move succeeds and the probe's final path names moved2. Only
    // then are the checks without an id run.
    const bool tracked = MoveFileW(towide(dir / "moved").c_str(), towide(dir / "moved2").c_str()) &&
                         [&] {
                             wchar_t now[MAX_PATH * 4] = {};
                             const DWORD n = GetFinalPathNameByHandleW(probe, now, MAX_PATH * 4, 0);
                             return n > 0 && std::wstring(now, n).find(L"moved2") != std::wstring::npos;
                         }();
    CloseHandle(probe);
    if (tracked) {
        FindData entry;
        // Even without an id, findentry and removefile report fault::changed.
        EXPECT_EQ(native().findentry(root + "\\file.txt", entry).error, fault::changed);
        EXPECT_EQ(native().removefile(root + "\\file.txt").error, fault::changed);
    }
    // The stranger file stays as written.
    EXPECT_EQ(contents(dir / "parent/chosen/file.txt"), "stranger");
}

TEST_F(Win32Select, ReleasedSelectionsNoLongerCheckTheirPaths) {
    TempDir dir;
    test::makefolder(dir / "chosen");
    test::writefile(dir / "chosen/a.txt", "a");
    const std::string root = select(dir / "chosen");
    FindData entry;
    // While the pin holds, a "." step in the path is refused; once released, the same path reaches
    // a.txt.
    EXPECT_NE(native().findentry(root + "\\.\\a.txt", entry).error, 0);
    native().releaseselections();
    EXPECT_EQ(native().findentry(root + "\\.\\a.txt", entry).error, 0);
    EXPECT_EQ(entry.name, "a.txt");
}

}  // namespace
}  // namespace qv
