// The one door through which the engine and the settings reach the operating system.
// Paths and names are UTF-8 byte strings on every platform; backends convert at the boundary.
#pragma once

#include <cstdint>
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

// One entry reported by a directory search.
struct FindData {
    std::string name;            // the name part only
    std::int32_t attributes = 0;
    std::uint64_t size = 0;      // full 64-bit size; 0 for folders and links
};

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

    // Attribute word of the entry itself (links are not followed); attr::invalid on failure.
    virtual std::int32_t getattributes(const std::string& path) = 0;
    // Writes a whole attribute word; 0 on success, otherwise a non-zero system error code.
    // Never acts through a link.
    virtual std::int32_t setattributes(const std::string& path, std::int32_t word) = 0;

    // Lists the entries of a folder, "." and ".." included, in the system's order.
    // Returns invalid_handle when nothing is found (no such folder, not a folder, a link,
    // or its inside cannot be read); otherwise `entry` holds the first entry.
    virtual Handle findfirst(const std::string& folder, FindData& entry) = 0;
    virtual bool findnext(Handle search, FindData& entry) = 0;
    virtual void findclose(Handle search) = 0;
    // Looks up the entry itself, without following a link; false when it is not found.
    virtual bool findentry(const std::string& path, FindData& entry) = 0;

    // Read and write access, no sharing: cuts an existing file to zero length and creates a
    // missing one. Never opens through a link.
    virtual Handle createalways(const std::string& path) = 0;
    // Read and write access, no sharing: opens an existing file without cutting it, so that
    // writes from the first byte land in the file's own blocks; creates a missing one.
    // Never opens through a link.
    virtual Handle openoverwrite(const std::string& path) = 0;
    // Read access only.
    virtual Handle openread(const std::string& path) = 0;
    // Bytes read or written, or -1 when the system reports a failure.
    virtual std::int64_t read(Handle file, void* data, std::uint32_t count) = 0;
    virtual std::int64_t write(Handle file, const void* data, std::uint32_t count) = 0;
    // Pushes the file's data to stable storage; false when that fails.
    virtual bool flush(Handle file) = 0;
    virtual void close(Handle file) = 0;

    // Renames within one folder; true when the entry now bears the new name. Never replaces
    // an existing entry.
    virtual bool rename(const std::string& from, const std::string& to) = 0;
    // Deletes a file or a link (never the link's target); true when it is gone.
    virtual bool removefile(const std::string& path) = 0;
    // Removes an empty folder; true when it is gone.
    virtual bool removefolder(const std::string& path) = 0;
};

// Everything up to and including the last folder-ending byte, and the rest.
std::string folderpart(const FileSystem& fs, const std::string& path);
std::string namepart(const FileSystem& fs, const std::string& path);

// Blocking pauses go through here so that tests can record them instead of sleeping.
class Pause {
public:
    virtual ~Pause() = default;
    virtual void pause(std::uint32_t milliseconds) = 0;
};

class RealPause final : public Pause {
public:
    void pause(std::uint32_t milliseconds) override;
};

// Notes every pause asked for and returns at once.
class RecordingPause final : public Pause {
public:
    void pause(std::uint32_t milliseconds) override { asked.push_back(milliseconds); }
    std::vector<std::uint32_t> asked;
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
// The root that a dropped or given path names and that may never be shredded ("C:\\" in any
// letter case on Windows; "/" in any spelling on POSIX), or "" when the path is not one.
std::string refusedroot(const std::string& path);
// The command-line arguments after the program's own name, as UTF-8.
std::vector<std::string> commandarguments(int argc, char** argv);

}  // namespace qv
