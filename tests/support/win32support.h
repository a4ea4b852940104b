// Small helpers for the suites that drive real Win32 windows under Wine.
#pragma once

#include "toolkit/toolkit.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qv::test {

inline std::wstring text(HWND h) {
    std::wstring t(static_cast<std::size_t>(GetWindowTextLengthW(h)) + 1, L'\0');
    t.resize(static_cast<std::size_t>(GetWindowTextW(h, t.data(), static_cast<int>(t.size()))));
    return t;
}

inline DWORD style(HWND h) { return static_cast<DWORD>(GetWindowLongPtrW(h, GWL_STYLE)); }
inline DWORD exstyle(HWND h) { return static_cast<DWORD>(GetWindowLongPtrW(h, GWL_EXSTYLE)); }

// An HDROP as the shell hands one over: a DROPFILES header and wide, double-NUL-ended paths.
inline HGLOBAL makedrop(const std::vector<std::wstring>& paths) {
    std::size_t chars = 1;
    for (const auto& p : paths) chars += p.size() + 1;
    HGLOBAL g = GlobalAlloc(GHND, sizeof(DROPFILES) + chars * sizeof(wchar_t));
    auto* df = static_cast<DROPFILES*>(GlobalLock(g));
    df->pFiles = sizeof(DROPFILES);
    df->fWide = TRUE;
    auto* out = reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(df) + sizeof(DROPFILES));
    for (const auto& p : paths) {
        std::copy(p.begin(), p.end(), out);
        out += p.size() + 1;
    }
    GlobalUnlock(g);
    return g;
}

// Closes every message box and modal form still open, so that a missed step fails a test
// instead of hanging it.
inline bool closeeverything() {
    EnumThreadWindows(GetCurrentThreadId(), [](HWND h, LPARAM) -> BOOL {
        wchar_t cls[32] = {};
        GetClassNameW(h, cls, 32);
        if (std::wstring(cls) == L"#32770") PostMessageW(h, WM_COMMAND, IDOK, 0);
        return TRUE;
    }, 0);
    for (tk::Form* f : tk::app().modalstack()) f->close();
    return true;
}

}  // namespace qv::test
