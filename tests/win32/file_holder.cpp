// Helper program for trying the error report by hand: holds a file open without sharing, as
// another program that uses it would, for a number of seconds.
//     file_holder.exe PATH [SECONDS]    (default 60)
#include "platform/platform.h"
#include "platform/win32/wide.h"

#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = qv::commandarguments(argc, argv);
    if (arguments.empty()) return 2;
    const DWORD seconds = arguments.size() > 1 ? static_cast<DWORD>(std::stoul(arguments[1])) : 60;
    HANDLE held = CreateFileW(qv::win32::towide(arguments.front()).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) return 3;
    std::puts("held");
    std::fflush(stdout);
    Sleep(seconds * 1000);
    CloseHandle(held);
    return 0;
}
