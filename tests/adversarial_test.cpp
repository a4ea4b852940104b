// Attacks on the two promises, on real files: whatever links, mounts, races, spellings and
// permissions a job meets, nothing outside the selection changes (not a byte, a name or a mode),
// and every entry left in the selection is counted in failcount. Each case keeps a folder outside
// the selection and compares it, entry by entry, before and after the job.
#include "engine/engine.h"
#include "tests/jobfrontend.h"
#include "tests/support.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", node.mode);
    return std::string(1, node.type) + " " + mode + " " +
           (node.type == 'l' ? "-> " + node.data : std::to_string(node.data.size()) + " bytes");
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

// Passes every call on; a test hooks the moments just before a file is opened for overwriting
// and just before it is cut.
class HookedFileSystem final : public ForwardingFileSystem {
public:
    using ForwardingFileSystem::ForwardingFileSystem;
    using FileSystem::findfirst;
    Handle openoverwrite(const std::string& path, const FileId& expect, Status& status) override {
        if (beforeopen) beforeopen(path);
        return real_.openoverwrite(path, expect, status);
    }
    Status cut(const std::string& path, const FileId& expect) override {
        if (beforecut) beforecut(path);
        return real_.cut(path, expect);
    }
    std::function<void(const std::string&)> beforeopen;
    std::function<void(const std::string&)> beforecut;
};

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
        engine.allreset();
        for (const std::string& path : given) engine.fileprint(engine.select(path));
        frontend.progress.clear();
        frontend.events.clear();
        ASSERT_TRUE(engine.shredjob(frontend));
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
    test::writefile(sel + "/mine.txt", "not selected");
    Tree expected = snapshot(sel);
    expected.erase(GetParam().link);

    shred({sel + "/" + GetParam().given});
    EXPECT_EQ(engine.filecount, 1);
    EXPECT_EQ(engine.foldercount, 0);
    EXPECT_EQ(engine.failcount, 0);
    EXPECT_EQ(difference(expected, snapshot(sel)), "");
}

INSTANTIATE_TEST_SUITE_P(Links, TrailingSeparator, ::testing::Values(
    Spelling{"Slash", "link/", "link"},
    Spelling{"TwoSlashes", "link//", "link"},
    Spelling{"SlashDot", "link/.", "link"},
    Spelling{"SlashDotSlash", "link/./", "link"},
    Spelling{"FileLinkSlash", "filelink/", "filelink"}),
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
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount";
    if (::unshare(CLONE_NEWNS) != 0) GTEST_SKIP() << "no mount namespace of our own: " << std::strerror(errno);
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);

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

INSTANTIATE_TEST_SUITE_P(Mounts, MountInside, ::testing::Values(
    Mounting{"BindOfTheOutsideFolder", "sub/mnt", "", 3},
    Mounting{"Tmpfs", "sub/mnt", nullptr, 3},
    Mounting{"BindOfAnOutsideFile", "sub/file.txt", "/keep.txt", 3}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace qv
