// Program folder, command line and the single-instance guard on Windows.
#include "platform/platform.h"
#include "platform/win32/wide.h"

#include <windows.h>
#include <shellapi.h>

namespace qv {

namespace {

using win32::toutf8;
using win32::towide;

// Holds the named mutex; the name stays taken for as long as a handle to it is open.
class MutexGuard final : public InstanceGuard {
public:
    explicit MutexGuard(HANDLE mutex) : mutex_(mutex) {}
    ~MutexGuard() override {
        if (mutex_ != nullptr) CloseHandle(mutex_);
    }
    MutexGuard(const MutexGuard&) = delete;
    MutexGuard& operator=(const MutexGuard&) = delete;

private:
    HANDLE mutex_;
};

// Full path of the running program, however long it is.
std::wstring modulepath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD got = GetModuleFileNameW(nullptr, buffer.data(), size);
        if (got == 0) return {};
        // A full buffer means the path was cut (older systems do not set an error for it).
        if (got < size) {
            buffer.resize(got);
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

std::unique_ptr<InstanceGuard> acquireinstance(const std::string& name) {
    const std::wstring wide = towide(name);
    // Not every system clears the error of a call that succeeds: start from a clean slate.
    SetLastError(ERROR_SUCCESS);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, wide.c_str());
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        if (mutex != nullptr) CloseHandle(mutex);
        return nullptr;
    }
    // When the mutex cannot be created at all, nobody else holds the name either: the
    // program runs unguarded rather than refusing to start.
    return std::make_unique<MutexGuard>(mutex);
}

std::string programfolder() {
    const std::wstring path = modulepath();
    const std::size_t last = path.find_last_of(L"\\/");
    if (last == std::wstring::npos) return ".\\";
    return toutf8(std::wstring_view(path).substr(0, last + 1));
}

std::string settingsfolder() { return programfolder(); }

std::vector<std::string> commandarguments(int /*argc*/, char** /*argv*/) {
    // argv of a Windows program holds the ANSI code page's view of the command line; the
    // wide command line is the one that keeps every character.
    std::vector<std::string> arguments;
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (words == nullptr) return arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(toutf8(words[i]));
    LocalFree(words);
    return arguments;
}

}  // namespace qv

namespace qv {

std::string refusedroot(const std::string& path) {
    // `path` as FileSystem::select resolved it: a root is spelled plainly there ("C:\\"), so
    // the system drive's root is caught in either letter case; other drives' roots are accepted.
    if (path.size() == 3 && (path[0] == 'C' || path[0] == 'c') && path[1] == ':' && path[2] == '\\') {
        return "C:\\";
    }
    return {};
}

}  // namespace qv
