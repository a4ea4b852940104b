// The file system of Windows, reached through the wide-character calls only. Paths arrive
// as UTF-8 and are turned into UTF-16 here; long paths get the \\?\ form so that the
// MAX_PATH limit of the classic calls does not apply.
#include "platform/platform.h"
#include "platform/win32/wide.h"

#include <windows.h>

namespace qv {

namespace {

using win32::toutf8;
using win32::towide;

constexpr DWORD noattributes = INVALID_FILE_ATTRIBUTES;

// From this length on a path goes to the system in its \\?\ form. CreateDirectoryW and the
// folder calls stop at MAX_PATH - 12 characters, the file calls at MAX_PATH - 1.
constexpr std::size_t longpath = MAX_PATH - 12;

bool startswith(const std::wstring& text, std::wstring_view head) {
    return text.compare(0, head.size(), head) == 0;
}

// The UTF-16 path handed to the system for `path`. Short paths go as they are, so that
// the system treats them exactly as it treats any program's paths; a long one is first made
// full and clean by GetFullPathNameW (the \\?\ form skips that normalisation) and then
// prefixed: \\?\D:\... for a drive path, \\?\UNC\server\share\... for a network path.
std::wstring syspath(const std::string& path) {
    std::wstring wide = towide(path);
    if (wide.size() < longpath) return wide;
    if (startswith(wide, L"\\\\?\\") || startswith(wide, L"\\\\.\\")) return wide;

    const DWORD need = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (need == 0) return wide;
    std::wstring full(need, L'\0');
    const DWORD got = GetFullPathNameW(wide.c_str(), need, full.data(), nullptr);
    if (got == 0 || got >= need) return wide;
    full.resize(got);

    if (startswith(full, L"\\\\?\\") || startswith(full, L"\\\\.\\")) return full;
    if (startswith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return L"\\\\?\\" + full;
    return wide;
}

DWORD rawattributes(const std::wstring& path) { return GetFileAttributesW(path.c_str()); }

bool isreparse(DWORD attributes) {
    return attributes != noattributes && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

std::int32_t asword(DWORD attributes) { return static_cast<std::int32_t>(attributes); }

// Folders and links report no size of their own.
std::uint64_t entrysize(DWORD attributes, DWORD high, DWORD low) {
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return 0;
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

void fill(const WIN32_FIND_DATAW& found, FindData& entry) {
    entry.name = toutf8(found.cFileName);
    entry.attributes = asword(found.dwFileAttributes);
    entry.size = entrysize(found.dwFileAttributes, found.nFileSizeHigh, found.nFileSizeLow);
}

// A failing call whose GetLastError() is 0 still has to report a failure.
std::int32_t errorcode() {
    const DWORD error = GetLastError();
    return error == 0 ? static_cast<std::int32_t>(ERROR_GEN_FAILURE) : static_cast<std::int32_t>(error);
}

HANDLE ashandle(FileSystem::Handle handle) { return reinterpret_cast<HANDLE>(handle); }

FileSystem::Handle fromhandle(HANDLE handle) {
    return handle == INVALID_HANDLE_VALUE || handle == nullptr ? FileSystem::invalid_handle
                                                               : reinterpret_cast<FileSystem::Handle>(handle);
}

// Sets the attributes of a link itself: SetFileAttributesW could reach the target.
std::int32_t setlinkattributes(const std::wstring& path, std::int32_t word) {
    HANDLE link = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                              nullptr);
    if (link == INVALID_HANDLE_VALUE) return errorcode();
    FILE_BASIC_INFO info{};  // times of 0 keep the entry's own times
    // An attribute value of 0 would mean "leave unchanged"; NORMAL is the way to clear all.
    info.FileAttributes = word == 0 ? FILE_ATTRIBUTE_NORMAL : static_cast<DWORD>(word);
    std::int32_t result = 0;
    if (!SetFileInformationByHandle(link, FileBasicInfo, &info, sizeof info)) result = errorcode();
    CloseHandle(link);
    return result;
}

class Win32FileSystem final : public FileSystem {
public:
    std::string_view separators() const override { return "\\/"; }
    std::string_view folderends() const override { return "\\/:"; }

    std::int32_t getattributes(const std::string& path) override {
        return asword(rawattributes(syspath(path)));
    }

    std::int32_t setattributes(const std::string& path, std::int32_t word) override {
        const std::wstring wide = syspath(path);
        if (isreparse(rawattributes(wide))) return setlinkattributes(wide, word);
        if (SetFileAttributesW(wide.c_str(), static_cast<DWORD>(word))) return 0;
        return errorcode();
    }

    Handle findfirst(const std::string& folder, FindData& entry) override {
        // A link or junction is never searched through: its target may lie anywhere.
        if (isreparse(rawattributes(syspath(folder)))) return invalid_handle;
        std::string pattern = folder;
        if (pattern.empty() || separators().find(pattern.back()) == std::string_view::npos) {
            pattern += '\\';
        }
        pattern += '*';
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW(syspath(pattern).c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return invalid_handle;
        fill(found, entry);
        return fromhandle(search);
    }

    bool findnext(Handle search, FindData& entry) override {
        if (search == invalid_handle) return false;
        WIN32_FIND_DATAW found;
        if (!FindNextFileW(ashandle(search), &found)) return false;
        fill(found, entry);
        return true;
    }

    void findclose(Handle search) override {
        if (search != invalid_handle) FindClose(ashandle(search));
    }

    bool findentry(const std::string& path, FindData& entry) override {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExW(syspath(path).c_str(), GetFileExInfoStandard, &data)) return false;
        entry.name = namepart(*this, path);
        entry.attributes = asword(data.dwFileAttributes);
        entry.size = entrysize(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow);
        return true;
    }

    Handle createalways(const std::string& path) override {
        const std::wstring wide = syspath(path);
        // CREATE_ALWAYS through a link would cut the target, so a link is refused up front.
        if (isreparse(rawattributes(wide))) return invalid_handle;
        return fromhandle(CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    }

    Handle openoverwrite(const std::string& path) override {
        const std::wstring wide = syspath(path);
        if (isreparse(rawattributes(wide))) return invalid_handle;
        // Opening the entry itself and looking at what was opened also catches a link that
        // appeared after the check above; OPEN_ALWAYS leaves whatever it opened unchanged.
        HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file == INVALID_HANDLE_VALUE) return invalid_handle;
        BY_HANDLE_FILE_INFORMATION info;
        if (!GetFileInformationByHandle(file, &info) || isreparse(info.dwFileAttributes)) {
            CloseHandle(file);
            return invalid_handle;
        }
        return fromhandle(file);
    }

    Handle openread(const std::string& path) override {
        return fromhandle(CreateFileW(syspath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    }

    std::int64_t read(Handle file, void* data, std::uint32_t count) override {
        DWORD done = 0;
        if (file == invalid_handle || !ReadFile(ashandle(file), data, count, &done, nullptr)) return -1;
        return done;
    }

    std::int64_t write(Handle file, const void* data, std::uint32_t count) override {
        DWORD done = 0;
        if (file == invalid_handle || !WriteFile(ashandle(file), data, count, &done, nullptr)) return -1;
        return done;
    }

    bool flush(Handle file) override {
        return file != invalid_handle && FlushFileBuffers(ashandle(file)) != 0;
    }

    void close(Handle file) override {
        if (file != invalid_handle) CloseHandle(ashandle(file));
    }

    bool rename(const std::string& from, const std::string& to) override {
        // No MOVEFILE_REPLACE_EXISTING: an existing entry under the new name is never replaced.
        return MoveFileExW(syspath(from).c_str(), syspath(to).c_str(), 0) != 0;
    }

    bool removefile(const std::string& path) override {
        const std::wstring wide = syspath(path);
        const DWORD attributes = rawattributes(wide);
        // A directory symlink or junction goes with RemoveDirectoryW, which takes the link
        // alone and leaves its target untouched.
        if (isreparse(attributes) && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return RemoveDirectoryW(wide.c_str()) != 0;
        }
        return DeleteFileW(wide.c_str()) != 0;
    }

    bool removefolder(const std::string& path) override {
        return RemoveDirectoryW(syspath(path).c_str()) != 0;
    }
};

}  // namespace

FileSystem& nativefilesystem() {
    static Win32FileSystem filesystem;
    return filesystem;
}

}  // namespace qv
