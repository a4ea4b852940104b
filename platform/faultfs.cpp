/*
 * Wraps a real file system so that a test can make chosen calls fail. Every overridden call first
 * asks fails(), which counts it in the slot of its operation and compares the count with the
 * slot's armed call number. A failing call returns a failure value without reaching the real
 * backend; any other call is forwarded unchanged. failnth arms a slot relative to the calls
 * already made, and clear disarms all slots.
 */
#include "platform/faultfs.h"

namespace qv {

void FaultyFileSystem::failnth(FsOp op, int n, bool always) {
    Slot& s = slot(op);
    // The target is an absolute call number: after 3 calls, n = 2 gives failat 5, so the fifth
    // call fails.
    s.failat = s.calls + n;
    s.always = always;
}

void FaultyFileSystem::clear() {
    // Counts are kept, so calls() still reports every call made since construction.
    for (Slot& s : slots_) {
        s.failat = 0;
        s.always = false;
    }
}

bool FaultyFileSystem::fails(FsOp op) {
    Slot& s = slot(op);
    // Counted before anything else, so calls() includes both failed calls and calls made while the
    // slot is disarmed.
    ++s.calls;
    if (s.failat == 0) return false;
    // Without `always` only the one call fails; with it, that call and every later one fail until
    // clear().
    return s.always ? s.calls >= s.failat : s.calls == s.failat;
}

std::int32_t FaultyFileSystem::getattributes(const std::string& path) {
    // A failed call returns the value the backend itself returns on failure, here attr::invalid,
    // so callers take their usual failure paths.
    return fails(FsOp::getattributes) ? attr::invalid : real_.getattributes(path);
}

std::int32_t FaultyFileSystem::setattributes(const std::string& path, std::int32_t word) {
    return fails(FsOp::setattributes) ? 5 : real_.setattributes(path, word);
}

FileSystem::Handle FaultyFileSystem::findfirst(const std::string& folder, FindData& entry) {
    return fails(FsOp::findfirst) ? invalid_handle : real_.findfirst(folder, entry);
}

bool FaultyFileSystem::findnext(Handle search, FindData& entry) {
    return fails(FsOp::findnext) ? false : real_.findnext(search, entry);
}

bool FaultyFileSystem::findentry(const std::string& path, FindData& entry) {
    return fails(FsOp::findentry) ? false : real_.findentry(path, entry);
}

FileSystem::Handle FaultyFileSystem::createalways(const std::string& path) {
    return fails(FsOp::createalways) ? invalid_handle : real_.createalways(path);
}

FileSystem::Handle FaultyFileSystem::openoverwrite(const std::string& path) {
    return fails(FsOp::openoverwrite) ? invalid_handle : real_.openoverwrite(path);
}

FileSystem::Handle FaultyFileSystem::openread(const std::string& path) {
    return fails(FsOp::openread) ? invalid_handle : real_.openread(path);
}

std::int64_t FaultyFileSystem::read(Handle file, void* data, std::uint32_t count) {
    return fails(FsOp::read) ? -1 : real_.read(file, data, count);
}

std::int64_t FaultyFileSystem::write(Handle file, const void* data, std::uint32_t count) {
    return fails(FsOp::write) ? -1 : real_.write(file, data, count);
}

bool FaultyFileSystem::flush(Handle file) {
    return fails(FsOp::flush) ? false : real_.flush(file);
}

bool FaultyFileSystem::rename(const std::string& from, const std::string& to) {
    return fails(FsOp::rename) ? false : real_.rename(from, to);
}

bool FaultyFileSystem::removefile(const std::string& path) {
    return fails(FsOp::removefile) ? false : real_.removefile(path);
}

bool FaultyFileSystem::removefolder(const std::string& path) {
    return fails(FsOp::removefolder) ? false : real_.removefolder(path);
}

}  // namespace qv
