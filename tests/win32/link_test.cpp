// Links are entries of their own: the backend never reaches their targets. Wine cannot make
// symbolic links, so these cases run on Windows and are skipped where no link can be made.
#include "platform/platform.h"
#include "platform/win32/wide.h"
#include "tests/support/support.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace qv {
namespace {

using test::TempDir;
using win32::towide;

// Shorthand for the native backend; every call in these tests goes through it.
FileSystem& native() { return nativefilesystem(); }

// Unprivileged creation needs developer mode; older systems reject the flag itself.
constexpr DWORD unprivileged = 0x2;

// Makes a symbolic link at `link` to `target`. It tries first with the unprivileged flag added
// and, if that fails, again without it. It returns whether a reparse point now stands at `link`,
// so the tests skip rather than fail when neither attempt made one.
bool makelink(const std::string& link, const std::string& target, bool folder) {
    // A folder target takes the directory flag; a file target takes none.
    const DWORD kind = folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
    const std::wstring from = towide(link);
    const std::wstring to = towide(target);
    if (!CreateSymbolicLinkW(from.c_str(), to.c_str(), kind | unprivileged)) {
        // The retry's result is not checked: the attribute test below decides for both attempts.
        CreateSymbolicLinkW(from.c_str(), to.c_str(), kind);
    }
    // Some systems report success without making anything: look at what is there.
    const DWORD attributes = GetFileAttributesW(from.c_str());
    // Both parts are needed: INVALID_FILE_ATTRIBUTES has every bit set, the reparse bit too, so
    // testing the bit alone would count a missing entry as a link.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

TEST(Win32Links, FolderLinkIsNeitherSearchedNorEmptiedAndGoesAlone) {
    TempDir dir;
    test::makefolder(dir / "target");
    test::writefile(dir / "target/kept.txt", "kept");
    const std::string link = dir / "link";
    if (!makelink(link, dir / "target", true)) GTEST_SKIP() << "symbolic links cannot be made here";

    FindData entry;
    Status status;
    // Searching a folder link fails with ERROR_REPARSE_POINT_ENCOUNTERED, so the backend never
    // lists the target's contents.
    EXPECT_EQ(native().findfirst(link, entry, status), FileSystem::invalid_handle);
    EXPECT_EQ(status.error, static_cast<std::int32_t>(ERROR_REPARSE_POINT_ENCOUNTERED));
    // Looking up the link itself succeeds and describes the link, not the folder it points to: the
    // reparse bit is set, the size is zero and the kind is link.
    ASSERT_EQ(native().findentry(link, entry).error, 0);
    EXPECT_NE(entry.attributes & attr::reparse, 0);
    EXPECT_EQ(entry.size, 0u);
    EXPECT_EQ(entry.kind, EntryKind::link);
    EXPECT_NE(native().getattributes(link) & attr::reparse, 0);

    // Removing by the link's own id deletes just the link. The four-byte file in the target is
    // read back afterwards to show nothing beneath it went.
    EXPECT_EQ(native().removefile(link, entry.id).error, 0);
    EXPECT_FALSE(test::exists(link));
    EXPECT_EQ(test::readfile(dir / "target/kept.txt").size(), 4u);
}

TEST(Win32Links, FileLinkIsNeverOpenedForWritingAndItsTargetKeepsItsMarks) {
    TempDir dir;
    const std::string target = dir / "target.txt";
    const std::string link = dir / "link.txt";
    test::writefile(target, "0123456789");
    if (!makelink(link, target, false)) GTEST_SKIP() << "symbolic links cannot be made here";

    // Every writing call is refused on a file link. Create and overwrite give no handle, overwrite
    // reporting fault::notregular, and cut reports the reparse error.
    EXPECT_EQ(native().createalways(link), FileSystem::invalid_handle);
    Status status;
    EXPECT_EQ(native().openoverwrite(link, {}, status), FileSystem::invalid_handle);
    EXPECT_EQ(status.error, fault::notregular);
    EXPECT_EQ(native().cut(link, {}).error, static_cast<std::int32_t>(ERROR_REPARSE_POINT_ENCOUNTERED));
    // Setting marks on the link returns 0, yet the target is then read to carry neither hidden nor
    // system, so the marks were not passed through.
    EXPECT_EQ(native().setattributes(link, attr::hidden | attr::system), 0);
    EXPECT_EQ(native().getattributes(target) & (attr::hidden | attr::system), 0);

    FindData entry;
    ASSERT_EQ(native().findentry(link, entry).error, 0);
    EXPECT_EQ(entry.size, 0u);
    EXPECT_EQ(entry.kind, EntryKind::link);
    // Rename and remove act on the link by its id; the target's ten bytes are read after each step
    // to show it was never followed.
    EXPECT_EQ(native().rename(link, dir / "moved.txt", entry.id).error, 0);
    EXPECT_EQ(test::readfile(target).size(), 10u);
    EXPECT_EQ(native().removefile(dir / "moved.txt", entry.id).error, 0);
    EXPECT_FALSE(test::exists(dir / "moved.txt"));
    EXPECT_FALSE(test::exists(link));
    EXPECT_EQ(test::readfile(target).size(), 10u);
}

// Beneath a selection a folder link is never crossed: the path through it names another entry
// than the one the system reaches.
TEST(Win32Links, FolderLinkInsideASelectionIsNeverCrossed) {
    TempDir dir;
    test::makefolder(dir / "outside");
    test::writefile(dir / "outside/victim.txt", "0123456789");
    test::makefolder(dir / "chosen");
    if (!makelink(dir / "chosen/link", dir / "outside", true)) GTEST_SKIP() << "symbolic links cannot be made here";
    std::string resolved;
    // The selection pins dir/chosen and gives back its resolved spelling; every path below starts
    // from it so that it falls beneath the pin.
    ASSERT_EQ(native().select(dir / "chosen", resolved).error, 0);
    // This path passes through the link into the outside folder. Each call on it below must fail
    // with the same reparse error and leave victim.txt untouched.
    const std::string through = resolved + "\\link\\victim.txt";
    const std::int32_t refused = static_cast<std::int32_t>(ERROR_REPARSE_POINT_ENCOUNTERED);
    FindData entry;
    Status status;
    EXPECT_EQ(native().findfirst(resolved + "\\link", entry, status), FileSystem::invalid_handle);
    EXPECT_EQ(status.error, refused);
    EXPECT_EQ(native().findentry(through, entry).error, refused);
    EXPECT_EQ(native().openoverwrite(through, {}, status), FileSystem::invalid_handle);
    EXPECT_EQ(status.error, refused);
    EXPECT_EQ(native().cut(through, {}).error, refused);
    EXPECT_EQ(native().rename(through, resolved + "\\link\\x", {}).error, refused);
    EXPECT_EQ(native().removefile(through, {}).error, refused);
    EXPECT_EQ(native().setattributes(through, attr::hidden), refused);
    // getattributes reports its failure as attr::invalid rather than as an error code.
    EXPECT_EQ(native().getattributes(through), attr::invalid);
    // The link itself goes alone.
    EXPECT_EQ(native().removefile(resolved + "\\link").error, 0);
    // Selections last until let go; victim.txt is then read back whole, ten bytes, to show nothing
    // reached it.
    native().releaseselections();
    EXPECT_EQ(test::readfile(dir / "outside/victim.txt").size(), 10u);
}

}  // namespace
}  // namespace qv
