/*
 * Wraps a real file system so that each overridden operation first counts its call in that
 * operation's slot and asks fails whether an armed failure is due. If one is, the override returns
 * that operation's failure form (a Status with the error, an invalid handle, -1, false or
 * attr::invalid) without calling the backend. The one exception is select, which has already run.
 * A slot holds one armed failure, set by failnth relative to the calls already counted and removed
 * by clear.
 */
#include "tests/support/faultfs.h"

namespace qv {

// failat is absolute: with 3 calls already counted and n of 2, failat becomes 5, so the next call
// passes and the one after fails. A later failnth on the same op replaces this one.
void FaultyFileSystem::failnth(FsOp op, int n, bool always, std::int32_t error) {
    Slot& s = slot(op);
    s.failat = s.calls + n;
    s.always = always;
    s.error = error;
}

// Disarms every operation but keeps the call counts, each slot's chosen error and injected_, so a
// later failnth still counts from the running total.
void FaultyFileSystem::clear() {
    for (Slot& s : slots_) {
        s.failat = 0;
        s.always = false;
    }
}

// The call is counted before the test, so the first call after arming with n of 1 sees calls equal
// to failat. A once failure matches only that call; an always failure matches it and every later
// one.
std::int32_t FaultyFileSystem::fails(FsOp op) {
    Slot& s = slot(op);
    ++s.calls;
    if (s.failat == 0) return 0;
    if (s.always ? s.calls < s.failat : s.calls != s.failat) return 0;
    ++injected_;
    return s.error;
}

// The real select runs before the check, so resolved is filled and the selection made even when
// the failure is reported.
Status FaultyFileSystem::select(const std::string& given, std::string& resolved) {
    const Status real = real_.select(given, resolved);
    if (const std::int32_t e = fails(FsOp::select)) return Status{e};
    return real;
}

std::int32_t FaultyFileSystem::getattributes(const std::string& path) {
    // A failed call reports attr::invalid; the armed error code is not passed on.
    return fails(FsOp::getattributes) != 0 ? attr::invalid : real_.getattributes(path);
}

std::int32_t FaultyFileSystem::setattributes(const std::string& path, std::int32_t word, const FileId& expect) {
    if (const std::int32_t e = fails(FsOp::setattributes)) return e;
    return real_.setattributes(path, word, expect);
}

FileSystem::Handle FaultyFileSystem::findfirst(const std::string& folder, FindData& entry, Status& status) {
    if (const std::int32_t e = fails(FsOp::findfirst)) {
        status = Status{e};
        return invalid_handle;
    }
    return real_.findfirst(folder, entry, status);
}

bool FaultyFileSystem::findnext(Handle search, FindData& entry) {
    return fails(FsOp::findnext) != 0 ? false : real_.findnext(search, entry);
}

Status FaultyFileSystem::findentry(const std::string& path, FindData& entry) {
    if (const std::int32_t e = fails(FsOp::findentry)) return Status{e};
    return real_.findentry(path, entry);
}

FileSystem::Handle FaultyFileSystem::createalways(const std::string& path) {
    // Only the invalid handle shows the failure; the armed error code is dropped here too.
    return fails(FsOp::createalways) != 0 ? invalid_handle : real_.createalways(path);
}

FileSystem::Handle FaultyFileSystem::openread(const std::string& path) {
    return fails(FsOp::openread) != 0 ? invalid_handle : real_.openread(path);
}

FileSystem::Handle FaultyFileSystem::openoverwrite(const std::string& path, const FileId& expect, Status& status) {
    if (const std::int32_t e = fails(FsOp::openoverwrite)) {
        status = Status{e};
        return invalid_handle;
    }
    return real_.openoverwrite(path, expect, status);
}

std::int64_t FaultyFileSystem::read(Handle file, void* data, std::uint32_t count) {
    // -1 stands for the failed read, whatever error was armed.
    return fails(FsOp::read) != 0 ? -1 : real_.read(file, data, count);
}

Status FaultyFileSystem::write(Handle file, const void* data, std::uint32_t count) {
    if (const std::int32_t e = fails(FsOp::write)) return Status{e};
    return real_.write(file, data, count);
}

Status FaultyFileSystem::flush(Handle file) {
    if (const std::int32_t e = fails(FsOp::flush)) return Status{e};
    return real_.flush(file);
}

Status FaultyFileSystem::cut(const std::string& path, const FileId& expect, std::uint64_t overwritten) {
    if (const std::int32_t e = fails(FsOp::cut)) return Status{e};
    return real_.cut(path, expect, overwritten);
}

Status FaultyFileSystem::rename(const std::string& from, const std::string& to, const FileId& expect) {
    if (const std::int32_t e = fails(FsOp::rename)) return Status{e};
    return real_.rename(from, to, expect);
}

Status FaultyFileSystem::removefile(const std::string& path, const FileId& expect) {
    if (const std::int32_t e = fails(FsOp::removefile)) return Status{e};
    return real_.removefile(path, expect);
}

Status FaultyFileSystem::removefolder(const std::string& path, const FileId& expect) {
    if (const std::int32_t e = fails(FsOp::removefolder)) return Status{e};
    return real_.removefolder(path, expect);
}

}  // namespace qv
