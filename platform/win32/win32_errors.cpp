// GetLastError() codes sorted into the reasons the report words, and their system messages.
#include "platform/platform.h"
#include "platform/win32/wide.h"

#include <windows.h>

namespace qv {

namespace {
// ERROR_DISK_QUOTA_EXCEEDED, which not every SDK header names.
constexpr DWORD quotaexceeded = 1295;
}  // namespace

Reason systemreason(std::int32_t error) {
    switch (static_cast<DWORD>(error)) {
        case ERROR_ACCESS_DENIED:
        case ERROR_PRIVILEGE_NOT_HELD: return Reason::denied;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_USER_MAPPED_FILE:
        case ERROR_BUSY: return Reason::inuse;
        case ERROR_WRITE_PROTECT:
        case ERROR_FILE_READ_ONLY: return Reason::readonly;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE: return Reason::notfound;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
        case quotaexceeded: return Reason::nospace;
        case ERROR_FILENAME_EXCED_RANGE: return Reason::toolong;
        case ERROR_NOT_SAME_DEVICE: return Reason::otherfs;
        // Beneath a selection nothing is opened through a reparse point: one met on the way, or
        // a final path that differs from the one asked for, was put there meanwhile.
        case ERROR_REPARSE_POINT_ENCOUNTERED: return Reason::changed;
        case ERROR_DIR_NOT_EMPTY: return Reason::notempty;
        default: return Reason::other;
    }
}

std::string systemmessage(std::int32_t error) {
    if (error <= 0) return {};
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0 || text == nullptr) return {};
    std::wstring message(text, length);
    LocalFree(text);
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
        message.pop_back();
    }
    return win32::toutf8(message);
}

}  // namespace qv
