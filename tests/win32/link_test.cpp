// Links are entries of their own: the backend never reaches their targets. Wine cannot make
// symbolic links, so these cases run on Windows and are skipped where no link can be made.
#include "platform/platform.h"
#include "platform/win32/wide.h"
#include "tests/support.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace qv {
namespace {

using test::TempDir;
using win32::towide;

FileSystem& native() { return nativefilesystem(); }

// Unprivileged creation needs developer mode; older systems reject the flag itself.
constexpr DWORD unprivileged = 0x2;

bool makelink(const std::string& link, const std::string& target, bool folder) {
    const DWORD kind = folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
    const std::wstring from = towide(link);
    const std::wstring to = towide(target);
    if (!CreateSymbolicLinkW(from.c_str(), to.c_str(), kind | unprivileged)) {
        CreateSymbolicLinkW(from.c_str(), to.c_str(), kind);
    }
    // Some systems report success without making anything: look at what is there.
    const DWORD attributes = GetFileAttributesW(from.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

TEST(Win32Links, FolderLinkIsNeitherSearchedNorEmptiedAndGoesAlone) {
    TempDir dir;
    test::makefolder(dir / "target");
    test::writefile(dir / "target/kept.txt", "kept");
    const std::string link = dir / "link";
    if (!makelink(link, dir / "target", true)) GTEST_SKIP() << "symbolic links cannot be made here";

    FindData entry;
    EXPECT_EQ(native().findfirst(link, entry), FileSystem::invalid_handle);
    ASSERT_TRUE(native().findentry(link, entry));
    EXPECT_NE(entry.attributes & attr::reparse, 0);
    EXPECT_EQ(entry.size, 0u);
    EXPECT_NE(native().getattributes(link) & attr::reparse, 0);

    EXPECT_TRUE(native().removefile(link));
    EXPECT_FALSE(test::exists(link));
    EXPECT_EQ(test::readfile(dir / "target/kept.txt").size(), 4u);
}

TEST(Win32Links, FileLinkIsNeverOpenedForWritingAndItsTargetKeepsItsMarks) {
    TempDir dir;
    const std::string target = dir / "target.txt";
    const std::string link = dir / "link.txt";
    test::writefile(target, "0123456789");
    if (!makelink(link, target, false)) GTEST_SKIP() << "symbolic links cannot be made here";

    EXPECT_EQ(native().createalways(link), FileSystem::invalid_handle);
    EXPECT_EQ(native().openoverwrite(link), FileSystem::invalid_handle);
    EXPECT_EQ(native().setattributes(link, attr::hidden | attr::system), 0);
    EXPECT_EQ(native().getattributes(target) & (attr::hidden | attr::system), 0);

    FindData entry;
    ASSERT_TRUE(native().findentry(link, entry));
    EXPECT_EQ(entry.size, 0u);
    EXPECT_TRUE(native().removefile(link));
    EXPECT_FALSE(test::exists(link));
    EXPECT_EQ(test::readfile(target).size(), 10u);
}

}  // namespace
}  // namespace qv
