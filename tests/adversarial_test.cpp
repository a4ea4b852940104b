// Attacks on the two promises, on real files: whatever links, mounts, races, spellings and
// permissions a job meets, nothing outside the selection changes (not a byte, a name or a mode),
// and every entry left in the selection is counted in failcount. Each case keeps a folder outside
// the selection and compares it, entry by entry, before and after the job.
#include "engine/engine.h"
#include "tests/support/jobfrontend.h"
#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qv {
namespace {

using Texts = std::vector<std::string>;

// ---------------------------------------------------------------------------------------------
// Trees as they stand on disk, read without following any link and without entering a mount.

struct Node {
    char type = '?';    // f file, d folder, l link, p pipe, m another mount (not entered)
    unsigned mode = 0;  // permission bits
    std::string data;   // a file's content or a link's target
    bool operator==(const Node&) const = default;
};
// Relative path ("." for the root itself) → what stands there.
using Tree = std::map<std::string, Node>;

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

std::runtime_error systemerror(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

struct statx lookat(int dirfd, const char* name) {
    struct statx sx {};
    if (::statx(dirfd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_MODE | STATX_MNT_ID, &sx) != 0) {
        throw systemerror(std::string("statx ") + name);
    }
    return sx;
}

std::string readall(int fd) {
    std::string content;
    char block[65536];
    for (ssize_t n; (n = ::read(fd, block, sizeof block)) != 0;) {
        if (n < 0) throw systemerror("read");
        content.append(block, static_cast<std::size_t>(n));
    }
    return content;
}

void record(int dirfd, const std::string& name, const std::string& relative, std::uint64_t mount, Tree& tree) {
    const struct statx sx = lookat(dirfd, name.c_str());
    Node node;
    node.mode = sx.stx_mode & 07777u;
    if (S_ISLNK(sx.stx_mode)) {
        node.type = 'l';
        std::string target(4096, '\0');
        const ssize_t n = ::readlinkat(dirfd, name.c_str(), target.data(), target.size());
        if (n < 0) throw systemerror("readlinkat " + relative);
        target.resize(static_cast<std::size_t>(n));
        node.data = target;
    } else if (sx.stx_mnt_id != mount) {
        node.type = 'm';
    } else if (S_ISREG(sx.stx_mode)) {
        node.type = 'f';
        const Fd fd(::openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.get() < 0) throw systemerror("open " + relative);
        node.data = readall(fd.get());
    } else if (S_ISDIR(sx.stx_mode)) {
        node.type = 'd';
        const int fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) throw systemerror("open " + relative);
        DIR* dir = ::fdopendir(fd);
        if (dir == nullptr) {
            ::close(fd);
            throw systemerror("fdopendir " + relative);
        }
        Texts names;
        while (const struct dirent* d = ::readdir(dir)) {
            const std::string_view n = d->d_name;
            if (n != "." && n != "..") names.emplace_back(n);
        }
        for (const std::string& n : names) record(fd, n, relative == "." ? n : relative + "/" + n, mount, tree);
        ::closedir(dir);
    } else {
        node.type = S_ISFIFO(sx.stx_mode) ? 'p' : 's';
    }
    tree[relative] = node;
}

std::pair<std::string, std::string> split(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Everything at and beneath `path` on its own mount; empty when nothing stands there.
Tree snapshot(const std::string& path) {
    const auto [folder, name] = split(path);
    const Fd parent(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() < 0) {
        if (errno == ENOENT) return {};
        throw systemerror("open " + folder);
    }
    struct statx sx {};
    if (::statx(parent.get(), name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_MNT_ID, &sx) != 0) {
        if (errno == ENOENT) return {};
        throw systemerror("statx " + path);
    }
    Tree tree;
    record(parent.get(), name, ".", sx.stx_mnt_id, tree);
    return tree;
}

std::string show(const Node& node) {
    std::uint32_t hash = 2166136261u;  // FNV-1a, to tell contents of one size apart
    for (const char c : node.data) hash = (hash ^ static_cast<std::uint8_t>(c)) * 16777619u;
    char text[64];
    std::snprintf(text, sizeof text, "%c %04o %zu bytes #%08x", node.type, node.mode, node.data.size(), hash);
    return node.type == 'l' ? std::string(text, 7) + "-> " + node.data : text;
}

// What differs between two snapshots, one line an entry; "" when they are the same.
std::string difference(const Tree& before, const Tree& after) {
    std::string text;
    for (const auto& [path, node] : before) {
        const auto now = after.find(path);
        if (now == after.end()) {
            text += "gone: " + path + "\n";
        } else if (!(now->second == node)) {
            text += "changed: " + path + " (" + show(node) + " => " + show(now->second) + ")\n";
        }
    }
    for (const auto& [path, node] : after) {
        if (before.count(path) == 0) text += "new: " + path + " (" + show(node) + ")\n";
    }
    return text;
}

// Removes `name` in dirfd and everything beneath it, links never followed; silent when missing.
// Works at any depth, where paths longer than PATH_MAX defeat the usual removal.
void erase(int dirfd, const std::string& name) {
    struct statx sx {};
    if (::statx(dirfd, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &sx) != 0) return;
    if (S_ISDIR(sx.stx_mode)) {
        ::fchmodat(dirfd, name.c_str(), 0700, 0);
        const int fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return;
        DIR* dir = ::fdopendir(fd);
        if (dir == nullptr) {
            ::close(fd);
            return;
        }
        Texts names;
        while (const struct dirent* d = ::readdir(dir)) {
            const std::string_view n = d->d_name;
            if (n != "." && n != "..") names.emplace_back(n);
        }
        for (const std::string& n : names) erase(fd, n);
        ::closedir(dir);
        ::unlinkat(dirfd, name.c_str(), AT_REMOVEDIR);
    } else {
        ::unlinkat(dirfd, name.c_str(), 0);
    }
}

void erase(const std::string& path) {
    const auto [folder, name] = split(path);
    const Fd parent(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() >= 0) erase(parent.get(), name);
}

void setmode(const std::string& path, unsigned mode) {
    if (::fchmodat(AT_FDCWD, path.c_str(), static_cast<mode_t>(mode), 0) != 0) throw systemerror("chmod " + path);
}

std::string pattern(const std::string& marker, std::size_t size) {
    std::string content;
    while (content.size() < size) content += marker;
    content.resize(size);
    return content;
}

// A small tree of every kind, with modes a followed link or a stray reset would change:
// files of 0640, 0444, 0600 and 0400, folders of 0750 and 0550, a link and a pipe.
void plant(const std::string& root) {
    test::makefolder(root + "/sub");
    test::makefolder(root + "/rosub");
    test::writefile(root + "/keep.txt", pattern("<keep " + root + ">", 3000));
    test::writefile(root + "/ro.txt", pattern("<ro " + root + ">", 700));
    test::writefile(root + "/sub/deep.bin", pattern(std::string("\x01\x02\xfe\xff<deep>", 10), 5000));
    test::writefile(root + "/rosub/inner.txt", "inner " + root);
    if (::symlink("keep.txt", (root + "/link").c_str()) != 0) throw systemerror("symlink");
    if (::mkfifo((root + "/pipe").c_str(), 0620) != 0) throw systemerror("mkfifo");
    setmode(root + "/keep.txt", 0640);
    setmode(root + "/ro.txt", 0444);
    setmode(root + "/sub/deep.bin", 0600);
    setmode(root + "/rosub/inner.txt", 0400);
    setmode(root + "/pipe", 0620);
    setmode(root + "/sub", 0750);
    setmode(root + "/rosub", 0550);
    setmode(root, 0750);
}

// Passes every call on; `before` runs first, with the operation and its path, for every call
// that names an entry.
class HookedFileSystem final : public ForwardingFileSystem {
public:
    using ForwardingFileSystem::ForwardingFileSystem;
    using FileSystem::findfirst;

    std::int32_t getattributes(const std::string& path) override {
        hook(FsOp::getattributes, path);
        return real_.getattributes(path);
    }
    std::int32_t setattributes(const std::string& path, std::int32_t word, const FileId& expect) override {
        hook(FsOp::setattributes, path);
        return real_.setattributes(path, word, expect);
    }
    Handle findfirst(const std::string& folder, FindData& entry, Status& status) override {
        hook(FsOp::findfirst, folder);
        return real_.findfirst(folder, entry, status);
    }
    Status findentry(const std::string& path, FindData& entry) override {
        hook(FsOp::findentry, path);
        return real_.findentry(path, entry);
    }
    Handle openoverwrite(const std::string& path, const FileId& expect, Status& status) override {
        hook(FsOp::openoverwrite, path);
        return real_.openoverwrite(path, expect, status);
    }
    Status cut(const std::string& path, const FileId& expect, std::uint64_t overwritten) override {
        hook(FsOp::cut, path);
        return real_.cut(path, expect, overwritten);
    }
    Status rename(const std::string& from, const std::string& to, const FileId& expect) override {
        hook(FsOp::rename, from);
        return real_.rename(from, to, expect);
    }
    Status removefile(const std::string& path, const FileId& expect) override {
        hook(FsOp::removefile, path);
        return real_.removefile(path, expect);
    }
    Status removefolder(const std::string& path, const FileId& expect) override {
        hook(FsOp::removefolder, path);
        return real_.removefolder(path, expect);
    }

    std::function<void(FsOp, const std::string&)> before;

private:
    void hook(FsOp op, const std::string& path) {
        if (before) before(op, path);
    }
};

// Table rows print as their names.
template <typename Row>
    requires requires(const Row& row) { std::string_view(row.name); }
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

// ---------------------------------------------------------------------------------------------
// Every case: a tree outside the selection, proved unchanged after the job.

class Adversarial : public ::testing::Test {
protected:
    void SetUp() override {
        outside = work / "outside";
        sel = work / "sel";
        plant(outside);
        test::makefolder(sel);
        before = snapshot(outside);
        ASSERT_EQ(before.size(), 9u);
        engine.passcount = 1;
    }

    void TearDown() override {
        EXPECT_EQ(difference(before, snapshot(outside)), "") << "the folder outside the selection changed";
        for (auto it = mounts.rbegin(); it != mounts.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
        erase(sel);  // at any depth, before the temporary folder goes
    }

    // The job as a front-end runs it: each path selected as given, then collected, then shredded.
    void shred(const Texts& given) {
        engine.resetjob();
        for (const std::string& path : given) engine.collectpath(engine.select(path));
        frontend.progress.clear();
        frontend.events.clear();
        ASSERT_TRUE(engine.shredjob(frontend));
    }

    // Mounts made from here on belong to this process alone and end with it (ctest runs every
    // case in a process of its own). "" when so, else why not.
    static std::string privatemounts() {
        if (::geteuid() != 0) return "needs root to mount";
        if (::unshare(CLONE_NEWNS) != 0) return std::string("no mount namespace of our own: ") + std::strerror(errno);
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return std::string("cannot make the mounts private: ") + std::strerror(errno);
        }
        return "";
    }

    // Entries at and beneath path that are still there.
    static std::int32_t left(const std::string& path) { return static_cast<std::int32_t>(snapshot(path).size()); }

    bool retried(const std::string& path, Step step) const {
        for (int k = 1; k <= engine.failcount; ++k) {
            if (engine.retryname[k] == path && engine.retrystep[k] == step) return true;
        }
        return false;
    }

    test::TempDir work;
    std::string outside;
    std::string sel;
    Tree before;
    Texts mounts;  // detached when the case ends
    RecordingPause pause;
    HookedFileSystem fs{nativefilesystem()};
    Engine engine{fs, pause};
    test::RecordingFrontEnd frontend{engine};
};

// ---------------------------------------------------------------------------------------------
// A link given with a trailing separator is the link, never the folder it points at.

struct Spelling {
    const char* name;
    const char* given;  // beneath sel
    const char* link;   // the link it names
};

class TrailingSeparator : public Adversarial, public ::testing::WithParamInterface<Spelling> {};

TEST_P(TrailingSeparator, TakesTheLinkAlone) {
    ASSERT_EQ(::symlink(outside.c_str(), (sel + "/link").c_str()), 0);
    ASSERT_EQ(::symlink((outside + "/keep.txt").c_str(), (sel + "/filelink").c_str()), 0);
    ASSERT_EQ(::symlink((outside + "/nothing").c_str(), (sel + "/dangling").c_str()), 0);
    test::writefile(sel + "/mine.txt", "not selected");
    Tree expected = snapshot(sel);
    expected.erase(GetParam().link);

    shred({sel + "/" + GetParam().given});
    EXPECT_EQ(engine.filecount, 1);
    EXPECT_EQ(engine.foldercount, 0);
    EXPECT_EQ(engine.failcount, 0);
    EXPECT_EQ(difference(expected, snapshot(sel)), "");
}

INSTANTIATE_TEST_SUITE_P(Adversarial, TrailingSeparator, ::testing::Values(
    Spelling{"Slash", "link/", "link"},
    Spelling{"TwoSlashes", "link//", "link"},
    Spelling{"SlashDot", "link/.", "link"},
    Spelling{"SlashDotSlash", "link/./", "link"},
    Spelling{"FileLinkSlash", "filelink/", "filelink"},
    Spelling{"DanglingLinkSlash", "dangling/", "dangling"}),
    [](const auto& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------------------------
// A mount inside the selection is never entered: its mount point and the folders above it stay,
// each counted, and what the mount shows is unchanged.

struct Mounting {
    const char* name;
    const char* point;   // beneath sel
    const char* source;  // beneath the outside folder; nullptr for a fresh tmpfs
    std::int32_t standing;  // the mount point and the folders above it within the selection
};

class MountInside : public Adversarial, public ::testing::WithParamInterface<Mounting> {};

TEST_P(MountInside, IsLeftAndCounted) {
    if (const std::string why = privatemounts(); !why.empty()) GTEST_SKIP() << why;

    test::writefile(sel + "/own.txt", "own");
    test::makefolder(sel + "/sub/mnt");
    test::writefile(sel + "/sub/file.txt", "to be covered");
    test::writefile(sel + "/sub/other.txt", "other");
    const std::string point = sel + "/" + GetParam().point;
    if (GetParam().source != nullptr) {
        const std::string source = outside + GetParam().source;
        ASSERT_EQ(::mount(source.c_str(), point.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    } else {
        ASSERT_EQ(::mount("tmpfs", point.c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
    }
    mounts.push_back(point);
    if (GetParam().source == nullptr) plant(point);
    const Tree mounted = snapshot(point);
    ASSERT_GE(mounted.size(), 1u);

    shred({sel});
    EXPECT_EQ(left(sel), GetParam().standing);
    EXPECT_EQ(engine.failcount, GetParam().standing);
    EXPECT_TRUE(retried(point, Step::collection));
    EXPECT_EQ(difference(mounted, snapshot(point)), "");
    EXPECT_FALSE(test::exists(sel + "/own.txt"));
    EXPECT_FALSE(test::exists(sel + "/sub/other.txt"));
}

INSTANTIATE_TEST_SUITE_P(Adversarial, MountInside, ::testing::Values(
    Mounting{"BindOfTheOutsideFolder", "sub/mnt", "", 3},
    Mounting{"Tmpfs", "sub/mnt", nullptr, 3},
    Mounting{"BindOfAnOutsideFile", "sub/file.txt", "/keep.txt", 3}),
    [](const auto& row) { return std::string(row.param.name); });

// A mount made over the selection, or a folder in it, once collection is done: nothing is done
// through it, and what it hid is left and counted.

struct Covering {
    const char* name;
    const char* point;      // beneath sel; "" for the selection itself
    std::int32_t standing;  // entries left once the mount is gone again
};

class MountMidJob : public Adversarial, public ::testing::WithParamInterface<Covering> {};

TEST_P(MountMidJob, IsNeverEntered) {
    if (const std::string why = privatemounts(); !why.empty()) GTEST_SKIP() << why;
    plant(sel + "/deep");  // the outside folder's names, for a mount crossed to meet
    test::writefile(sel + "/first.txt", "first");
    const std::string point = *GetParam().point != '\0' ? sel + "/" + GetParam().point : sel;
    fs.before = [&](FsOp op, const std::string&) {
        if (op != FsOp::openoverwrite || !mounts.empty()) return;
        if (::mount(outside.c_str(), point.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            throw systemerror("mount " + point);
        }
        mounts.push_back(point);
    };

    shred({sel});
    ASSERT_EQ(mounts.size(), 1u);
    EXPECT_EQ(::umount2(point.c_str(), 0), 0) << std::strerror(errno);
    mounts.clear();
    EXPECT_EQ(left(sel), GetParam().standing) << difference({}, snapshot(sel));
    EXPECT_EQ(engine.failcount, GetParam().standing);
    EXPECT_TRUE(retried(point, Step::rename) || retried(point, Step::remove));
}

INSTANTIATE_TEST_SUITE_P(Adversarial, MountMidJob, ::testing::Values(
    Covering{"OverAFolder", "deep", 10},  // the folder, the 8 entries it holds, the selection
    Covering{"OverTheSelection", "", 1}),
    [](const auto& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------------------------
// Another process exchanges an entry of the selection with a link to the outside, without pause,
// for the whole job: no step lands outside, the job ends, and it reports no success while entries
// are left. Exchanges make an exact count impossible (a folder that turns into a link while it is
// listed is left whole and counted once), so only that much is asked of the count here.

// Exchanges two names in a folder, as fast as it can, until stopped.
class Swapper {
public:
    Swapper(const std::string& folder, std::string first, std::string second)
        : fd_(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)), a_(std::move(first)), b_(std::move(second)) {
        if (fd_.get() < 0 || !exchange() || !exchange()) throw systemerror("renameat2 in " + folder);
        thread_ = std::jthread([this](std::stop_token stop) {
            while (!stop.stop_requested()) {
                if (exchange()) ++swaps_;
                ++attempts_;
                attempts_.notify_all();
            }
            running_ = false;
            ++attempts_;
            attempts_.notify_all();
        });
    }
    // Returns once the thread has tried one more exchange since the call: between two calls of
    // the job the names may have changed, and during each they may change.
    void stir() const {
        const long seen = attempts_;
        if (running_) attempts_.wait(seen);
    }
    // Exchanges made, once the thread has ended.
    long stop() {
        thread_.request_stop();
        if (thread_.joinable()) thread_.join();
        return swaps_;
    }

private:
    bool exchange() { return ::renameat2(fd_.get(), a_.c_str(), fd_.get(), b_.c_str(), RENAME_EXCHANGE) == 0; }

    Fd fd_;
    std::string a_;
    std::string b_;
    std::atomic<long> swaps_{0};
    std::atomic<long> attempts_{0};
    std::atomic<bool> running_{true};
    std::jthread thread_;
};

struct Swap {
    const char* name;
    const char* folder;  // holding the pair, beneath the temporary folder
    const char* entry;   // the entry of the selection exchanged with the link "swap"
    const char* target;  // the link's text: relative, so that only a followed link leads out
    bool inside;         // the pair lies beneath the selection, so what is left there is counted
};

class Race : public Adversarial, public ::testing::WithParamInterface<Swap> {};

TEST_P(Race, NeverReachesOutside) {
    constexpr int rounds = 20;
    const std::string folder = *GetParam().folder != '\0' ? work.path() + "/" + GetParam().folder : work.path();
    long swaps = 0;
    int leaving = 0;
    for (int round = 1; round <= rounds; ++round) {
        // The selection mirrors the outside folder, so that a followed link meets the same names.
        test::makefolder(sel);
        plant(sel + "/a");
        plant(sel + "/a/b");
        ASSERT_EQ(::symlink(GetParam().target, (folder + "/swap").c_str()), 0);
        Swapper swapper(folder, GetParam().entry, "swap");
        // Each look-up at or beneath the pair, where the job learns who an entry is, meets the
        // names moved since the last; every other call meets the thread as it runs (waiting on
        // each would wait on the journal's commits and take minutes).
        fs.before = [&](FsOp op, const std::string& path) {
            const bool paired = path.starts_with(folder + "/" + GetParam().entry) || path.starts_with(folder + "/swap");
            if (paired && (op == FsOp::findfirst || op == FsOp::findentry)) swapper.stir();
        };
        ::alarm(120);  // a job that hangs ends the process, and with it the case
        shred({sel});
        ::alarm(0);
        fs.before = nullptr;
        swaps += swapper.stop();

        ASSERT_EQ(difference(before, snapshot(outside)), "") << "round " << round;
        if (GetParam().inside) {
            const std::int32_t remaining = left(sel);
            ASSERT_EQ(engine.failcount == 0, remaining == 0)
                << "round " << round << ": failcount " << engine.failcount << ", entries left " << remaining;
            leaving += remaining != 0;
        }
        erase(sel);
        erase(folder + "/swap");
    }
    EXPECT_GE(swaps, rounds);
    std::printf("%s: %d rounds, %ld exchanges", GetParam().name, rounds, swaps);
    if (GetParam().inside) std::printf(", %d rounds left entries", leaving);
    std::printf("\n");
}

INSTANTIATE_TEST_SUITE_P(Adversarial, Race, ::testing::Values(
    Swap{"FolderForLinkToTheOutsideFolder", "sel/a", "b", "../../outside", true},
    Swap{"ReadOnlyFolderForLinkToReadOnlyFolder", "sel/a", "rosub", "../../outside/rosub", true},
    Swap{"FileForLinkToFile", "sel/a", "keep.txt", "../../outside/keep.txt", true},
    Swap{"ReadOnlyFileForLinkToReadOnlyFile", "sel/a", "ro.txt", "../../outside/ro.txt", true},
    Swap{"TheSelectionItself", "", "sel", "outside", false}),
    [](const auto& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------------------------
// A selection renamed to its random name is removed through the folder held since it was
// selected: when that folder's path has meanwhile been made a link to another folder, which holds
// a second name of the same file, that name stays and the selection itself goes.

struct Renamed {
    const char* name;
    bool folder;  // the selection is an (empty) folder, else a file
};

class RenamedSelection : public Adversarial, public ::testing::WithParamInterface<Renamed> {};

TEST_P(RenamedSelection, GoesThroughItsOwnFolderNotThePath) {
    const std::string holder = sel + "/holder";
    const std::string moved = sel + "/holder-moved";
    const std::string decoy = work.path() + "/decoy";
    test::makefolder(holder);
    test::makefolder(decoy);
    if (GetParam().folder) {
        test::makefolder(holder + "/item");
    } else {
        test::writefile(holder + "/item", "selected");
    }
    std::string randomname;
    fs.before = [&](FsOp op, const std::string& path) {
        if ((op != FsOp::removefile && op != FsOp::removefolder) || !randomname.empty()) return;
        randomname = path.substr(holder.size() + 1);
        ASSERT_EQ(::rename(holder.c_str(), moved.c_str()), 0);
        ASSERT_EQ(::symlink("../decoy", holder.c_str()), 0);
        if (GetParam().folder) {
            test::makefolder(decoy + "/" + randomname);
        } else {
            ASSERT_EQ(::link((moved + "/" + randomname).c_str(), (decoy + "/" + randomname).c_str()), 0);
        }
    };
    shred({holder + "/item"});
    fs.before = nullptr;

    ASSERT_FALSE(randomname.empty()) << "the job never came to remove the selection";
    EXPECT_EQ(engine.failcount, 0);
    EXPECT_EQ(left(moved), 1) << "only the moved folder itself, without the selection";
    EXPECT_EQ(left(decoy), 2) << "the other folder and its entry under the random name";
}

INSTANTIATE_TEST_SUITE_P(Adversarial, RenamedSelection, ::testing::Values(
    Renamed{"File", false},
    Renamed{"Folder", true}),
    [](const auto& row) { return std::string(row.param.name); });

// A selected folder that gained an entry after it was collected cannot be removed: it goes back
// to its own name, where the retry finds it, and stays there with the entry, counted as left.
TEST_F(Adversarial, ARenamedSelectionThatCannotGoReturnsToItsOwnName) {
    const std::string folder = sel + "/full";
    test::makefolder(folder);
    test::writefile(folder + "/collected.txt", "c");
    int planted = 0;
    fs.before = [&](FsOp op, const std::string& path) {
        if (op == FsOp::removefolder && path != folder && planted++ == 0) {
            test::writefile(path + "/late.txt", "came after the collection");
        }
    };
    shred({folder});
    fs.before = nullptr;

    ASSERT_EQ(planted, 2) << "the removal and its retry";
    ASSERT_EQ(engine.failcount, 1);
    EXPECT_EQ(engine.retryname[1], folder);
    EXPECT_EQ(test::listfolder(folder), Texts{"late.txt"});
    EXPECT_EQ(test::listfolder(sel), Texts{"full"});
}

// ---------------------------------------------------------------------------------------------
// A path that names nothing creates nothing, anywhere, and is counted as left at collection.

struct Typo {
    const char* name;
    const char* given;  // beneath sel
    int error;
};

class MissingPath : public Adversarial, public ::testing::WithParamInterface<Typo> {};

TEST_P(MissingPath, CreatesNothingAndCountsOne) {
    ASSERT_EQ(::symlink((outside + "/nothing").c_str(), (sel + "/dangling").c_str()), 0);
    ASSERT_EQ(::symlink((outside + "/keep.txt").c_str(), (sel + "/filelink").c_str()), 0);
    test::writefile(sel + "/real.txt", "real");
    const Tree everything = snapshot(work.path());

    shred({sel + "/" + GetParam().given});
    EXPECT_EQ(engine.failcount, 1);
    EXPECT_EQ(engine.retrystep[1], Step::collection);
    EXPECT_EQ(engine.retryerror[1], GetParam().error);
    EXPECT_EQ(frontend.events, (Texts{"wait", "retried", "finish 1"}));
    EXPECT_EQ(difference(everything, snapshot(work.path())), "");
}

INSTANTIATE_TEST_SUITE_P(Adversarial, MissingPath, ::testing::Values(
    Typo{"Name", "raal.txt", ENOENT},
    Typo{"NameWithSlash", "raal/", ENOENT},
    Typo{"FolderOnTheWay", "nofolder/real.txt", ENOENT},
    Typo{"DanglingLinkOnTheWay", "dangling/real.txt", ENOENT},
    Typo{"FileOnTheWay", "filelink/real.txt", ENOTDIR}),
    [](const auto& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------------------------
// A file that grows after it was collected is overwritten to its new end before it is cut.

struct Growth {
    const char* name;
    bool zerowrite;
    std::int32_t passes;
    std::size_t size;   // when collected
    std::size_t grown;  // appended right before the first call of `at` on the file
    FsOp at;
};

class GrowingFile : public Adversarial, public ::testing::WithParamInterface<Growth> {};

TEST_P(GrowingFile, IsOverwrittenToItsNewEnd) {
    const Growth& row = GetParam();
    const std::string file = sel + "/grow.bin";
    const std::string oldmarker = "<<QV-COLLECTED-CONTENT>>";
    const std::string tailmarker = "<<QV-GROWN-AFTERWARDS>>";
    test::writefile(file, pattern(oldmarker, row.size));
    int opens = 0;
    bool grown = false;
    std::string atcut;  // the file as the last cut finds it
    fs.before = [&](FsOp op, const std::string& path) {
        if (path != file) return;
        if (op == row.at && !grown) {
            std::ofstream(test::fspath(path), std::ios::binary | std::ios::app) << pattern(tailmarker, row.grown);
            grown = true;
        }
        if (op == FsOp::openoverwrite) ++opens;
        if (op == FsOp::cut) {
            const std::vector<std::uint8_t> bytes = test::readfile(path);
            atcut.assign(bytes.begin(), bytes.end());
        }
    };
    engine.passcount = row.passes;
    engine.zerowrite = row.zerowrite;

    shred({file});
    EXPECT_GE(opens, row.passes);
    ASSERT_EQ(atcut.size(), row.size + row.grown);
    EXPECT_EQ(atcut.find(tailmarker), std::string::npos) << "the grown tail survived";
    EXPECT_EQ(atcut.find(oldmarker), std::string::npos);
    if (row.zerowrite) {
        EXPECT_EQ(std::count(atcut.begin(), atcut.end(), '\0'), static_cast<std::ptrdiff_t>(atcut.size()));
    }
    EXPECT_EQ(engine.failcount, 0);
    EXPECT_FALSE(test::exists(file));
}

INSTANTIATE_TEST_SUITE_P(Adversarial, GrowingFile, ::testing::Values(
    Growth{"ZeroPassWithinAChunk", 1, 1, 5000, 3000, FsOp::openoverwrite},
    Growth{"RandomPassesPastAChunk", 0, 2, 999990, 20000, FsOp::openoverwrite},
    // Growth after the overwrite: the cut refuses, and the retry overwrites the new end.
    Growth{"AfterItsOverwriteBeforeItsCut", 1, 1, 5000, 3000, FsOp::cut}),
    [](const auto& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------------------------
// A tree whose paths run far beyond PATH_MAX goes whole.

TEST_F(Adversarial, ATreeDeeperThanPathMaxGoesWhole) {
    constexpr int levels = 40;
    int files = 0;
    {
        // Built from descriptors: such paths cannot be made by path.
        int fd = ::open(sel.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        for (int level = 0; level <= levels; ++level) {
            if (level % 8 == 0) {
                const std::string name = "file" + std::to_string(level);
                const int file = ::openat(fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                ASSERT_GE(file, 0);
                const std::string content = pattern("<level " + std::to_string(level) + ">", 4000);
                ASSERT_EQ(::write(file, content.data(), content.size()), static_cast<ssize_t>(content.size()));
                ::fchmod(file, level == levels ? 0400 : 0600);  // the deepest one read-only
                ::close(file);
                ++files;
            }
            if (level == levels) break;
            const std::string name =
                std::string(117, static_cast<char>('a' + level % 26)) + std::to_string(100 + level);
            ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
            const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            ::close(fd);
            ASSERT_GE(next, 0);
            fd = next;
        }
        ::close(fd);
    }
    ASSERT_EQ(left(sel), levels + 1 + files);
    ASSERT_GT(sel.size() + levels * 121, 4096u);

    shred({sel});
    EXPECT_EQ(engine.foldercount, levels + 1);
    EXPECT_EQ(engine.filecount, files);
    EXPECT_EQ(engine.failcount, 0);
    EXPECT_EQ(left(sel), 0);
}

// ---------------------------------------------------------------------------------------------
// Selections that overlap make one job in which every entry is collected, and shredded, once.

struct Overlap {
    const char* name;
    Texts given;  // beneath the temporary folder
};

class Overlaps : public Adversarial, public ::testing::WithParamInterface<Overlap> {};

TEST_P(Overlaps, CollectEachEntryOnce) {
    test::makefolder(sel + "/a");
    test::makefolder(sel + "/b");
    test::writefile(sel + "/a/one.txt", "one");
    test::writefile(sel + "/a/two.txt", "two");
    test::writefile(sel + "/b/three.txt", "three");
    test::writefile(sel + "/top.txt", "top");
    ASSERT_EQ(::symlink("sel", (work / "selink").c_str()), 0);  // outside the selection: it stays
    Texts given;
    for (const std::string& path : GetParam().given) given.push_back(work.path() + "/" + path);

    shred(given);
    EXPECT_EQ(engine.filecount, 4);
    EXPECT_EQ(engine.foldercount, 3);
    EXPECT_EQ(engine.failcount, 0);
    EXPECT_EQ(frontend.events, Texts{"finish 0"});
    EXPECT_EQ(left(sel), 0);
    EXPECT_EQ(snapshot(work / "selink").at(".").data, "sel");
}

INSTANTIATE_TEST_SUITE_P(Adversarial, Overlaps, ::testing::Values(
    Overlap{"SameFolderTwice", {"sel", "sel"}},
    Overlap{"FolderThenFileInside", {"sel", "sel/a/one.txt"}},
    Overlap{"FileInsideThenFolder", {"sel/a/one.txt", "sel"}},
    Overlap{"FolderInsideThenFolder", {"sel/a", "sel"}},
    Overlap{"FolderThenFolderInside", {"sel", "sel/a"}},
    Overlap{"DotSpelling", {"sel", "sel/./"}},
    Overlap{"DotDotSpelling", {"sel", "sel/../sel"}},
    Overlap{"DotDotSpellingsOnly", {"sel/../sel/", "sel/a/../a/one.txt"}},
    Overlap{"FileThroughALinkOnTheWay", {"sel", "selink/a/one.txt"}},
    Overlap{"FolderThroughALinkOnTheWayFirst", {"selink/a", "sel"}}),
    [](const auto& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------------------------
// As a user other than root: the user's own unreadable files and folders go; a folder of root's
// inside the selection is left, counted, and unchanged.

constexpr uid_t nobody = 65534;

// Why the child ended, by its exit code.
enum ChildExit : int { done = 0, notdropped = 10, notbuilt = 11, refused = 12, notreported = 13, threw = 14 };

const char* meaning(int code) {
    switch (code) {
        case done: return "done";
        case notdropped: return "could not become the other user";
        case notbuilt: return "could not build the tree as that user";
        case refused: return "the job was refused";
        case notreported: return "could not report failcount";
        case threw: return "the job threw";
        default: return "unknown";
    }
}

// In the child: becomes the user, builds the tree, runs the job as a front-end would, and
// reports failcount on `channel`.
int asuser(const std::string& selection, int channel) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
        ::setresuid(nobody, nobody, nobody) != 0) {
        return notdropped;
    }
    ::umask(022);
    try {
        test::writefile(selection + "/plain.txt", "plain");
        test::writefile(selection + "/secret.txt", pattern("<secret>", 2000));
        setmode(selection + "/secret.txt", 0);
        test::makefolder(selection + "/locked/inner");
        test::writefile(selection + "/locked/a.txt", "a");
        test::writefile(selection + "/locked/inner/b.txt", "b");
        setmode(selection + "/locked/inner", 0);
        setmode(selection + "/locked", 0);
        test::makefolder(selection + "/writeonly");
        test::writefile(selection + "/writeonly/c.txt", "c");
        setmode(selection + "/writeonly", 0300);
    } catch (const std::exception&) {
        return notbuilt;
    }
    RecordingPause pause;
    Engine engine(nativefilesystem(), pause);
    engine.resetjob();
    engine.passcount = 1;
    engine.collectpath(engine.select(selection));
    test::RecordingFrontEnd frontend(engine);
    if (!engine.shredjob(frontend)) return refused;
    if (::write(channel, &engine.failcount, sizeof engine.failcount) != sizeof engine.failcount) return notreported;
    return done;
}

struct Owner {
    const char* name;
    bool rootfolder;      // a folder of root's, holding a file, inside the selection
    std::int32_t standing;  // entries left in the selection
};

class OtherUser : public Adversarial, public ::testing::WithParamInterface<Owner> {};

TEST_P(OtherUser, ShredsWhatIsTheirs) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
    const std::string home = work / "home";
    const std::string selection = home + "/sel";
    test::makefolder(selection);
    ASSERT_EQ(::chown(home.c_str(), nobody, nobody), 0);
    ASSERT_EQ(::chown(selection.c_str(), nobody, nobody), 0);
    const std::string rootown = selection + "/rootown";
    Tree rootbefore;
    if (GetParam().rootfolder) {
        test::makefolder(rootown);
        test::writefile(rootown + "/rootfile.txt", pattern("<root's>", 1500));
        setmode(rootown + "/rootfile.txt", 0644);
        setmode(rootown, 0755);
        rootbefore = snapshot(rootown);
    }

    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(channel[0]);
        int code = threw;
        try {
            code = asuser(selection, channel[1]);
        } catch (...) {
        }
        ::_exit(code);  // never back into the test runner, as another user
    }
    ::close(channel[1]);
    std::int32_t failcount = -1;
    const ssize_t got = ::read(channel[0], &failcount, sizeof failcount);
    ::close(channel[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    ASSERT_EQ(WEXITSTATUS(status), done) << meaning(WEXITSTATUS(status));
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof failcount));

    EXPECT_EQ(left(selection), GetParam().standing) << difference({}, snapshot(selection));
    EXPECT_EQ(failcount, GetParam().standing);
    if (GetParam().rootfolder) {
        EXPECT_EQ(difference(rootbefore, snapshot(rootown)), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Adversarial, OtherUser, ::testing::Values(
    Owner{"OwnUnreadableEntries", false, 0},
    Owner{"RootFolderInside", true, 3}),  // the folder, its file, and the selection holding them
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace qv
