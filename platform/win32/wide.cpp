#include "platform/win32/wide.h"

#include <windows.h>

#include <climits>
#include <stdexcept>

namespace qv::win32 {

namespace {
// The system calls take int lengths; our strings never come near that, but a silent cut
// would be worse than an exception.
int checkedlength(std::size_t size) {
    if (size > static_cast<std::size_t>(INT_MAX)) throw std::length_error("string too long to convert");
    return static_cast<int>(size);
}
}  // namespace

std::wstring towide(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int inlength = checkedlength(utf8.size());
    const int outlength = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), inlength, nullptr, 0);
    if (outlength <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(outlength), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), inlength, wide.data(), outlength);
    return wide;
}

std::string toutf8(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int inlength = checkedlength(wide.size());
    const int outlength =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), inlength, nullptr, 0, nullptr, nullptr);
    if (outlength <= 0) return {};
    std::string utf8(static_cast<std::size_t>(outlength), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), inlength, utf8.data(), outlength, nullptr, nullptr);
    return utf8;
}

}  // namespace qv::win32
