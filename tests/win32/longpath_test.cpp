// Paths beyond MAX_PATH through every call of the Win32 backend.
#include "platform/platform.h"
#include "platform/win32/wide.h"
#include "tests/support/support.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace qv {
namespace {

using test::TempDir;
using win32::towide;

// Shorthand for the native backend; every call in these tests goes through it.
FileSystem& native() { return nativefilesystem(); }

// Made with the \\?\ form directly, so that the folders exist whatever the backend does.
void makelongfolder(const std::string& path) {
    ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + towide(path)).c_str(), nullptr)) << GetLastError();
}

// Lists `folder` through the backend's own search and sorts the names, so results compare whatever
// the listing order. "." and ".." are kept as reported, and an empty list comes back when the
// search cannot start.
std::vector<std::string> names(const std::string& folder) {
    std::vector<std::string> found;
    FindData entry;
    const FileSystem::Handle search = native().findfirst(folder, entry);
    // Without a handle there is nothing to close, so the loop is skipped.
    if (search == FileSystem::invalid_handle) return found;
    // findfirst has already filled `entry` with the first name; findnext gives the rest until it
    // returns false.
    do {
        found.push_back(entry.name);
    } while (native().findnext(search, entry));
    // The search is closed once it runs dry, before sorting.
    native().findclose(search);
    std::sort(found.begin(), found.end());
    return found;
}

TEST(Win32LongPath, FileBeyondMaxPathIsCreatedListedRenamedAndDeleted) {
    TempDir dir;
    // With a 120-character and a 120-character folder and a 64-character name, the file's path is
    // the temporary folder's path plus 307 characters, past MAX_PATH (260); the assertion below
    // checks this before any backend call.
    const std::string outer = dir / std::string(120, 'a');
    const std::string inner = outer + "\\" + std::string(120, 'b');
    const std::string name = std::string(60, 'c') + ".txt";
    const std::string file = inner + "\\" + name;
    // The new name goes in with forward slashes: the long form needs them made backslashes.
    const std::string newname = "]1" + std::string(62, 'd');
    const std::string renamed = inner + "/" + newname;
    makelongfolder(outer);
    makelongfolder(inner);
    ASSERT_GT(file.size(), static_cast<std::size_t>(MAX_PATH));

    // The file is created and written through the backend alone. Ten bytes are written so the
    // sizes read back below can be told apart.
    const FileSystem::Handle created = native().createalways(file);
    ASSERT_NE(created, FileSystem::invalid_handle) << GetLastError();
    EXPECT_EQ(native().write(created, "0123456789", 10).error, 0);
    native().close(created);

    // Besides "." and "..", the inner folder holds only the new file, under its long name.
    EXPECT_EQ(names(inner), (std::vector<std::string>{".", "..", name}));
    FindData entry;
    ASSERT_EQ(native().findentry(file, entry).error, 0);
    EXPECT_EQ(entry.name, name);
    EXPECT_EQ(entry.size, 10u);
    // hidden is written and read back through the long path before archive is set.
    ASSERT_EQ(native().setattributes(file, attr::hidden), 0);
    EXPECT_EQ(native().getattributes(file) & attr::hidden, attr::hidden);
    ASSERT_EQ(native().setattributes(file, attr::archive), 0);

    Status status;
    // Overwrite opens the existing file by its id and keeps its ten bytes. Writing "xy" changes
    // only the first two, so after the rename the file reads "xy23456789".
    const FileSystem::Handle overwrite = native().openoverwrite(file, entry.id, status);
    ASSERT_NE(overwrite, FileSystem::invalid_handle) << status.error;
    EXPECT_EQ(native().filesize(overwrite), 10u);
    EXPECT_EQ(native().write(overwrite, "xy", 2).error, 0);
    native().close(overwrite);

    // The target path uses a forward slash before the new name; the listing then shows only that
    // name.
    ASSERT_EQ(native().rename(file, renamed, entry.id).error, 0);
    EXPECT_EQ(names(inner), (std::vector<std::string>{".", "..", newname}));
    const FileSystem::Handle reader = native().openread(renamed);
    ASSERT_NE(reader, FileSystem::invalid_handle);
    char buffer[16] = {};
    // The 16-byte buffer is larger than the file, so read returns just the ten bytes that exist.
    EXPECT_EQ(native().read(reader, buffer, sizeof buffer), 10);
    native().close(reader);
    EXPECT_EQ(std::string(buffer, 10), "xy23456789");

    // A folder still holding the file cannot be removed, and the system's ERROR_DIR_NOT_EMPTY
    // comes back as is.
    EXPECT_EQ(native().removefolder(inner).error, static_cast<std::int32_t>(ERROR_DIR_NOT_EMPTY));
    // cut, then removefile, both by id; afterwards getattributes on the gone path gives
    // attr::invalid.
    EXPECT_EQ(native().cut(renamed, entry.id).error, 0);
    EXPECT_EQ(native().removefile(renamed, entry.id).error, 0);
    EXPECT_EQ(native().getattributes(renamed), attr::invalid);
    // Removing inner before outer empties the temporary folder completely.
    EXPECT_EQ(native().removefolder(inner).error, 0);
    EXPECT_EQ(native().removefolder(outer).error, 0);
    EXPECT_EQ(test::listfolder(dir.path()), std::vector<std::string>{});
}

TEST(Win32LongPath, LongFolderIsRenamedAndItsAttributesWritten) {
    TempDir dir;
    // 150 + 1 + 100 characters beyond the temporary folder's path put the folder past MAX_PATH, as
    // asserted below.
    const std::string outer = dir / std::string(150, 'e');
    const std::string folder = outer + "\\" + std::string(100, 'f');
    const std::string renamed = outer + "\\" + std::string(101, 'g');
    makelongfolder(outer);
    makelongfolder(folder);
    ASSERT_GT(folder.size(), static_cast<std::size_t>(MAX_PATH));

    ASSERT_EQ(native().setattributes(folder, attr::hidden), 0);
    // Reading back gives hidden together with directory, though only hidden was written.
    EXPECT_EQ(native().getattributes(folder), attr::hidden | attr::directory);
    // Writing directory alone clears hidden again before the rename.
    ASSERT_EQ(native().setattributes(folder, attr::directory), 0);
    ASSERT_EQ(native().rename(folder, renamed).error, 0);
    // After the rename the old name gives attr::invalid and the new one lists as an empty folder.
    EXPECT_EQ(native().getattributes(folder), attr::invalid);
    EXPECT_EQ(names(renamed), (std::vector<std::string>{".", ".."}));
    EXPECT_EQ(native().removefolder(renamed).error, 0);
    EXPECT_EQ(native().removefolder(outer).error, 0);
}

// Selected beyond MAX_PATH: resolved from a spelling with "." and "..", then every call
// reaches the entries through the pinned paths.
TEST(Win32LongPath, SelectionBeyondMaxPathIsResolvedAndEmptied) {
    TempDir dir;
    const std::string outer = dir / std::string(120, 'h');
    const std::string inner = outer + "\\" + std::string(120, 'i');
    const std::string name = std::string(40, 'j') + ".txt";
    makelongfolder(outer);
    makelongfolder(inner);
    ASSERT_TRUE(CloseHandle(CreateFileW((L"\\\\?\\" + towide(inner + "\\" + name)).c_str(), GENERIC_WRITE, 0,
                                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)));

    std::string folder;
    // This spelling mixes forward slashes, a "." step, a ".." that cancels an "x" folder which
    // does not exist, and a trailing separator; select must tidy all of it down to the inner
    // folder.
    ASSERT_EQ(native().select(outer + "/./" + std::string(120, 'i') + "/x/../", folder).error, 0);
    ASSERT_GT(folder.size(), static_cast<std::size_t>(MAX_PATH));
    // The last 121 characters are a backslash and the 120 'i' characters, which shows that the
    // ".." step and the trailing slash were dropped.
    EXPECT_EQ(folder.substr(folder.size() - 121), "\\" + std::string(120, 'i'));
    EXPECT_EQ(names(folder), (std::vector<std::string>{".", "..", name}));

    const std::string file = folder + "\\" + name;
    FindData entry;
    ASSERT_EQ(native().findentry(file, entry).error, 0);
    EXPECT_EQ(entry.name, name);
    // The file's parent id must equal the id of the selected folder, looked up in the lambda
    // through the same resolved path.
    EXPECT_EQ(entry.parent, [&] {
        FindData self;
        EXPECT_EQ(native().findentry(folder, self).error, 0);
        return self.id;
    }());
    const FileId id = entry.id;
    // From here on, each call passes the file's id along with its path.
    ASSERT_EQ(native().setattributes(file, attr::hidden, id), 0);
    EXPECT_EQ(native().getattributes(file) & attr::hidden, attr::hidden);
    ASSERT_EQ(native().setattributes(file, attr::archive, id), 0);
    Status status;
    const FileSystem::Handle handle = native().openoverwrite(file, id, status);
    ASSERT_NE(handle, FileSystem::invalid_handle) << status.error;
    EXPECT_EQ(native().write(handle, "0123456789", 10).error, 0);
    EXPECT_EQ(native().filesize(handle), 10u);
    native().close(handle);
    // cut leaves the file in place at zero bytes, which findentry confirms before the rename.
    EXPECT_EQ(native().cut(file, id).error, 0);
    ASSERT_EQ(native().findentry(file, entry).error, 0);
    EXPECT_EQ(entry.size, 0u);
    const std::string renamed = folder + "\\]1" + std::string(50, 'k');
    ASSERT_EQ(native().rename(file, renamed, id).error, 0);
    EXPECT_EQ(native().removefile(renamed, id).error, 0);
    EXPECT_EQ(names(folder), (std::vector<std::string>{".", ".."}));
    EXPECT_EQ(native().removefolder(folder).error, 0);
    // The selection is let go only after its folder is removed; outer is then found empty and
    // removed in turn.
    native().releaseselections();
    EXPECT_EQ(test::listfolder(outer), std::vector<std::string>{});
    EXPECT_EQ(native().removefolder(outer).error, 0);
}

}  // namespace
}  // namespace qv
