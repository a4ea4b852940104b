// The program's resources, linked into this suite as into the program: the icon with its
// 256-colour 48 px image, the version information and the manifest.
#include "toolkit/win32/win32backend.h"

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

#pragma pack(push, 2)
// One directory entry of a group icon resource; packing to 2 makes it 14 bytes, so entries follow
// the 6-byte header without gaps and the size check below holds.
struct GroupIconEntry {
    BYTE width, height, colours, reserved;
    WORD planes, bitcount;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

// Copies the bytes of a resource of the running module, found by name and type; a missing resource
// gives an empty string, so callers check the size before reading.
std::string resource(const wchar_t* name, const wchar_t* type)
{
    HRSRC r = FindResourceW(nullptr, name, type);
    if (!r) return {};
    HGLOBAL g = LoadResource(nullptr, r);
    return std::string(static_cast<const char*>(LockResource(g)), SizeofResource(nullptr, r));
}

TEST(Win32Resources, IconHasThePaletteImageAndTheUsualSizes)
{
    const std::string group = resource(L"MAINICON", MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
    ASSERT_GE(group.size(), 6u);
    // The entry count is the third WORD of the header, after the reserved and type words.
    const auto count = *reinterpret_cast<const WORD*>(group.data() + 4);
    // For example, 5 entries need 6 + 5 * 14 = 76 bytes; any other size means the entries do not
    // match GroupIconEntry.
    ASSERT_EQ(group.size(), 6 + count * sizeof(GroupIconEntry));
    std::vector<std::pair<int, int>> images;  // size, bits
    for (WORD i = 0; i < count; ++i) {
        const auto* e = reinterpret_cast<const GroupIconEntry*>(group.data() + 6 + i * sizeof(GroupIconEntry));
        // A width byte of 0 stands for 256 px, since 256 does not fit in a byte.
        images.emplace_back(e->width == 0 ? 256 : e->width, e->bitcount);
    }
    // Each wanted pair must appear at least once, and extra images are allowed; 48 px at 8 bits is
    // the palette image.
    for (const auto& want : std::vector<std::pair<int, int>>{{16, 32}, {32, 32}, {48, 32}, {48, 8}, {256, 32}})
        EXPECT_NE(std::find(images.begin(), images.end(), want), images.end())
            << want.first << " px, " << want.second << " bits";
    EXPECT_TRUE(LoadIconW(GetModuleHandleW(nullptr), L"MAINICON"));
}

TEST(Win32Resources, FormWindowsCarryTheProgramIcon)
{
    tk::Win32Backend win;
    tk::Form form;
    form.setclientsize(50, 20);
    auto h = static_cast<HWND>(win.handle(form));
    ASSERT_TRUE(h);
    // Comparing handles works because LoadIconW hands back the shared icon already loaded for the
    // same module and name.
    EXPECT_EQ(reinterpret_cast<HICON>(GetClassLongPtrW(h, GCLP_HICON)),
              LoadIconW(GetModuleHandleW(nullptr), L"MAINICON"));
}

TEST(Win32Resources, VersionInformationNamesTheProgram)
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> data(size);
    ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, data.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0u);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    const struct {
        const wchar_t* key;
        const wchar_t* value;
    } table[] = {{L"FileDescription", L"Quorvane"}, {L"ProductName", L"Quorvane"}, {L"FileVersion", L"1.0.0.0"},
                 {L"OriginalFilename", L"Quorvane.exe"}};
    for (const auto& row : table) {
        wchar_t* value = nullptr;
        // Every string is looked up under the same language and code page block, so a value stored
        // under another block fails the ASSERT.
        const std::wstring key = std::wstring(L"\\StringFileInfo\\041104B0\\") + row.key;
        ASSERT_TRUE(VerQueryValueW(data.data(), key.c_str(), reinterpret_cast<void**>(&value), &length));
        EXPECT_EQ(std::wstring(value), row.value);
    }
}

TEST(Win32Resources, ManifestAsksForCommonControlsSixAndLongPaths)
{
    const std::string m = resource(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
    ASSERT_FALSE(m.empty());
    // The manifest is searched as raw text, so each part must appear byte for byte, with the same
    // quoting and attribute order.
    for (const char* part : {"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"", "level=\"asInvoker\"",
                             "<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true",
                             "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">false"})
        EXPECT_NE(m.find(part), std::string::npos) << part;
    // The manifest is in effect: the backend's buttons are the version 6 controls, which know
    // their ideal size.
    tk::Win32Backend win;
    tk::Form form;
    tk::Button button{form, "Button"};
    button.setcaption("ＯＫ");
    button.setbounds(0, 0, 75, 25);
    win.handle(form);
    SIZE ideal{0, 0};
    // Only version 6 buttons answer BCM_GETIDEALSIZE; with older controls the call returns FALSE
    // and ideal stays 0 by 0.
    EXPECT_TRUE(SendMessageW(static_cast<HWND>(win.handle(button)), BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&ideal)));
    EXPECT_GT(ideal.cx, 0);
}

}  // namespace
