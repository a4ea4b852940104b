// Quorvane.exe itself, copied into a fresh folder and started as the shell starts it when
// files are dropped on its icon.
#include "app/start.h"
#include "platform/platform.h"
#include "platform/win32/wide.h"
#include "settings/settings.h"
#include "tests/support/support.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace qv::test {
namespace {

using Texts = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;
using win32::towide;

// The build names the program by its path on the build machine; under Wine that is a Unix
// path, which Wine's own call turns into one this process can open.
std::wstring builtprogram() {
    const std::string given = QUORVANE_EXE;
    if (!given.empty() && given.front() == '/') {
        using Convert = WCHAR*(CDECL*)(LPCSTR);
        const FARPROC found = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name");
        if (found != nullptr) {
            const auto convert = reinterpret_cast<Convert>(reinterpret_cast<void (*)()>(found));
            if (WCHAR* dos = convert(given.c_str())) {
                std::wstring path(dos);
                HeapFree(GetProcessHeap(), 0, dos);
                return path;
            }
        }
    }
    return towide(given);
}

constexpr DWORD timedout = 0xFFFFFFFF;

class Program : public ::testing::Test {
protected:
    Program() {
        const std::wstring source = builtprogram();
        EXPECT_TRUE(CopyFileW(source.c_str(), towide(exe).c_str(), FALSE)) << GetLastError();
    }

    void settingsfile(std::uint8_t passmode, std::uint8_t noconfirm) {
        writefile(dir / "define.dat",
                  Bytes{0, passmode, noconfirm, static_cast<std::uint8_t>(settings::checkvalue(0, passmode, noconfirm))});
    }

    // Runs the copy with these arguments; returns its exit code, or `timedout` (the process is
    // then ended) when it has not finished within the given time. `meanwhile` runs every 50 ms
    // while the program is running.
    DWORD run(const Texts& arguments, DWORD ms = 60000, const std::function<void()>& meanwhile = {}) {
        std::string commandline = "\"" + exe + "\"";
        for (const std::string& a : arguments) commandline += " \"" + a + "\"";
        std::wstring wide = towide(commandline);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(nullptr, wide.data(), nullptr, nullptr, FALSE, 0, nullptr, towide(dir.path()).c_str(),
                            &startup, &process)) {
            ADD_FAILURE() << "CreateProcessW: " << GetLastError();
            return timedout;
        }
        const ULONGLONG start = GetTickCount64();
        DWORD waited = WAIT_TIMEOUT;
        while (waited == WAIT_TIMEOUT && GetTickCount64() - start < ms) {
            if (meanwhile) meanwhile();
            waited = WaitForSingleObject(process.hProcess, 50);
        }
        DWORD code = timedout;
        if (waited == WAIT_OBJECT_0) {
            GetExitCodeProcess(process.hProcess, &code);
        } else {
            TerminateProcess(process.hProcess, timedout);
            WaitForSingleObject(process.hProcess, 10000);
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return code;
    }

    TempDir dir;
    const std::string exe = dir / "Quorvane.exe";
};

TEST_F(Program, ASecondCopyEndsAtOnceAndLeavesItsPathsAlone) {
    const auto first = acquireinstance(instancename);
    ASSERT_NE(first, nullptr);
    writefile(dir / "victim.txt", "v");
    EXPECT_EQ(run({dir / "victim.txt"}, 30000), 0u);
    EXPECT_EQ(readfile(dir / "victim.txt"), Bytes{'v'});
    // It did not even get as far as its settings.
    EXPECT_EQ(listfolder(dir.path()), (Texts{"Quorvane.exe", "victim.txt"}));
}

class EndToEnd : public Program {
protected:
    EndToEnd() {
        makefolder(dir / "tree");
        makefolder(dir / "tree/深い");
        writefile(dir / "tree/深い/大きな書類.bin", 2500000, 7);
        writefile(dir / "tree/深い/メモ.txt", "メモ");
        writefile(dir / "tree/small.txt", "secret");
        writefile(dir / "loose.txt", "loose");
        writefile(dir / "outside.txt", "keep me");
    }
    Texts arguments() const { return {dir / "tree", dir / "loose.txt"}; }
};

TEST_F(EndToEnd, WithoutConfirmationTheArgumentsAreShreddedAndNothingElse) {
    settingsfile(1, 1);
    const Bytes settings = readfile(dir / "define.dat");
    EXPECT_EQ(run(arguments()), 0u);
    EXPECT_EQ(listfolder(dir.path()), (Texts{"Quorvane.exe", "define.dat", "outside.txt"}));
    EXPECT_EQ(readfile(dir / "outside.txt"), (Bytes{'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
    EXPECT_EQ(readfile(dir / "define.dat"), settings);
}

// With confirmation asked, the warning comes up in the other process; the test answers it
// through its buttons as a user would.
TEST_F(EndToEnd, TheWarningIsAnsweredThroughItsButtons) {
    struct Case {
        const wchar_t* button;
        bool shredded;
    };
    for (const Case k : {Case{L"中止", false}, Case{L"削除", true}}) {
        SCOPED_TRACE(testing::Message() << (k.shredded ? "delete" : "abort"));
        settingsfile(3, 0);
        bool clicked = false;
        const DWORD code = run(arguments(), 60000, [&] {
            if (clicked) return;
            HWND warning = FindWindowW(L"QuorvaneForm", L"警告");
            if (warning == nullptr || !IsWindowVisible(warning)) return;
            HWND button = FindWindowExW(warning, nullptr, L"Button", k.button);
            if (button == nullptr) return;
            clicked = PostMessageW(button, BM_CLICK, 0, 0) != FALSE;
        });
        EXPECT_TRUE(clicked);
        EXPECT_EQ(code, 0u);
        EXPECT_EQ(exists(dir / "tree"), !k.shredded);
        EXPECT_EQ(exists(dir / "loose.txt"), !k.shredded);
        if (!k.shredded) {
            EXPECT_EQ(readfile(dir / "tree/深い/大きな書類.bin"), Bytes(2500000, 7));
        }
        EXPECT_EQ(readfile(dir / "outside.txt"), (Bytes{'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
    }
}

}  // namespace
}  // namespace qv::test
