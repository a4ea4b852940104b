// UTF-8 <-> UTF-16 conversion for the Win32 code: the program keeps UTF-8 inside and hands
// UTF-16 to the wide (…W) system calls.
#pragma once

#include <string>
#include <string_view>

// A system error code that some SDK headers (mingw-w64's among them) do not define: a reparse
// point stood where none may be crossed or acted on.
#ifndef ERROR_REPARSE_POINT_ENCOUNTERED
#define ERROR_REPARSE_POINT_ENCOUNTERED 4395L
#endif

namespace qv::win32 {

// Invalid input sequences become U+FFFD; an empty input gives an empty result.
std::wstring towide(std::string_view utf8);
std::string toutf8(std::wstring_view wide);

}  // namespace qv::win32
