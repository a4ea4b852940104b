// A file system that passes every call to a real backend, except the calls a test chooses
// to fail: the n-th call of one operation, once or from then on.
#pragma once

#include "platform/platform.h"

#include <array>
#include <cstddef>

namespace qv {

enum class FsOp : std::size_t {
    getattributes, setattributes, findfirst, findnext, findentry, createalways,
    openoverwrite, openread, read, write, flush, rename, removefile, removefolder,
    count_
};

// Passes every call to another file system; test wrappers override what they change.
class ForwardingFileSystem : public FileSystem {
public:
    explicit ForwardingFileSystem(FileSystem& real) : real_(real) {}

    std::string_view separators() const override { return real_.separators(); }
    std::string_view folderends() const override { return real_.folderends(); }
    std::int32_t getattributes(const std::string& path) override { return real_.getattributes(path); }
    std::int32_t setattributes(const std::string& path, std::int32_t word) override {
        return real_.setattributes(path, word);
    }
    Handle findfirst(const std::string& folder, FindData& entry) override { return real_.findfirst(folder, entry); }
    bool findnext(Handle search, FindData& entry) override { return real_.findnext(search, entry); }
    void findclose(Handle search) override { real_.findclose(search); }
    bool findentry(const std::string& path, FindData& entry) override { return real_.findentry(path, entry); }
    Handle createalways(const std::string& path) override { return real_.createalways(path); }
    Handle openoverwrite(const std::string& path) override { return real_.openoverwrite(path); }
    Handle openread(const std::string& path) override { return real_.openread(path); }
    std::int64_t read(Handle file, void* data, std::uint32_t count) override { return real_.read(file, data, count); }
    std::int64_t write(Handle file, const void* data, std::uint32_t count) override {
        return real_.write(file, data, count);
    }
    bool flush(Handle file) override { return real_.flush(file); }
    void close(Handle file) override { real_.close(file); }
    bool rename(const std::string& from, const std::string& to) override { return real_.rename(from, to); }
    bool removefile(const std::string& path) override { return real_.removefile(path); }
    bool removefolder(const std::string& path) override { return real_.removefolder(path); }

protected:
    FileSystem& real_;
};

class FaultyFileSystem final : public ForwardingFileSystem {
public:
    explicit FaultyFileSystem(FileSystem& real) : ForwardingFileSystem(real) {}

    // Fail the n-th call (1-based, counted from now) of op; with `always`, that call and
    // every later one.
    void failnth(FsOp op, int n, bool always = false);
    void clear();
    // Calls of op made through this wrapper so far.
    int calls(FsOp op) const { return slot(op).calls; }

    std::int32_t getattributes(const std::string& path) override;
    std::int32_t setattributes(const std::string& path, std::int32_t word) override;
    Handle findfirst(const std::string& folder, FindData& entry) override;
    bool findnext(Handle search, FindData& entry) override;
    bool findentry(const std::string& path, FindData& entry) override;
    Handle createalways(const std::string& path) override;
    Handle openoverwrite(const std::string& path) override;
    Handle openread(const std::string& path) override;
    std::int64_t read(Handle file, void* data, std::uint32_t count) override;
    std::int64_t write(Handle file, const void* data, std::uint32_t count) override;
    bool flush(Handle file) override;
    bool rename(const std::string& from, const std::string& to) override;
    bool removefile(const std::string& path) override;
    bool removefolder(const std::string& path) override;

private:
    struct Slot {
        int calls = 0;
        int failat = 0;  // 0: never
        bool always = false;
    };
    Slot& slot(FsOp op) { return slots_[static_cast<std::size_t>(op)]; }
    const Slot& slot(FsOp op) const { return slots_[static_cast<std::size_t>(op)]; }
    // Counts the call and says whether it is to fail.
    bool fails(FsOp op);

    std::array<Slot, static_cast<std::size_t>(FsOp::count_)> slots_{};
};

}  // namespace qv
