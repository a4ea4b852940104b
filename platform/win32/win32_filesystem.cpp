// The file system of Windows, reached through the wide-character calls only. Paths arrive
// as UTF-8 and are turned into UTF-16 here; long paths get the \\?\ form so that the
// MAX_PATH limit of the classic calls does not apply.
//
// Beneath a pinned selection every call opens the entry itself by handle, never following it
// (FILE_FLAG_OPEN_REPARSE_POINT), and acts only after three checks on what it holds: the
// handle's final path is the path asked for (so that no junction or link on the way redirected
// the open), the volume is the selection's, and, when the caller names one, the entry is the
// expected one. Renames, deletions, cuts and attribute changes then go through that handle.
#include "platform/platform.h"
#include "platform/weakfs.h"
#include "platform/win32/wide.h"

#include <windows.h>

#include <vector>

namespace qv {

namespace {

using win32::toutf8;
using win32::towide;

constexpr DWORD noattributes = INVALID_FILE_ATTRIBUTES;
constexpr DWORD shareall = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The attributes that a program may write; the system ignores the others.
constexpr DWORD settable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                           FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                           FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// FileDispositionInfoEx and its flags (Windows 10), which not every SDK header names.
constexpr auto dispositionex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr DWORD dispositiondelete = 0x1;
constexpr DWORD dispositionposix = 0x2;

// From this length on a path goes to the system in its \\?\ form. CreateDirectoryW and the
// folder calls stop at MAX_PATH - 12 characters, the file calls at MAX_PATH - 1.
constexpr std::size_t longpath = MAX_PATH - 12;

bool startswith(std::wstring_view text, std::wstring_view head) {
    return text.size() >= head.size() && text.compare(0, head.size(), head) == 0;
}

bool isdriveletter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// "D:\..." after \\?\ (or at the start of a plain path).
bool hasdrive(std::wstring_view path, std::size_t at = 0) {
    return path.size() >= at + 2 && isdriveletter(path[at]) && path[at + 1] == L':';
}

// The \\?\ form of a full, clean plain path: \\?\D:\... for a drive path, \\?\UNC\server\...
// for a network path; anything else is returned as it is.
std::wstring longform(const std::wstring& full) {
    if (startswith(full, L"\\\\?\\") || startswith(full, L"\\\\.\\")) return full;
    if (startswith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    if (full.size() >= 3 && hasdrive(full) && full[2] == L'\\') return L"\\\\?\\" + full;
    return full;
}

// The plain form of a path the system gave back: \\?\D:\x becomes D:\x, \\?\UNC\s\x becomes
// \\s\x. Volume paths (\\?\Volume{...}) have no plain form and stay as they are.
std::wstring plainform(const std::wstring& path) {
    if (startswith(path, L"\\\\?\\UNC\\")) return L"\\\\" + path.substr(8);
    if (startswith(path, L"\\\\?\\") && hasdrive(path, 4)) return path.substr(4);
    return path;
}

// The UTF-16 path handed to the system for `path`. Short paths go as they are, so that
// the system treats them exactly as it treats any program's paths; a long one is first made
// full and clean by GetFullPathNameW (the \\?\ form skips that normalisation) and then
// prefixed.
std::wstring syspath(const std::wstring& wide) {
    if (wide.size() < longpath) return wide;
    if (startswith(wide, L"\\\\?\\") || startswith(wide, L"\\\\.\\")) return wide;

    const DWORD need = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (need == 0) return wide;
    std::wstring full(need, L'\0');
    const DWORD got = GetFullPathNameW(wide.c_str(), need, full.data(), nullptr);
    if (got == 0 || got >= need) return wide;
    full.resize(got);
    const std::wstring prefixed = longform(full);
    return startswith(prefixed, L"\\\\?\\") || startswith(prefixed, L"\\\\.\\") ? prefixed : wide;
}

std::wstring syspath(const std::string& path) { return syspath(towide(path)); }

std::wstring backslashed(std::wstring path) {
    for (wchar_t& c : path) {
        if (c == L'/') c = L'\\';
    }
    return path;
}

// Length of the root part of a backslashed path: "D:\" 3, "D:" 2, "\" 1, "\\server\share\" up
// to and including the separator after the share, the same after a \\?\ or \\?\UNC\ prefix;
// 0 for a relative path.
std::size_t rootlength(const std::wstring& path) {
    std::size_t start = 0;
    bool unc = false;
    if (startswith(path, L"\\\\?\\UNC\\")) {
        start = 8;
        unc = true;
    } else if (startswith(path, L"\\\\?\\") || startswith(path, L"\\\\.\\")) {
        start = 4;
        if (!hasdrive(path, 4)) {  // \\?\Volume{...}\ : the volume name is the root
            const std::size_t end = path.find(L'\\', 4);
            return end == std::wstring::npos ? path.size() : end + 1;
        }
    } else if (startswith(path, L"\\\\")) {
        start = 2;
        unc = true;
    }
    if (unc) {
        const std::size_t server = path.find(L'\\', start);
        if (server == std::wstring::npos) return path.size();
        const std::size_t share = path.find(L'\\', server + 1);
        return share == std::wstring::npos ? path.size() : share + 1;
    }
    if (hasdrive(path, start)) {
        return path.size() > start + 2 && path[start + 2] == L'\\' ? start + 3 : start + 2;
    }
    return !path.empty() && path[0] == L'\\' ? 1 : 0;
}

// Without trailing separators, except those of a root.
std::wstring trimmed(std::wstring path) {
    const std::size_t root = rootlength(path);
    while (path.size() > root && path.back() == L'\\') path.pop_back();
    return path;
}

bool sameignoringcase(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

// `path` is `base` itself or lies beneath it.
bool within(const std::wstring& path, const std::wstring& base) {
    if (path.size() < base.size()) return false;
    if (!sameignoringcase(std::wstring_view(path).substr(0, base.size()), base)) return false;
    return path.size() == base.size() || path[base.size()] == L'\\' || base.back() == L'\\';
}

std::wstring joined(const std::wstring& folder, const std::wstring& name) {
    if (!folder.empty() && folder.back() == L'\\') return folder + name;
    return folder + L'\\' + name;
}

bool isreparse(DWORD attributes) {
    return attributes != noattributes && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool isfolder(DWORD attributes) {
    return attributes != noattributes && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::int32_t asword(DWORD attributes) { return static_cast<std::int32_t>(attributes); }

EntryKind kindof(DWORD attributes) {
    if (isreparse(attributes)) return EntryKind::link;
    if (isfolder(attributes)) return EntryKind::folder;
    return EntryKind::file;
}

// Folders and links report no size of their own.
std::uint64_t entrysize(DWORD attributes, DWORD high, DWORD low) {
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return 0;
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

// The file system of the volume that holds an open entry ("NTFS", "ReFS", ...); "" when the
// system does not say.
std::string filesystemof(HANDLE handle) {
    wchar_t name[MAX_PATH + 1] = {};
    if (!GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, nullptr, name, MAX_PATH + 1)) return {};
    return toutf8(name);
}

FileId idof(const BY_HANDLE_FILE_INFORMATION& info) {
    FileId id;
    id.volume = info.dwVolumeSerialNumber;
    id.object = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id.known = true;
    return id;
}

void fill(const WIN32_FIND_DATAW& found, FindData& entry) {
    entry = FindData{};
    entry.name = toutf8(found.cFileName);
    entry.attributes = asword(found.dwFileAttributes);
    entry.size = entrysize(found.dwFileAttributes, found.nFileSizeHigh, found.nFileSizeLow);
    entry.kind = kindof(found.dwFileAttributes);  // a search gives no file index: id stays unknown
}

// A failing call whose GetLastError() is 0 still has to report a failure.
std::int32_t errorcode() {
    const DWORD error = GetLastError();
    return error == 0 ? fault::unknown : static_cast<std::int32_t>(error);
}

Status lastfailure() { return Status{errorcode()}; }
Status failure(DWORD code) { return Status{static_cast<std::int32_t>(code)}; }
Status ourfault(std::int32_t code) { return Status{code}; }

HANDLE ashandle(FileSystem::Handle handle) { return reinterpret_cast<HANDLE>(handle); }

FileSystem::Handle fromhandle(HANDLE handle) {
    return handle == INVALID_HANDLE_VALUE || handle == nullptr ? FileSystem::invalid_handle
                                                               : reinterpret_cast<FileSystem::Handle>(handle);
}

// Wine's GetFinalPathNameByHandleW fails with ERROR_MORE_DATA for a path beyond MAX_PATH
// (Windows instead asks for a larger buffer). Then the entry's path within its volume
// (FileNameInfo) is put after the drive of `reached`, the path it was reached by, provided the
// entry lies on that drive's volume.
Status pathonvolume(HANDLE handle, std::wstring& path, const std::wstring& reached) {
    if (!hasdrive(reached)) return failure(ERROR_MORE_DATA);
    const std::wstring drive = reached.substr(0, 2);
    DWORD serial = 0;
    if (!GetVolumeInformationW((drive + L"\\").c_str(), nullptr, 0, &serial, nullptr, nullptr, nullptr, 0)) {
        return lastfailure();
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) return lastfailure();
    if (info.dwVolumeSerialNumber != serial) return failure(ERROR_NOT_SAME_DEVICE);
    std::vector<unsigned char> buffer(sizeof(FILE_NAME_INFO) + 32768 * sizeof(wchar_t));
    if (!GetFileInformationByHandleEx(handle, FileNameInfo, buffer.data(), static_cast<DWORD>(buffer.size()))) {
        return lastfailure();
    }
    const auto* name = reinterpret_cast<const FILE_NAME_INFO*>(buffer.data());
    path = drive + std::wstring(name->FileName, name->FileNameLength / sizeof(wchar_t));
    return {};
}

// The path the system names an open entry by, in plain form; `reached` is the path it was
// reached by, for systems that can only give the part within the volume.
Status finalpath(HANDLE handle, std::wstring& path, const std::wstring& reached) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD got = GetFinalPathNameByHandleW(handle, buffer.data(), size,
                                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (got == 0 && GetLastError() == ERROR_MORE_DATA) return pathonvolume(handle, path, reached);
        if (got == 0) return lastfailure();
        if (got < size) {
            buffer.resize(got);
            path = plainform(buffer);
            return {};
        }
        buffer.resize(got + 1);  // too small: `got` is the size needed
    }
}

// An open entry and what the system says about it; closed when it goes.
class Opened {
public:
    Opened() = default;
    ~Opened() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;

    HANDLE release() {
        const HANDLE kept = handle;
        handle = INVALID_HANDLE_VALUE;
        return kept;
    }

    HANDLE handle = INVALID_HANDLE_VALUE;
    BY_HANDLE_FILE_INFORMATION info{};
};

// One selection: its parent folder held open for the whole job.
struct Pin {
    std::wstring path;    // the selected entry, plain, full, with backslashes
    std::wstring parent;  // the folder that holds it, as the system named it when pinned
    HANDLE folder = INVALID_HANDLE_VALUE;
    DWORD volume = 0;     // of the entry itself; of its folder when the entry was missing
};

// Where a call reaches: the pin it lies beneath (if any), the path to compare the final path
// with, and the path handed to the system.
struct Place {
    const Pin* pin = nullptr;
    std::wstring asked;
    std::wstring system;
};

class Win32FileSystem final : public FileSystem {
public:
    using FileSystem::findfirst;

    Win32FileSystem() = default;
    ~Win32FileSystem() override { releaseselections(); }
    Win32FileSystem(const Win32FileSystem&) = delete;
    Win32FileSystem& operator=(const Win32FileSystem&) = delete;

    std::string_view separators() const override { return "\\/"; }
    std::string_view folderends() const override { return "\\/:"; }

    Status select(const std::string& given, std::string& resolved) override {
        resolved = given;
        std::wstring wide = backslashed(towide(given));
        if (wide.empty()) return failure(ERROR_PATH_NOT_FOUND);
        if (startswith(wide, L"\\\\.\\")) return failure(ERROR_INVALID_NAME);  // a device
        // GetFullPathNameW tidies "." and ".." only in the plain form.
        wide = plainform(wide);
        const std::wstring full = fullpath(wide);
        if (full.empty()) return lastfailure();
        const std::wstring tidy = trimmed(full);
        resolved = toutf8(tidy);

        const std::size_t root = rootlength(tidy);
        if (root == 0 || startswith(tidy, L"\\\\?\\")) return failure(ERROR_INVALID_NAME);
        if (tidy.size() <= root) {  // a root: spelled plainly and never pinned
            std::wstring plain = tidy;
            if (hasdrive(plain) && plain[0] >= L'a' && plain[0] <= L'z') {
                plain[0] = static_cast<wchar_t>(plain[0] - L'a' + L'A');
            }
            if (plain.back() != L'\\') plain += L'\\';
            resolved = toutf8(plain);
            return failure(ERROR_INVALID_PARAMETER);
        }
        const std::size_t cut = tidy.rfind(L'\\');
        const std::wstring name = tidy.substr(cut + 1);
        const std::wstring folder = cut + 1 <= root ? tidy.substr(0, root) : tidy.substr(0, cut);

        // The parent as the user named it, links followed; held open from now on.
        Opened parent;
        parent.handle = CreateFileW(longform(folder).c_str(), FILE_READ_ATTRIBUTES, shareall, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (parent.handle == INVALID_HANDLE_VALUE) return lastfailure();
        if (!GetFileInformationByHandle(parent.handle, &parent.info)) return lastfailure();
        if (!isfolder(parent.info.dwFileAttributes)) return failure(ERROR_PATH_NOT_FOUND);
        std::wstring physical;
        if (Status s = finalpath(parent.handle, physical, folder); !s) return s;
        physical = trimmed(physical);
        std::wstring path = joined(physical, name);
        resolved = toutf8(path);

        Pin pin;
        pin.parent = physical;
        pin.volume = parent.info.dwVolumeSerialNumber;
        Opened entry;
        entry.handle = CreateFileW(longform(path).c_str(), FILE_READ_ATTRIBUTES, shareall, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (entry.handle == INVALID_HANDLE_VALUE) {
            const Status missing = lastfailure();
            if (missing.error == ERROR_FILE_NOT_FOUND) {
                // Pinned all the same, so that nothing put there later is reached another way.
                pin.path = path;
                pin.folder = parent.release();
                pins_.push_back(pin);
            }
            return missing;
        }
        if (!GetFileInformationByHandle(entry.handle, &entry.info)) return lastfailure();
        // The entry as the system names it: its long name, in its own letter case.
        std::wstring own;
        if (Status s = finalpath(entry.handle, own, path); !s) return s;
        const std::size_t ownname = own.rfind(L'\\');
        if (ownname == std::wstring::npos ||
            !sameignoringcase(trimmed(own.substr(0, ownname + 1)), physical)) {
            // The folder changed between the two opens: a link put on the way meanwhile.
            return failure(ERROR_REPARSE_POINT_ENCOUNTERED);
        }
        path = joined(physical, own.substr(ownname + 1));
        resolved = toutf8(path);
        pin.path = path;
        pin.volume = entry.info.dwVolumeSerialNumber;
        pin.folder = parent.release();
        pins_.push_back(pin);
        return {};
    }

    void releaseselections() override {
        for (const Pin& pin : pins_) {
            if (pin.folder != INVALID_HANDLE_VALUE) CloseHandle(pin.folder);
        }
        pins_.clear();
    }

    std::int32_t getattributes(const std::string& path) override {
        const Place place = locate(path);
        if (place.pin == nullptr) return asword(GetFileAttributesW(syspath(path).c_str()));
        Opened entry;
        if (!open(place, FILE_READ_ATTRIBUTES, shareall, FILE_FLAG_BACKUP_SEMANTICS, {}, entry)) {
            return attr::invalid;
        }
        return asword(entry.info.dwFileAttributes);
    }

    std::int32_t setattributes(const std::string& path, std::int32_t word, const FileId& expect) override {
        // The entry itself, a link included: SetFileAttributesW would reach a link's target.
        Opened entry;
        if (Status s = open(locate(path), FILE_WRITE_ATTRIBUTES | FILE_READ_ATTRIBUTES, shareall,
                            FILE_FLAG_BACKUP_SEMANTICS, expect, entry);
            !s) {
            return s.error;
        }
        FILE_BASIC_INFO info{};  // times of 0 keep the entry's own times
        // An attribute value of 0 would mean "leave unchanged"; NORMAL is the way to clear all.
        const DWORD wanted = static_cast<DWORD>(word) & settable;
        info.FileAttributes = wanted == 0 ? FILE_ATTRIBUTE_NORMAL : wanted;
        if (!SetFileInformationByHandle(entry.handle, FileBasicInfo, &info, sizeof info)) return errorcode();
        return 0;
    }

    Handle findfirst(const std::string& folder, FindData& entry, Status& status) override {
        const Place place = locate(folder);
        // The folder itself is looked at first: a link or junction is never searched through,
        // since its target may lie anywhere.
        Opened self;
        status = open(place, FILE_READ_ATTRIBUTES, shareall, FILE_FLAG_BACKUP_SEMANTICS, {}, self);
        if (!status) return invalid_handle;
        if (isreparse(self.info.dwFileAttributes)) {
            status = failure(ERROR_REPARSE_POINT_ENCOUNTERED);
            return invalid_handle;
        }
        if (!isfolder(self.info.dwFileAttributes)) {
            status = failure(ERROR_DIRECTORY);
            return invalid_handle;
        }
        std::wstring pattern;
        if (place.pin != nullptr) {
            pattern = joined(longform(place.asked), L"*");
        } else {
            pattern = towide(folder);
            if (pattern.empty() || (pattern.back() != L'\\' && pattern.back() != L'/')) pattern += L'\\';
            pattern = syspath(pattern + L'*');
        }
        WIN32_FIND_DATAW found;
        const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) {
            status = lastfailure();
            return invalid_handle;
        }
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

    Status findentry(const std::string& path, FindData& entry) override {
        const Place place = locate(path);
        Opened self;
        const Status status = open(place, FILE_READ_ATTRIBUTES, shareall, FILE_FLAG_BACKUP_SEMANTICS, {}, self);
        // An entry on another volume is still described.
        if (!status && (status.error != ERROR_NOT_SAME_DEVICE || self.handle == INVALID_HANDLE_VALUE)) {
            return status;
        }
        const DWORD attributes = self.info.dwFileAttributes;
        entry = FindData{};
        entry.name = namepart(*this, path);
        entry.attributes = asword(attributes);
        entry.size = entrysize(attributes, self.info.nFileSizeHigh, self.info.nFileSizeLow);
        entry.kind = kindof(attributes);
        entry.id = idof(self.info);
        if (!status) return status;
        if (entry.kind == EntryKind::file) entry.weakfs = weakvolume(filesystemof(self.handle), attributes);

        // The folder that holds it: the pinned one for a selection itself.
        if (place.pin != nullptr && sameignoringcase(place.asked, place.pin->path)) {
            BY_HANDLE_FILE_INFORMATION info;
            if (!GetFileInformationByHandle(place.pin->folder, &info)) return lastfailure();
            entry.parent = idof(info);
            return {};
        }
        const std::wstring wide = place.pin != nullptr ? place.asked : trimmed(backslashed(towide(path)));
        const std::size_t cut = wide.rfind(L'\\');
        if (cut == std::wstring::npos || wide.size() <= rootlength(wide)) return {};  // no folder named
        const std::wstring folder = cut + 1 <= rootlength(wide) ? wide.substr(0, cut + 1) : wide.substr(0, cut);
        Opened parent;
        const Status found = open(locate(toutf8(folder)), FILE_READ_ATTRIBUTES, shareall,
                                  FILE_FLAG_BACKUP_SEMANTICS, {}, parent);
        if (found) {
            entry.parent = idof(parent.info);
        } else if (place.pin != nullptr) {
            return found;  // beneath a selection an unchecked folder is a failure of its own
        }
        return {};
    }

    Handle createalways(const std::string& path) override {
        const std::wstring wide = syspath(path);
        // CREATE_ALWAYS through a link would cut the target, so a link is refused up front.
        if (isreparse(GetFileAttributesW(wide.c_str()))) return invalid_handle;
        return fromhandle(CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    }

    Handle openread(const std::string& path) override {
        return fromhandle(CreateFileW(syspath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    }

    Handle openoverwrite(const std::string& path, const FileId& expect, Status& status) override {
        Opened file;
        status = openregular(path, GENERIC_WRITE, expect, false, file);
        return status ? fromhandle(file.release()) : invalid_handle;
    }

    std::uint64_t filesize(Handle file) override {
        LARGE_INTEGER size;
        if (file == invalid_handle || !GetFileSizeEx(ashandle(file), &size) || size.QuadPart < 0) return 0;
        return static_cast<std::uint64_t>(size.QuadPart);
    }

    std::int64_t read(Handle file, void* data, std::uint32_t count) override {
        DWORD done = 0;
        if (file == invalid_handle || !ReadFile(ashandle(file), data, count, &done, nullptr)) return -1;
        return done;
    }

    Status write(Handle file, const void* data, std::uint32_t count) override {
        if (file == invalid_handle) return failure(ERROR_INVALID_HANDLE);
        const char* bytes = static_cast<const char*>(data);
        std::uint32_t written = 0;
        while (written < count) {
            DWORD done = 0;
            if (!WriteFile(ashandle(file), bytes + written, count - written, &done, nullptr)) return lastfailure();
            if (done == 0) return failure(ERROR_DISK_FULL);  // no progress and no error: nothing more fits
            written += done;
        }
        return {};
    }

    Status flush(Handle file) override {
        if (file == invalid_handle) return failure(ERROR_INVALID_HANDLE);
        if (!FlushFileBuffers(ashandle(file))) return lastfailure();
        return {};
    }

    void close(Handle file) override {
        if (file != invalid_handle) CloseHandle(ashandle(file));
    }

    Status cut(const std::string& path, const FileId& expect, std::uint64_t overwritten) override {
        Opened file;
        if (Status s = openregular(path, FILE_WRITE_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE, expect, true, file);
            !s) {
            return s;
        }
        LARGE_INTEGER size{};
        if (GetFileSizeEx(file.handle, &size) && static_cast<std::uint64_t>(size.QuadPart) > overwritten) {
            return ourfault(fault::changed);
        }
        FILE_END_OF_FILE_INFO end{};
        if (!SetFileInformationByHandle(file.handle, FileEndOfFileInfo, &end, sizeof end)) return lastfailure();
        return {};
    }

    Status rename(const std::string& from, const std::string& to, const FileId& expect) override {
        const Place place = locate(from);
        const std::wstring target = backslashed(towide(to));
        const std::wstring name = backslashed(towide(namepart(*this, to)));
        if (name.empty() || name == L"." || name == L"..") return failure(ERROR_INVALID_NAME);
        std::wstring destination;
        if (place.pin != nullptr) {
            // The new name stays in the folder of the old one.
            const std::wstring folder = backslashed(towide(folderpart(*this, to)));
            const std::size_t cut = place.asked.rfind(L'\\');
            if (cut == std::wstring::npos || !sameignoringcase(trimmed(folder), trimmed(place.asked.substr(0, cut + 1)))) {
                return failure(ERROR_NOT_SAME_DEVICE);
            }
            destination = joined(place.asked.substr(0, cut), name);
        } else {
            destination = target;
        }

        Opened entry;
        if (Status s = open(place, DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, shareall, FILE_FLAG_BACKUP_SEMANTICS,
                            expect, entry);
            !s) {
            return s;
        }
        const std::wstring system = place.pin != nullptr ? longform(destination) : syspath(destination);
        // FILE_RENAME_INFO ends in the name; the system reads it up to its terminating NUL.
        std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + (system.size() + 1) * sizeof(wchar_t));
        auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
        info->ReplaceIfExists = FALSE;  // an existing entry under the new name is never replaced
        info->RootDirectory = nullptr;
        info->FileNameLength = static_cast<DWORD>(system.size() * sizeof(wchar_t));
        std::copy(system.begin(), system.end(), info->FileName);
        info->FileName[system.size()] = L'\0';
        if (!SetFileInformationByHandle(entry.handle, FileRenameInfo, info, static_cast<DWORD>(buffer.size()))) {
            return lastfailure();
        }
        if (place.pin != nullptr) {
            // The name went by path: make sure it landed where it was meant to.
            std::wstring landed;
            if (Status s = finalpath(entry.handle, landed, destination); !s) return s;
            if (!sameignoringcase(trimmed(landed), destination)) return failure(ERROR_REPARSE_POINT_ENCOUNTERED);
            // A selection renamed itself stays pinned under its new name.
            for (Pin& pin : pins_) {
                if (sameignoringcase(pin.path, place.asked)) pin.path = destination;
            }
        }
        return {};
    }

    Status removefile(const std::string& path, const FileId& expect) override {
        return remove(path, expect, false);
    }

    Status removefolder(const std::string& path, const FileId& expect) override {
        return remove(path, expect, true);
    }

private:
    // The full path of a plain, backslashed one; empty when the system cannot make it.
    static std::wstring fullpath(const std::wstring& wide) {
        const DWORD need = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
        if (need == 0) return {};
        std::wstring full(need, L'\0');
        const DWORD got = GetFullPathNameW(wide.c_str(), need, full.data(), nullptr);
        if (got == 0 || got >= need) return {};
        full.resize(got);
        return full;
    }

    // The innermost pin whose selection is `wide` or holds it.
    const Pin* pinof(const std::wstring& wide) const {
        const Pin* best = nullptr;
        for (const Pin& pin : pins_) {
            if (within(wide, pin.path) && (best == nullptr || pin.path.size() > best->path.size())) best = &pin;
        }
        return best;
    }

    Place locate(const std::string& path) const {
        Place place;
        const std::wstring wide = towide(path);
        const std::wstring clean = trimmed(backslashed(wide));
        place.pin = pinof(clean);
        if (place.pin != nullptr) {
            place.asked = clean;
            place.system = longform(clean);
        } else {
            // Outside every selection: as the system reaches any path, the entry itself named
            // without trailing separators (so that "link\" is the link).
            place.system = syspath(clean.empty() ? wide : clean);
        }
        return place;
    }

    // Opens the entry itself, never following it, and checks it: beneath a pin, that it is the
    // entry named by the path asked for and on the pin's volume; with `expect`, that it is that
    // entry. On ERROR_NOT_SAME_DEVICE the entry is still open and described.
    static Status open(const Place& place, DWORD access, DWORD share, DWORD flags, const FileId& expect,
                       Opened& entry) {
        entry.handle = CreateFileW(place.system.c_str(), access, share, nullptr, OPEN_EXISTING,
                                   flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (entry.handle == INVALID_HANDLE_VALUE) return lastfailure();
        if (!GetFileInformationByHandle(entry.handle, &entry.info)) return lastfailure();
        if (place.pin != nullptr) {
            if (Status s = checkpinned(*place.pin, place.asked, entry); !s) return s;
        }
        if (expect.known && !(idof(entry.info) == expect)) return ourfault(fault::changed);
        return {};
    }

    static Status checkpinned(const Pin& pin, const std::wstring& asked, const Opened& entry) {
        const bool samevolume = entry.info.dwVolumeSerialNumber == pin.volume;
        std::wstring opened;
        if (Status s = finalpath(entry.handle, opened, asked); !s) return s;
        // Any other name means that the open was sent elsewhere on the way: by a junction or a
        // link in the middle of the path, or onto another volume.
        if (!sameignoringcase(trimmed(opened), asked)) {
            return failure(samevolume ? ERROR_REPARSE_POINT_ENCOUNTERED : ERROR_NOT_SAME_DEVICE);
        }
        if (!samevolume) return failure(ERROR_NOT_SAME_DEVICE);
        // The pinned folder still stands where it was selected: the path reaches into it.
        std::wstring folder;
        if (Status s = finalpath(pin.folder, folder, pin.parent); !s) return s;
        if (!sameignoringcase(trimmed(folder), pin.parent)) return ourfault(fault::changed);
        return {};
    }

    // Opens the existing regular file `expect` with `access` and no sharing. A folder is never
    // a regular file (fault::notregular); a link is refused as `cutting` says: by
    // fault::notregular for an open, by ERROR_REPARSE_POINT_ENCOUNTERED for a cut.
    Status openregular(const std::string& path, DWORD access, const FileId& expect, bool cutting,
                       Opened& file) const {
        const Place place = locate(path);
        const Status link = cutting ? failure(ERROR_REPARSE_POINT_ENCOUNTERED) : ourfault(fault::notregular);
        Status status = open(place, access, 0, FILE_ATTRIBUTE_NORMAL, expect, file);
        if (status.error == ERROR_ACCESS_DENIED) {
            // A folder cannot be opened as a file; look at what stands there to tell it from a
            // file that may not be written.
            Opened probe;
            const Status seen = open(place, FILE_READ_ATTRIBUTES, shareall, FILE_FLAG_BACKUP_SEMANTICS, expect, probe);
            if (!seen && seen.error != ERROR_ACCESS_DENIED) return seen;
            if (seen && isreparse(probe.info.dwFileAttributes)) return link;
            if (seen && isfolder(probe.info.dwFileAttributes)) return ourfault(fault::notregular);
            return status;
        }
        if (!status) return status;
        if (isreparse(file.info.dwFileAttributes)) return link;
        if (isfolder(file.info.dwFileAttributes)) return ourfault(fault::notregular);
        return {};
    }

    // Deletes the entry through its own handle: a file or a link with `folder` false, an empty
    // folder (or a folder link, which goes alone) with `folder` true.
    Status remove(const std::string& path, const FileId& expect, bool folder) const {
        Opened entry;
        if (Status s = open(locate(path), DELETE | FILE_READ_ATTRIBUTES, shareall, FILE_FLAG_BACKUP_SEMANTICS,
                            expect, entry);
            !s) {
            return s;
        }
        const DWORD attributes = entry.info.dwFileAttributes;
        if (!folder && isfolder(attributes) && !isreparse(attributes)) return failure(ERROR_ACCESS_DENIED);
        if (folder && !isfolder(attributes)) return failure(ERROR_DIRECTORY);
        // Where the system can, the name goes at once even while other programs hold the entry
        // open (sharing deletion), as DeleteFileW does on Windows 10; elsewhere (older systems,
        // FAT volumes, Wine) it goes when the last handle to it closes.
        DWORD posix = dispositiondelete | dispositionposix;
        if (SetFileInformationByHandle(entry.handle, dispositionex, &posix, sizeof posix)) return {};
        const DWORD refused = GetLastError();
        if (refused != ERROR_INVALID_PARAMETER && refused != ERROR_NOT_SUPPORTED &&
            refused != ERROR_INVALID_FUNCTION && refused != ERROR_CALL_NOT_IMPLEMENTED) {
            return lastfailure();
        }
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = TRUE;
        if (!SetFileInformationByHandle(entry.handle, FileDispositionInfo, &disposition, sizeof disposition)) {
            return lastfailure();
        }
        return {};
    }

    std::vector<Pin> pins_;
};

}  // namespace

FileSystem& nativefilesystem() {
    static Win32FileSystem filesystem;
    return filesystem;
}

}  // namespace qv
