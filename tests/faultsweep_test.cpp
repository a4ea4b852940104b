// Every call of every file-system operation fails in turn, once and from then on, during a whole
// shred job of about twenty entries. Whatever fails, the job must not crash, must change nothing
// outside the selection, must report exactly what is left, and must never cut or remove a file
// whose whole size it has not overwritten and flushed.
#include "engine/engine.h"
#include "tests/support/jobfrontend.h"
#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

namespace qv {
namespace {

namespace stdfs = std::filesystem;
using test::TempDir;

// Keeps the books on what reached the disk: for every file, the bytes written from its first
// byte and flushed; and notes every cut or removal of a file whose recorded size was not covered.
class Ledger final : public ForwardingFileSystem {
public:
    using ForwardingFileSystem::ForwardingFileSystem;

    // Sizes of the selection's files before the job, by identity.
    std::map<std::tuple<std::uint64_t, std::uint64_t>, std::uint64_t> sizes;
    std::vector<std::string> violations;

    Handle openoverwrite(const std::string& path, const FileId& expect, Status& status) override {
        const Handle file = ForwardingFileSystem::openoverwrite(path, expect, status);
        if (file != invalid_handle) open_[file] = Open{key(expect), 0};
        return file;
    }
    Status write(Handle file, const void* data, std::uint32_t count) override {
        const Status status = ForwardingFileSystem::write(file, data, count);
        if (status && open_.count(file) != 0) open_[file].written += count;
        return status;
    }
    Status flush(Handle file) override {
        const Status status = ForwardingFileSystem::flush(file);
        if (status && open_.count(file) != 0) {
            auto& done = flushed_[open_[file].id];
            done = std::max(done, open_[file].written);
        }
        return status;
    }
    void close(Handle file) override {
        open_.erase(file);
        ForwardingFileSystem::close(file);
    }
    Status cut(const std::string& path, const FileId& expect, std::uint64_t overwritten) override {
        const Status status = ForwardingFileSystem::cut(path, expect, overwritten);
        if (status) audit("cut", path, expect);
        return status;
    }
    Status removefile(const std::string& path, const FileId& expect) override {
        const Status status = ForwardingFileSystem::removefile(path, expect);
        if (status) audit("removed", path, expect);
        return status;
    }

private:
    using Key = std::tuple<std::uint64_t, std::uint64_t>;
    struct Open {
        Key id;
        std::uint64_t written = 0;
    };
    static Key key(const FileId& id) { return {id.volume, id.object}; }

    void audit(const char* what, const std::string& path, const FileId& id) {
        const auto size = sizes.find(key(id));
        if (size == sizes.end()) return;  // not a file with content (a link, say)
        if (flushed_[key(id)] < size->second) {
            violations.push_back(std::string(what) + " before its overwrite reached the disk: " + path);
        }
    }

    std::map<Handle, Open> open_;
    std::map<Key, std::uint64_t> flushed_;
};

// What a tree holds: every entry by relative path, with its content (files) or its target (links).
std::map<std::string, std::string> snapshot(const std::string& root) {
    std::map<std::string, std::string> entries;
    std::error_code ec;
    for (auto it = stdfs::recursive_directory_iterator(test::fspath(root), ec);
         !ec && it != stdfs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string rel = test::utf8(stdfs::relative(it->path(), test::fspath(root)));
        if (it->is_symlink()) {
            entries[rel] = "link " + test::utf8(stdfs::read_symlink(it->path()));
        } else if (it->is_directory()) {
            entries[rel] = "folder";
        } else {
            const auto bytes = test::readfile(test::utf8(it->path()));
            entries[rel] = std::string(bytes.begin(), bytes.end());
        }
    }
    return entries;
}

std::vector<std::string> remaining(const std::string& root) {
    std::vector<std::string> paths;
    if (!test::exists(root)) return paths;
    paths.push_back(root);
    std::error_code ec;
    for (auto it = stdfs::recursive_directory_iterator(test::fspath(root), ec);
         !ec && it != stdfs::recursive_directory_iterator(); it.increment(ec)) {
        paths.push_back(test::utf8(it->path()));
        if (it->is_symlink()) it.disable_recursion_pending();
    }
    return paths;
}

struct Outcome {
    int injected = 0;
    std::vector<std::string> problems;
};

class Sweep : public ::testing::TestWithParam<bool> {
protected:
    // A selection of 20 entries beside an outside folder that a link inside the selection names.
    void maketree(const TempDir& dir) {
        test::makefolder(dir / "outside/deep");
        test::writefile(dir / "outside/keep.txt", "outside");
        test::writefile(dir / "outside/deep/keep.bin", 5000, 0x5a);
        test::makefolder(dir / "sel/a/b");
        test::makefolder(dir / "sel/empty");
        for (int k = 0; k < 5; ++k) test::writefile(dir / ("sel/f" + std::to_string(k)), 100u * (k + 1), 0xee);
        for (int k = 0; k < 5; ++k) test::writefile(dir / ("sel/a/g" + std::to_string(k)), 700, 0xdd);
        for (int k = 0; k < 4; ++k) test::writefile(dir / ("sel/a/b/h" + std::to_string(k)), 10, 0xcc);
        test::writefile(dir / "sel/a/b/big", 1000001, 0xbb);
        test::writefile(dir / "sel/a/zero", 0, 0);
#ifndef _WIN32
        stdfs::create_directory_symlink("../outside", test::fspath(dir / "sel/link"));
#endif
    }

    Outcome runonce(FsOp op, int nth, bool always) {
        Outcome run;
        TempDir dir;
        maketree(dir);
        const auto outside = snapshot(dir / "outside");

        Ledger ledger{nativefilesystem()};
        for (const std::string& path : remaining(dir / "sel")) {
            FindData entry;
            if (nativefilesystem().findentry(path, entry) && entry.kind == EntryKind::file) {
                ledger.sizes[{entry.id.volume, entry.id.object}] = entry.size;
            }
        }
        FaultyFileSystem faulty{ledger};
        RecordingPause pause;
        Engine engine{faulty, pause};
        test::RecordingFrontEnd frontend{engine};
        engine.passcount = 1;
        faulty.failnth(op, nth, always, 13);

        engine.resetjob();
        engine.collectpath(engine.select(dir / "sel"));
        engine.shredjob(frontend);
        run.injected = faulty.injected();

        run.problems = ledger.violations;
        if (snapshot(dir / "outside") != outside) run.problems.push_back("the outside folder changed");

        // Each entry reported left is there, once; every entry still there is reported, or lies
        // inside a folder that is (one that could not be listed holds what nobody counted).
        std::set<std::string> reported;
        for (int n = 1; n <= engine.failcount; ++n) {
            if (!reported.insert(engine.retryname[n]).second) run.problems.push_back("reported twice: " + engine.retryname[n]);
            if (!test::exists(engine.retryname[n])) run.problems.push_back("reported but gone: " + engine.retryname[n]);
        }
        const char sep = nativefilesystem().separator();
        for (const std::string& path : remaining(dir / "sel")) {
            bool counted = false;
            for (const std::string& left : reported) {
                counted = counted || path == left || path.rfind(left + sep, 0) == 0;
            }
            if (!counted) run.problems.push_back("left but not reported: " + path);
        }
        return run;
    }
};

TEST_P(Sweep, EveryFailureOfEveryCallIsReportedAndHarmsNothingElse) {
    const bool always = GetParam();
    std::set<FsOp> reached;
    for (std::size_t o = 0; o < static_cast<std::size_t>(FsOp::count_); ++o) {
        const auto op = static_cast<FsOp>(o);
        for (int nth = 1; nth <= 400; ++nth) {
            const Outcome run = runonce(op, nth, always);
            for (const std::string& problem : run.problems) {
                ADD_FAILURE() << "operation " << o << ", call " << nth << (always ? " on" : "") << ": " << problem;
            }
            if (run.injected == 0) break;  // past the last call of that operation
            reached.insert(op);
        }
    }
    // The sweep reached every operation a job makes (define.dat's opens and reads aside; the
    // marks are written whole, never read).
    const std::set<FsOp> used{FsOp::select, FsOp::setattributes, FsOp::findfirst,
                              FsOp::findnext, FsOp::findentry, FsOp::openoverwrite, FsOp::write,
                              FsOp::flush, FsOp::cut, FsOp::rename, FsOp::removefile, FsOp::removefolder};
    EXPECT_EQ(reached, used);
}

INSTANTIATE_TEST_SUITE_P(Faults, Sweep, ::testing::Values(false, true),
                         [](const auto& row) { return row.param ? "FromThenOn" : "Once"; });

}  // namespace
}  // namespace qv
