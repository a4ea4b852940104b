// A file system that passes every call to a real backend, except the calls a test chooses
// to fail: the n-th call of one operation, once or from then on, with the error code it picks.
#pragma once

#include "platform/platform.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>

namespace qv {

// Notes every pause asked for and returns at once, moving its clock by the pause's length. An
// interruptible pause calls its `between` once, as after its first slice, and notes whether that
// ended it.
class RecordingPause final : public Pause {
public:
    void pause(std::uint32_t milliseconds) override {
        asked.push_back(milliseconds);
        clock += milliseconds;
    }
    bool pause(std::uint32_t milliseconds, const std::function<bool()>& between) override {
        asked.push_back(milliseconds);
        const bool going = between();
        if (!going) cutshort.push_back(milliseconds);
        clock += going ? milliseconds : std::min<std::uint32_t>(milliseconds, slice);
        return going;
    }
    std::uint64_t now() override { return clock; }

    std::vector<std::uint32_t> asked;     // every pause, in order
    std::vector<std::uint32_t> cutshort;  // the interruptible pauses that a stop ended
    std::uint64_t clock = 0;              // what now() says; tests may move it
};

enum class FsOp : std::size_t {
    select, getattributes, setattributes, findfirst, findnext, findentry, createalways,
    openoverwrite, openread, read, write, flush, cut, rename, removefile, removefolder,
    count_
};

// Passes every call to another file system; test wrappers override what they change.
class ForwardingFileSystem : public FileSystem {
public:
    explicit ForwardingFileSystem(FileSystem& real) : real_(real) {}
    using FileSystem::findfirst;

    std::string_view separators() const override { return real_.separators(); }
    std::string_view folderends() const override { return real_.folderends(); }
    Status select(const std::string& given, std::string& resolved) override { return real_.select(given, resolved); }
    void releaseselections() override { real_.releaseselections(); }
    std::int32_t getattributes(const std::string& path) override { return real_.getattributes(path); }
    std::int32_t setattributes(const std::string& path, std::int32_t word, const FileId& expect = {}) override {
        return real_.setattributes(path, word, expect);
    }
    Handle findfirst(const std::string& folder, FindData& entry, Status& status) override {
        return real_.findfirst(folder, entry, status);
    }
    bool findnext(Handle search, FindData& entry) override { return real_.findnext(search, entry); }
    void findclose(Handle search) override { real_.findclose(search); }
    Status findentry(const std::string& path, FindData& entry) override { return real_.findentry(path, entry); }
    Handle createalways(const std::string& path) override { return real_.createalways(path); }
    Handle openread(const std::string& path) override { return real_.openread(path); }
    Handle openoverwrite(const std::string& path, const FileId& expect, Status& status) override {
        return real_.openoverwrite(path, expect, status);
    }
    std::uint64_t filesize(Handle file) override { return real_.filesize(file); }
    std::int64_t read(Handle file, void* data, std::uint32_t count) override { return real_.read(file, data, count); }
    Status write(Handle file, const void* data, std::uint32_t count) override { return real_.write(file, data, count); }
    Status flush(Handle file) override { return real_.flush(file); }
    void close(Handle file) override { real_.close(file); }
    Status cut(const std::string& path, const FileId& expect, std::uint64_t overwritten = UINT64_MAX) override {
        return real_.cut(path, expect, overwritten);
    }
    Status rename(const std::string& from, const std::string& to, const FileId& expect = {}) override {
        return real_.rename(from, to, expect);
    }
    Status removefile(const std::string& path, const FileId& expect = {}) override {
        return real_.removefile(path, expect);
    }
    Status removefolder(const std::string& path, const FileId& expect = {}) override {
        return real_.removefolder(path, expect);
    }

protected:
    FileSystem& real_;
};

// A disk that takes time: every write moves a RecordingPause's clock on by `perwrite`
// milliseconds, so that a job sees a file of a few chunks take seconds. `afterwrite`, when set,
// runs after each write with their count so far: what the world does meanwhile.
class SlowDisk final : public ForwardingFileSystem {
public:
    SlowDisk(FileSystem& real, RecordingPause& clock) : ForwardingFileSystem(real), clock_(clock) {}
    using FileSystem::findfirst;
    Status write(Handle file, const void* data, std::uint32_t count) override {
        clock_.clock += perwrite;
        const Status status = ForwardingFileSystem::write(file, data, count);
        ++writes;
        if (afterwrite) afterwrite(writes);
        return status;
    }
    std::uint32_t perwrite = 0;
    int writes = 0;
    std::function<void(int)> afterwrite;

private:
    RecordingPause& clock_;
};

class FaultyFileSystem final : public ForwardingFileSystem {
public:
    // The code an injected failure reports unless the test names another: EIO on POSIX and
    // ERROR_ACCESS_DENIED on Windows both happen to be 5.
    static constexpr std::int32_t defaulterror = 5;

    explicit FaultyFileSystem(FileSystem& real) : ForwardingFileSystem(real) {}
    using FileSystem::findfirst;

    // Fail the n-th call (1-based, counted from now) of op with `error`; with `always`, that
    // call and every later one.
    void failnth(FsOp op, int n, bool always = false, std::int32_t error = defaulterror);
    void clear();
    // Calls of op made through this wrapper so far.
    int calls(FsOp op) const { return slot(op).calls; }
    // Failures injected so far, of every operation.
    int injected() const { return injected_; }

    Status select(const std::string& given, std::string& resolved) override;
    std::int32_t getattributes(const std::string& path) override;
    std::int32_t setattributes(const std::string& path, std::int32_t word, const FileId& expect = {}) override;
    Handle findfirst(const std::string& folder, FindData& entry, Status& status) override;
    bool findnext(Handle search, FindData& entry) override;
    Status findentry(const std::string& path, FindData& entry) override;
    Handle createalways(const std::string& path) override;
    Handle openread(const std::string& path) override;
    Handle openoverwrite(const std::string& path, const FileId& expect, Status& status) override;
    std::int64_t read(Handle file, void* data, std::uint32_t count) override;
    Status write(Handle file, const void* data, std::uint32_t count) override;
    Status flush(Handle file) override;
    Status cut(const std::string& path, const FileId& expect, std::uint64_t overwritten = UINT64_MAX) override;
    Status rename(const std::string& from, const std::string& to, const FileId& expect = {}) override;
    Status removefile(const std::string& path, const FileId& expect = {}) override;
    Status removefolder(const std::string& path, const FileId& expect = {}) override;

private:
    struct Slot {
        int calls = 0;
        int failat = 0;  // 0: never
        bool always = false;
        std::int32_t error = defaulterror;
    };
    Slot& slot(FsOp op) { return slots_[static_cast<std::size_t>(op)]; }
    const Slot& slot(FsOp op) const { return slots_[static_cast<std::size_t>(op)]; }
    // Counts the call; the error to report when it is to fail, else 0.
    std::int32_t fails(FsOp op);

    std::array<Slot, static_cast<std::size_t>(FsOp::count_)> slots_{};
    int injected_ = 0;
};

}  // namespace qv
