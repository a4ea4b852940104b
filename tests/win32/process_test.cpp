// Program folder, command line and single-instance guard of the Win32 backend.
#include "platform/platform.h"
#include "platform/win32/wide.h"
#include "tests/support/support.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace qv {
namespace {

using test::TempDir;
using win32::towide;

// The stem gets this process's id and the tick count, so reruns and parallel test processes do not
// share an instance name.
std::string uniquename(const char* stem) {
    return std::string(stem) + "-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(GetTickCount64());
}

TEST(Win32Instance, SecondGuardOfANameFailsWhileTheFirstLives) {
    const std::string name = uniquename("Quorvane-test-instance");
    // The first caller of a name gets a non-null guard; later calls for that name get null while
    // the guard lives.
    auto first = acquireinstance(name);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(acquireinstance(name), nullptr);
    EXPECT_EQ(acquireinstance(name), nullptr);
    // Another name is unaffected.
    EXPECT_NE(acquireinstance(name + "-other"), nullptr);
    // Destroying the guard frees the name, so the next acquire succeeds and then holds it in turn.
    first.reset();
    auto again = acquireinstance(name);
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(acquireinstance(name), nullptr);
}

TEST(Win32Instance, JapaneseNameWorksLikeAnyOther) {
    // The name's stem is non-ASCII text; it must guard just as an ASCII name does.
    const std::string name = uniquename("クォーベイン");
    auto first = acquireinstance(name);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(acquireinstance(name), nullptr);
}

TEST(Win32Program, FolderHoldsTheRunningProgramAndEndsWithABackslash) {
    const std::string folder = programfolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '\\');
    EXPECT_NE(nativefilesystem().getattributes(folder) & attr::directory, 0);
    // There is room for four times MAX_PATH wide characters, so a program path beyond the classic
    // limit still fits.
    wchar_t own[MAX_PATH * 4] = {};
    ASSERT_GT(GetModuleFileNameW(nullptr, own, MAX_PATH * 4), 0u);
    const std::string ownpath = win32::toutf8(own);
    // The program's path must start with the folder and have no separator after it, so the folder
    // is exactly the one that holds the program.
    EXPECT_EQ(ownpath.substr(0, folder.size()), folder);
    EXPECT_EQ(ownpath.find_first_of("\\/", folder.size()), std::string::npos);
    EXPECT_EQ(settingsfolder(), folder);
}

// Runs the probe program next to this one with a command line of our own making and reads
// back what commandarguments() gave it.
TEST(Win32Program, ArgumentsArriveAsUtf8WithoutTheProgramName) {
    TempDir dir;
    // The probe must sit beside this test program; if it is missing, its path is printed.
    const std::string probe = programfolder() + "win32_args_probe.exe";
    ASSERT_NE(nativefilesystem().getattributes(probe), attr::invalid) << probe;
    const std::string out = dir / "出力.txt";
    // The arguments cover a Japanese path with a space, a plain word, an empty quoted argument and
    // one with escaped quotes; the probe writes each of them on its own line into the file named
    // first.
    const std::string commandline = "\"" + probe + "\" \"" + out +
                                    "\" \"C:\\ソフト 表\\日本語.txt\" plain \"\" \"a \\\"quoted\\\" b\"";
    // CreateProcessW may write into its command-line buffer, so a writable wstring's data() is
    // passed.
    std::wstring wide = towide(commandline);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, wide.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process))
        << GetLastError();
    // The wait is 60 seconds at most. `code` starts at 1 so that a failed GetExitCodeProcess never
    // reads as success, and both handles are closed before the assertions can return.
    const DWORD waited = WaitForSingleObject(process.hProcess, 60000);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    ASSERT_EQ(waited, WAIT_OBJECT_0);
    ASSERT_EQ(code, 0u);
    const auto bytes = test::readfile(out);
    // The program name is absent from the expected text, the empty argument is an empty line, and
    // \" has become a plain quote.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              out + "\nC:\\ソフト 表\\日本語.txt\nplain\n\na \"quoted\" b\n");
}

}  // namespace
}  // namespace qv
