// Helpers shared by the suites: fresh temporary folders and plain file access that does not
// go through the code under test.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qv::test {

// Converts between our UTF-8 strings and std::filesystem paths on every platform.
std::filesystem::path fspath(const std::string& utf8);
std::string utf8(const std::filesystem::path& path);

// A fresh folder that is removed, with everything in it, when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder's path, without a trailing separator.
    const std::string& path() const { return path_; }
    // path() + separator + relative (relative may use '/' between its parts).
    std::string operator/(const std::string& relative) const;

private:
    std::string path_;
};

void writefile(const std::string& path, const std::vector<std::uint8_t>& bytes);
void writefile(const std::string& path, const std::string& text);
void writefile(const std::string& path, std::uint64_t size, std::uint8_t fill);
std::vector<std::uint8_t> readfile(const std::string& path);
void makefolder(const std::string& path);
bool exists(const std::string& path);  // without following links
// Names of the entries in a folder, sorted.
std::vector<std::string> listfolder(const std::string& path);

}  // namespace qv::test

#include "tests/support/faultfs.h"

#include <map>

namespace qv::test {

// Lists every folder in name order (after "." and ".."), so that a walk over real files has
// the order a test spells out.
class SortedFileSystem final : public ForwardingFileSystem {
public:
    explicit SortedFileSystem(FileSystem& real) : ForwardingFileSystem(real) {}
    using FileSystem::findfirst;
    Handle findfirst(const std::string& folder, FindData& entry, Status& status) override;
    bool findnext(Handle search, FindData& entry) override;
    void findclose(Handle search) override { lists_.erase(search); }

private:
    struct Listing {
        std::vector<FindData> entries;
        std::size_t next = 0;
    };
    std::map<Handle, Listing> lists_;
    Handle serial_ = 1;
};

// Reports the files named in `marks` as lying where an overwrite may not reach their old data,
// on the file system named there, as the backend reports a file on btrfs.
class WeakFileSystem final : public ForwardingFileSystem {
public:
    explicit WeakFileSystem(FileSystem& real) : ForwardingFileSystem(real) {}
    using FileSystem::findfirst;
    Status findentry(const std::string& path, FindData& entry) override {
        const Status status = real_.findentry(path, entry);
        const auto mark = marks.find(entry.name);
        if (status && entry.kind == EntryKind::file && mark != marks.end()) entry.weakfs = mark->second;
        return status;
    }
    // A file's name (the name part only) and the file system's name.
    std::map<std::string, std::string> marks;
};

}  // namespace qv::test
