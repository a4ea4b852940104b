// The one door through which the engine and the settings reach the operating system.
// Paths and names are UTF-8 byte strings on every platform; backends convert at the boundary.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Attribute words as the engine reads them (the Windows layout; the POSIX backend maps onto it).
namespace attr {
constexpr std::int32_t readonly = 1;
constexpr std::int32_t hidden = 2;
constexpr std::int32_t system = 4;
constexpr std::int32_t volume = 8;
constexpr std::int32_t directory = 16;
constexpr std::int32_t archive = 32;
constexpr std::int32_t reparse = 1024;  // symbolic link, junction or other reparse point
constexpr std::int32_t invalid = -1;    // the entry cannot be read
}  // namespace attr

// Who an entry is. It stays the same across renames, and no two entries that exist at the same
// time share it: (device, inode) on POSIX, (volume serial number, file index) on Windows.
struct FileId {
    std::uint64_t volume = 0;
    std::uint64_t object = 0;
    std::uint64_t born = 0;  // creation time where the system keeps one: numbers are reused
    bool known = false;      // false: no identity was read, and none is checked
    friend bool operator==(const FileId&, const FileId&) = default;
};

// What kind of entry a name stands for. Only files hold content that is overwritten; links and
// special entries (pipes, devices, sockets) are removed alone, never opened.
enum class EntryKind : std::uint8_t { file, folder, link, special };

// The outcome of a call: 0 on success, else the system's own error code (errno on POSIX,
// GetLastError() on Windows) or one of the codes in `fault` below. True when it succeeded.
struct Status {
    std::int32_t error = 0;
    explicit operator bool() const { return error == 0; }
};

// Failures that are ours rather than the system's; negative so that no system code collides.
namespace fault {
constexpr std::int32_t changed = -2;      // the entry at that name is no longer the one collected
constexpr std::int32_t notregular = -3;   // a folder, link or special entry where a file was needed
constexpr std::int32_t unknown = -4;      // the system reported a failure without saying why
}  // namespace fault

// What an error code (Status::error) means to the user, whatever system reported it. Each
// backend sorts its own codes; the program words the reasons.
enum class Reason : std::uint8_t {
    none,      // 0: no failure
    denied,    // the user may not do this (permissions, ownership)
    inuse,     // another program holds the entry (a sharing violation, a lock, a busy entry)
    readonly,  // a read-only file system or write-protected medium
    notfound,  // the entry or a folder on its way is not there
    nospace,   // the disk or the user's quota is full
    toolong,   // a name or path longer than the system takes
    otherfs,   // a mount point, or an entry on another file system than its selection
    changed,   // the entry was replaced or changed while the job ran (a link put on its way too)
    notempty,  // a folder that still holds entries
    unknown,   // fault::unknown: the system did not say why
    other,     // anything else: only the system's own message tells
};
Reason reasonof(std::int32_t error);
// The backend's part of reasonof: its own system codes (errno, GetLastError), never 0 or `fault`.
Reason systemreason(std::int32_t error);
// The system's own message for an error code, in UTF-8 and without a trailing line break (the
// text strerror or FormatMessageW gives); "" for 0 and for the codes in `fault`.
std::string systemmessage(std::int32_t error);

// One entry reported by a directory search or a look-up.
struct FindData {
    std::string name;            // the name part only
    std::int32_t attributes = 0;
    std::uint64_t size = 0;      // full 64-bit size; 0 for folders, links and special entries
    EntryKind kind = EntryKind::file;
    FileId id;                   // the entry itself
    FileId parent;               // the folder that holds it (look-ups only)
    // Look-ups of files only: the file system's name when an in-place overwrite may not reach
    // this file's old data (see platform/weakfs.h), else "".
    std::string weakfs;
};

// Every call that reaches files goes through here.
//
// Selections. A shred job starts by pinning each path the user gave (select). From then on a
// path that lies beneath a pinned selection, the selection itself included, is reached only from
// the pinned parent folder: no call follows a link at any level below it or crosses into another
// file system (another device, another volume), whatever else happens to the names meanwhile.
// A call that would have to do either fails: EXDEV / ERROR_NOT_SAME_DEVICE for another file
// system, ELOOP / ERROR_REPARSE_POINT_ENCOUNTERED for a link on the way. Such paths are always
// absolute and free of "." and ".." parts. A call that carries an expected FileId acts only on
// that entry and fails with fault::changed when another one stands at the name.
// Paths outside every selection (define.dat, tests) are reached as the system reaches any path,
// except that the last component is never followed when it is a link.
class FileSystem {
public:
    using Handle = std::intptr_t;
    static constexpr Handle invalid_handle = -1;

    virtual ~FileSystem() = default;

    // Path rules. separators(): the bytes that count towards a path's depth and that the
    // engine puts between a folder and a name (the first one). folderends(): the bytes
    // after the last of which the name part of a path begins.
    virtual std::string_view separators() const = 0;
    virtual std::string_view folderends() const = 0;
    char separator() const { return separators().front(); }

    // Pins a path as the user gave it. Links in the part up to its parent folder are followed as
    // the user named them, ".." is resolved physically, trailing separators and "." parts go;
    // the entry itself is never followed ("link/" is the link). `resolved` receives the full path
    // that names the entry from now on, also when the call fails (the entry is missing, or its
    // parent cannot be reached): then it is the given path with separators and "." tidied.
    // A root ("/", "C:\\") has no parent: it is resolved, spelled plainly, but never pinned.
    virtual Status select(const std::string& given, std::string& resolved) = 0;
    // Lets go of every pinned selection; a new job begins.
    virtual void releaseselections() = 0;

    // Attribute word of the entry itself; attr::invalid on failure.
    virtual std::int32_t getattributes(const std::string& path) = 0;
    // Writes a whole attribute word; 0 on success, otherwise the error code. Never acts through a
    // link: on a link itself it does nothing (POSIX) or sets the link's own attributes (Windows).
    virtual std::int32_t setattributes(const std::string& path, std::int32_t word, const FileId& expect = {}) = 0;

    // Lists the entries of a folder, "." and ".." included, in the system's order. Returns
    // invalid_handle with the reason in `status` when nothing can be listed (no such folder, not
    // a folder, a link, another file system, or its inside cannot be read); otherwise `entry`
    // holds the first entry.
    virtual Handle findfirst(const std::string& folder, FindData& entry, Status& status) = 0;
    Handle findfirst(const std::string& folder, FindData& entry) {
        Status ignored;
        return findfirst(folder, entry, ignored);
    }
    virtual bool findnext(Handle search, FindData& entry) = 0;
    virtual void findclose(Handle search) = 0;
    // Looks up the entry itself, never following it. Beneath a selection, an entry on another
    // file system than its selection is described but reported as EXDEV / ERROR_NOT_SAME_DEVICE.
    virtual Status findentry(const std::string& path, FindData& entry) = 0;

    // define.dat: read and write access, no sharing; cuts an existing file, creates a missing one.
    virtual Handle createalways(const std::string& path) = 0;
    // Read access only.
    virtual Handle openread(const std::string& path) = 0;

    // Opens the existing regular file `expect` for writing from its first byte, without cutting
    // it, and without sharing. Never creates a file, never opens a link, a folder or a special
    // entry (fault::notregular).
    virtual Handle openoverwrite(const std::string& path, const FileId& expect, Status& status) = 0;
    // The current size of an open file; 0 when it cannot be read.
    virtual std::uint64_t filesize(Handle file) = 0;
    // Bytes read, or -1 when the system reports a failure.
    virtual std::int64_t read(Handle file, void* data, std::uint32_t count) = 0;
    // Writes all of `count` bytes at the file's position, or fails.
    virtual Status write(Handle file, const void* data, std::uint32_t count) = 0;
    // Pushes the file's data to stable storage.
    virtual Status flush(Handle file) = 0;
    virtual void close(Handle file) = 0;
    // Cuts the existing regular file `expect` to zero length. Never creates a file. Refuses with
    // fault::changed when the file has grown past `overwritten` bytes: what was added since its
    // overwrite would be freed unwritten.
    virtual Status cut(const std::string& path, const FileId& expect,
                       std::uint64_t overwritten = UINT64_MAX) = 0;

    // Renames within one folder. Never replaces an existing entry.
    virtual Status rename(const std::string& from, const std::string& to, const FileId& expect = {}) = 0;
    // Deletes a file, a link (never its target) or a special entry.
    virtual Status removefile(const std::string& path, const FileId& expect = {}) = 0;
    // Removes an empty folder.
    virtual Status removefolder(const std::string& path, const FileId& expect = {}) = 0;
};

// Everything up to and including the last folder-ending byte, and the rest.
std::string folderpart(const FileSystem& fs, const std::string& path);
std::string namepart(const FileSystem& fs, const std::string& path);

// Blocking pauses, and the clock that spaces a job's pumps, go through here so that tests can
// record the pauses instead of sleeping and move the clock themselves.
class Pause {
public:
    // The longest stretch an interruptible pause sleeps between two calls of its `between`.
    static constexpr std::uint32_t slice = 50;

    virtual ~Pause() = default;
    // Blocks for `milliseconds`.
    virtual void pause(std::uint32_t milliseconds) = 0;
    // Blocks for `milliseconds` in slices of at most `slice`, calling `between` after each;
    // once `between` returns false the rest is skipped and the result is false.
    virtual bool pause(std::uint32_t milliseconds, const std::function<bool()>& between) = 0;
    // A monotonic clock in milliseconds from an arbitrary start.
    virtual std::uint64_t now() = 0;
};

class RealPause final : public Pause {
public:
    void pause(std::uint32_t milliseconds) override;
    bool pause(std::uint32_t milliseconds, const std::function<bool()>& between) override;
    std::uint64_t now() override;
};


// Holds the single-instance guard of one name for as long as it lives.
class InstanceGuard {
public:
    virtual ~InstanceGuard() = default;
};

// The native backend of this build: POSIX on Linux, Win32 on Windows.
FileSystem& nativefilesystem();
Pause& realpause();
// nullptr when another process already holds the guard of this name.
std::unique_ptr<InstanceGuard> acquireinstance(const std::string& name);
// Folder of the running program, ending with its separator.
std::string programfolder();
// Folder in which define.dat lives, ending with its separator; created when needed.
std::string settingsfolder();
// The root that a selected path (as FileSystem::select resolved it) names and that may never be
// shredded ("C:\\" in any letter case on Windows; "/" on POSIX), or "" when it is not one.
std::string refusedroot(const std::string& path);
// The command-line arguments after the program's own name, as UTF-8.
std::vector<std::string> commandarguments(int argc, char** argv);

}  // namespace qv
