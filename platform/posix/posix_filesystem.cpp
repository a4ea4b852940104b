// POSIX backend. Attribute words map onto permission bits. A path beneath a pinned selection is
// reached from the selection's own folder descriptors, one component at a time as the kernel
// resolves it, so that no link at any level is followed and no mount point is crossed, however
// the names change while a job runs.
#include "platform/platform.h"
#include "platform/weakfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/openat2.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <memory>
#include <unordered_map>

namespace qv {

namespace {

Status failure(int error) { return Status{error != 0 ? error : fault::unknown}; }
Status lastfailure() { return failure(errno); }

// What one statx call tells about an entry, links not followed.
struct Entry {
    struct statx sx {};
    bool hasmount() const { return (sx.stx_mask & STATX_MNT_ID) != 0; }
    mode_t mode() const { return sx.stx_mode; }
    FileId id() const {
        const std::uint64_t born = (sx.stx_mask & STATX_BTIME) != 0
            ? static_cast<std::uint64_t>(sx.stx_btime.tv_sec) * 1000000000u + sx.stx_btime.tv_nsec : 0;
        return FileId{(static_cast<std::uint64_t>(sx.stx_dev_major) << 32) | sx.stx_dev_minor, sx.stx_ino, born, true};
    }
};

constexpr unsigned statmask = STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_BTIME | STATX_MNT_ID;

int statentry(int dirfd, const char* name, Entry& entry, int flags = 0) {
    return ::statx(dirfd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | flags, statmask, &entry.sx);
}

EntryKind kindof(mode_t mode) {
    if (S_ISDIR(mode)) return EntryKind::folder;
    if (S_ISLNK(mode)) return EntryKind::link;
    if (S_ISREG(mode)) return EntryKind::file;
    return EntryKind::special;
}

std::int32_t wordof(mode_t mode) {
    if (S_ISLNK(mode)) return attr::archive | attr::reparse;
    std::int32_t word = S_ISDIR(mode) ? attr::directory : attr::archive;
    if ((mode & S_IWUSR) == 0) word |= attr::readonly;
    return word;
}

void describe(const Entry& entry, FindData& data) {
    data.attributes = wordof(entry.mode());
    data.kind = kindof(entry.mode());
    data.size = S_ISREG(entry.mode()) ? static_cast<std::uint64_t>(entry.sx.stx_size) : 0;
    data.id = entry.id();
}

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Keeps errno: a descriptor closed on the way out of a failed call must not lose its error.
    void reset() {
        if (fd_ >= 0) {
            const int error = errno;
            ::close(fd_);
            errno = error;
        }
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// One selection the user made: the folder that holds it, its name there, and, for a folder,
// the folder itself. Everything beneath is reached from these descriptors only.
struct Pin {
    std::string path;               // full path that names the entry
    Fd parent;
    std::string name;
    Fd self;                        // the selected folder itself; -1 for anything else
    // What never changes for a held folder, read once: who the two folders are, and the type of
    // the selected folder's file system (0 when the system would not say).
    FileId parentid;
    FileId selfid;
    std::uint32_t selftype = 0;
    std::uint64_t mount = 0;        // mount of the selected entry
    bool hasmount = false;
    dev_t device = 0;               // its device, where the kernel gives no mount id
    // Where a rename of the selection itself took it, in the same parent; empty while it has
    // its own name. Paths beneath stay those through the selected name, reached from `self`.
    std::string movedpath;
};

// Where one path is reached: a folder descriptor and a name in it, and the selection that
// governs it (none for paths outside every selection).
struct Place {
    Fd owned;
    int dirfd = AT_FDCWD;
    std::string name;
    const Pin* pin = nullptr;
};

// True when the entry lies on the selection's own mount.
bool samemount(const Pin& pin, const Entry& entry) {
    if (pin.hasmount && entry.hasmount()) return entry.sx.stx_mnt_id == pin.mount;
    return makedev(entry.sx.stx_dev_major, entry.sx.stx_dev_minor) == pin.device;
}

// The physical path of an open descriptor, or "" when the system cannot say.
std::string pathof(int fd) {
    std::string buffer(PATH_MAX, '\0');
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size() || buffer[0] != '/') return {};
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
}

// Splits a path into its parts, dropping empty and "." parts.
std::vector<std::string> partsof(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        std::string part = path.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(std::move(part));
        start = end + 1;
    }
    return parts;
}

std::string joinparts(bool absolute, const std::vector<std::string>& parts, std::size_t count) {
    std::string path = absolute ? "/" : "";
    for (std::size_t k = 0; k < count; ++k) {
        if (k > 0) path += '/';
        path += parts[k];
    }
    if (path.empty()) path = ".";
    return path;
}

// Opens the folder `relative` (parts joined by "/") beneath `start` without following any link
// and without leaving start's mount. Uses openat2 where the kernel has it, in pieces shorter
// than PATH_MAX so that depth sets no limit; else one part at a time.
int openbeneath(int start, const std::vector<std::string>& parts, std::size_t first, std::size_t last,
                const Pin& pin) {
    static bool noopenat2 = false;
    Fd current(::fcntl(start, F_DUPFD_CLOEXEC, 0));
    if (current.get() < 0) return -1;
    std::size_t k = first;
    while (k < last) {
        if (!noopenat2) {
            std::string piece;
            std::size_t end = k;
            while (end < last && piece.size() + parts[end].size() + 1 < PATH_MAX) {
                if (!piece.empty()) piece += '/';
                piece += parts[end++];
            }
            if (end == k) {  // one part too long for any file system
                errno = ENAMETOOLONG;
                return -1;
            }
            open_how how{};
            how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
            how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV | RESOLVE_NO_MAGICLINKS;
            const long fd = ::syscall(SYS_openat2, current.get(), piece.c_str(), &how, sizeof how);
            if (fd >= 0) {
                current = Fd(static_cast<int>(fd));
                k = end;
                continue;
            }
            if (errno != ENOSYS) return -1;
            noopenat2 = true;
        }
        const std::string& part = parts[k];
        if (part == "..") {
            errno = EACCES;
            return -1;
        }
        Fd next(::openat(current.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) {
            if (errno == ENOTDIR) {
                Entry entry;
                if (statentry(current.get(), part.c_str(), entry) == 0 && S_ISLNK(entry.mode())) errno = ELOOP;
            }
            return -1;
        }
        Entry entry;
        if (statentry(next.get(), "", entry, AT_EMPTY_PATH) != 0) return -1;
        if (!samemount(pin, entry)) {
            errno = EXDEV;
            return -1;
        }
        current = std::move(next);
        ++k;
    }
    return current.release();
}

struct Search {
    DIR* dir = nullptr;
    int fd = -1;  // the folder, for the look-up of its entries
};

class PosixFileSystem final : public FileSystem {
public:
    std::string_view separators() const override { return "/"; }
    std::string_view folderends() const override { return "/"; }

    Status select(const std::string& given, std::string& resolved) override {
        std::vector<std::string> parts = partsof(given);
        const bool absolute = !given.empty() && given.front() == '/';
        resolved = joinparts(absolute, parts, parts.size());
        if (given.empty()) return failure(ENOENT);

        // The path names a folder through ".", ".." or the root: find where it physically is.
        if (parts.empty() || parts.back() == "..") {
            const Fd folder(::open(resolved.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (folder.get() < 0) return lastfailure();
            const std::string physical = pathof(folder.get());
            if (physical.empty()) return failure(ENAMETOOLONG);
            resolved = physical;
            if (physical == "/") return failure(EINVAL);  // the root: never pinned
            parts = partsof(physical);
            return pin(true, parts, resolved);
        }
        return pin(absolute, parts, resolved);
    }

    void releaseselections() override { pins_.clear(); }

    std::int32_t getattributes(const std::string& path) override {
        Place place;
        Entry entry;
        if (!locate(path, place) || !lookup(place, entry)) return attr::invalid;
        return wordof(entry.mode());
    }

    std::int32_t setattributes(const std::string& path, std::int32_t word, const FileId& expect) override {
        Place place;
        if (Status s = locate(path, place); !s) return s.error;
        // Most entries already have the mode asked for: a look-up by name settles those.
        Entry seen;
        if (Status s = checkname(place, expect, seen); !s) return s.error;
        if (S_ISLNK(seen.mode()) || modefor(seen, word) == (seen.mode() & 07777)) return 0;
        // The entry itself, held without following it, so that the mode lands on what was checked.
        const Fd fd(::openat(place.dirfd, place.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (fd.get() < 0) return lastfailure().error;
        Entry entry;
        if (Status s = check(fd.get(), place, expect, entry); !s) return s.error;
        if (S_ISLNK(entry.mode())) return 0;  // a link has no permissions of its own
        const mode_t mode = modefor(entry, word);
        if (mode == (entry.mode() & 07777)) return 0;
        const std::string handle = "/proc/self/fd/" + std::to_string(fd.get());
        if (::chmod(handle.c_str(), mode) == 0) return 0;
        return lastfailure().error;
    }

    Handle findfirst(const std::string& folder, FindData& entry, Status& status) override {
        Place place;
        status = locate(folder, place);
        if (!status) return invalid_handle;
        Fd fd(::openat(place.dirfd, place.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.get() < 0) {
            status = lastfailure();
            if (status.error == ENOTDIR) {
                Entry self;
                if (lookup(place, self) && S_ISLNK(self.mode())) status = failure(ELOOP);
            }
            return invalid_handle;
        }
        Entry self;
        if (Status s = check(fd.get(), place, {}, self); !s) {
            status = s;
            return invalid_handle;
        }
        Fd listfd(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
        DIR* dir = listfd.get() < 0 ? nullptr : ::fdopendir(listfd.get());
        if (dir == nullptr) {
            status = lastfailure();
            return invalid_handle;
        }
        listfd.release();
        const Handle handle = next_++;
        searches_[handle] = Search{dir, fd.release()};
        if (!findnext(handle, entry)) {
            findclose(handle);
            status = failure(ENOENT);
            return invalid_handle;
        }
        return handle;
    }

    bool findnext(Handle search, FindData& entry) override {
        const auto it = searches_.find(search);
        if (it == searches_.end()) return false;
        for (;;) {
            errno = 0;
            const struct dirent* d = ::readdir(it->second.dir);
            if (d == nullptr) return false;
            Entry found;
            if (statentry(it->second.fd, d->d_name, found) != 0) continue;  // vanished meanwhile
            entry = FindData{};
            entry.name = d->d_name;
            describe(found, entry);
            return true;
        }
    }

    void findclose(Handle search) override {
        const auto it = searches_.find(search);
        if (it == searches_.end()) return;
        ::closedir(it->second.dir);
        ::close(it->second.fd);
        searches_.erase(it);
    }

    Status findentry(const std::string& path, FindData& data) override {
        Place place;
        if (Status s = locate(path, place); !s) return s;
        Entry entry;
        if (statentry(place.dirfd, place.name.c_str(), entry) != 0) return lastfailure();
        data = FindData{};
        data.name = namepart(*this, path);
        describe(entry, data);
        if (place.pin != nullptr) {
            if (place.dirfd == place.pin->self.get()) {
                data.parent = place.pin->selfid;
            } else if (place.dirfd == place.pin->parent.get()) {
                data.parent = place.pin->parentid;
            } else if (Entry parent; statentry(place.dirfd, "", parent, AT_EMPTY_PATH) == 0) {
                data.parent = parent.id();
            }
            if (!samemount(*place.pin, entry)) return failure(EXDEV);
        }
        if (data.kind == EntryKind::file) data.weakfs = weakfs(place, entry);
        return {};
    }

    Handle createalways(const std::string& path) override {
        return plainopen(path, O_RDWR | O_CREAT | O_TRUNC);
    }

    Handle openread(const std::string& path) override { return plainopen(path, O_RDONLY); }

    Handle openoverwrite(const std::string& path, const FileId& expect, Status& status) override {
        Entry opened;
        Fd fd = openregular(path, expect, status, opened);
        return fd.get() < 0 ? invalid_handle : fd.release();
    }

    std::uint64_t filesize(Handle file) override {
        struct stat st {};
        if (::fstat(static_cast<int>(file), &st) != 0) return 0;
        return static_cast<std::uint64_t>(st.st_size);
    }

    std::int64_t read(Handle file, void* data, std::uint32_t count) override {
        std::uint32_t done = 0;
        while (done < count) {
            const ssize_t n = ::read(static_cast<int>(file), static_cast<char*>(data) + done, count - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                return -1;
            }
            if (n == 0) break;
            done += static_cast<std::uint32_t>(n);
        }
        return done;
    }

    Status write(Handle file, const void* data, std::uint32_t count) override {
        std::uint32_t done = 0;
        while (done < count) {
            const ssize_t n = ::write(static_cast<int>(file), static_cast<const char*>(data) + done, count - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                return lastfailure();
            }
            if (n == 0) return failure(ENOSPC);
            done += static_cast<std::uint32_t>(n);
        }
        return {};
    }

    Status flush(Handle file) override {
        if (::fdatasync(static_cast<int>(file)) == 0) return {};
        return lastfailure();
    }

    void close(Handle file) override {
        if (file != invalid_handle) ::close(static_cast<int>(file));
    }

    Status cut(const std::string& path, const FileId& expect, std::uint64_t overwritten) override {
        Status status;
        Entry opened;
        const Fd fd = openregular(path, expect, status, opened);
        if (fd.get() < 0) return status;
        if (static_cast<std::uint64_t>(opened.sx.stx_size) > overwritten) return failure(fault::changed);
        if (::ftruncate(fd.get(), 0) != 0) return lastfailure();
        return {};
    }

    Status rename(const std::string& from, const std::string& to, const FileId& expect) override {
        Place place;
        if (Status s = locate(from, place); !s) return s;
        // Beneath a selection both names are in the one folder reached; elsewhere, full paths.
        std::string target = to;
        if (place.pin != nullptr) {
            if (folderpart(*this, to) != folderpart(*this, from)) return failure(EXDEV);
            target = namepart(*this, to);
            if (target.empty() || target == "." || target == "..") return failure(EINVAL);
        }
        if (Status s = checkname(place, expect); !s) return s;
        if (!renamenoreplace(place.dirfd, place.name, target)) return lastfailure();
        // Had another entry been swapped in meanwhile, it is put back and nothing counts.
        if (expect.known) {
            Entry moved;
            if (statentry(place.dirfd, target.c_str(), moved) != 0 || moved.id() != expect) {
                renamenoreplace(place.dirfd, target, place.name);
                return failure(fault::changed);
            }
        }
        // A selection renamed itself is still reached through the folder held since it was
        // selected, under its new name, never through the path as it now resolves.
        if (place.pin != nullptr && (from == place.pin->path || from == place.pin->movedpath)) {
            const std::string topath = folderpart(*this, from) + target;
            const bool back = topath == place.pin->path;
            for (const auto& selection : pins_) {
                if (selection.get() == place.pin) selection->movedpath = back ? "" : topath;
            }
        }
        return {};
    }

    Status removefile(const std::string& path, const FileId& expect) override {
        Place place;
        if (Status s = locate(path, place); !s) return s;
        if (Status s = checkname(place, expect); !s) return s;
        if (::unlinkat(place.dirfd, place.name.c_str(), 0) == 0) return {};
        return lastfailure();
    }

    Status removefolder(const std::string& path, const FileId& expect) override {
        Place place;
        if (Status s = locate(path, place); !s) return s;
        if (Status s = checkname(place, expect); !s) return s;
        if (::unlinkat(place.dirfd, place.name.c_str(), AT_REMOVEDIR) == 0) return {};
        return lastfailure();
    }

private:
    // Pins the entry `parts` names: its parent folder followed as named, the entry not.
    Status pin(bool absolute, const std::vector<std::string>& parts, std::string& resolved) {
        const std::string parentpath = joinparts(absolute, parts, parts.size() - 1);
        raisefilelimit();
        Fd parent(::open(parentpath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (parent.get() < 0) return lastfailure();
        const std::string physical = pathof(parent.get());
        if (!physical.empty()) resolved = (physical == "/" ? "" : physical) + "/" + parts.back();
        for (const auto& known : pins_) {
            if (known->path == resolved) return {};  // named twice: one pin serves both
        }
        Entry entry;
        if (statentry(parent.get(), parts.back().c_str(), entry) != 0) return lastfailure();

        auto selection = std::make_unique<Pin>();
        selection->path = resolved;
        selection->parent = std::move(parent);
        selection->name = parts.back();
        selection->hasmount = entry.hasmount();
        selection->mount = entry.sx.stx_mnt_id;
        selection->device = makedev(entry.sx.stx_dev_major, entry.sx.stx_dev_minor);
        if (S_ISDIR(entry.mode())) {
            selection->self = Fd(::openat(selection->parent.get(), selection->name.c_str(),
                                          O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            Entry self;
            if (selection->self.get() < 0 || statentry(selection->self.get(), "", self, AT_EMPTY_PATH) != 0) {
                return lastfailure();
            }
            if (self.id() != entry.id()) return failure(fault::changed);
            selection->selfid = self.id();
            struct statfs about {};
            if (::fstatfs(selection->self.get(), &about) == 0) selection->selftype = static_cast<std::uint32_t>(about.f_type);
        }
        if (Entry parentself; statentry(selection->parent.get(), "", parentself, AT_EMPTY_PATH) == 0) {
            selection->parentid = parentself.id();
        }
        pins_.push_back(std::move(selection));
        return {};
    }

    // The selection that governs a path: the longest one that is the path or a folder above it.
    const Pin* governing(const std::string& path) const {
        for (const auto& p : pins_) {
            if (!p->movedpath.empty() && path == p->movedpath) return p.get();
        }
        const Pin* best = nullptr;
        for (const auto& p : pins_) {
            const std::string& root = p->path;
            const bool under = path == root ||
                               (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                                path[root.size()] == '/');
            if (under && (best == nullptr || root.size() > best->path.size())) best = p.get();
        }
        return best;
    }

    // Finds where a path is reached from. Paths outside every selection go to the system whole.
    Status locate(const std::string& path, Place& place) const {
        if (path.empty()) return failure(ENOENT);
        const Pin* pin = governing(path);
        place.pin = pin;
        if (pin == nullptr) {
            place.dirfd = AT_FDCWD;
            place.name = path;
            return {};
        }
        if (path == pin->movedpath) {
            place.dirfd = pin->parent.get();
            place.name = namepart(*this, path);
            return {};
        }
        if (path.size() == pin->path.size()) {
            place.dirfd = pin->parent.get();
            place.name = pin->name;
            return {};
        }
        const std::vector<std::string> parts = partsof(path.substr(pin->path.size() + 1));
        if (parts.empty()) return failure(ENOENT);
        for (const std::string& part : parts) {
            if (part == "..") return failure(EACCES);
        }
        if (pin->self.get() < 0) return failure(ENOTDIR);
        place.name = parts.back();
        if (parts.size() == 1) {
            place.dirfd = pin->self.get();
            return {};
        }
        place.owned = Fd(openbeneath(pin->self.get(), parts, 0, parts.size() - 1, *pin));
        if (place.owned.get() < 0) return lastfailure();
        place.dirfd = place.owned.get();
        return {};
    }

    // Whether an overwrite of the regular file `entry` at place reaches its old blocks: the
    // file system's type, and on btrfs the file's no-copy-on-write flag. The file is opened
    // for reading only; one that cannot be opened counts as copied on write.
    static std::string weakfs(const Place& place, const Entry& entry) {
        struct statfs about {};
        // Beneath a selected folder, the folder a file is reached from and the file itself are
        // both on the selection's mount (checked on the way and by the caller), so the folder's
        // file system is the file's. Only on btrfs does the file itself matter (its no-copy-on-
        // write flag); elsewhere it is not opened.
        if (place.pin != nullptr && place.dirfd != place.pin->parent.get()) {
            std::uint32_t type = place.dirfd == place.pin->self.get() ? place.pin->selftype : 0;
            if (type == 0 && ::fstatfs(place.dirfd, &about) == 0) type = static_cast<std::uint32_t>(about.f_type);
            if (type != 0 && type != magic::btrfs) return weakfilesystem(type, 0);
        }
        const Fd fd(::openat(place.dirfd, place.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        Entry opened;
        const bool same = fd.get() >= 0 && statentry(fd.get(), "", opened, AT_EMPTY_PATH) == 0 &&
                          opened.id() == entry.id();
        if (!same || ::fstatfs(fd.get(), &about) != 0) {
            // The folder it was reached from: beneath a selection that is the file's own mount.
            int got = -1;
            if (place.dirfd != AT_FDCWD) {
                got = ::fstatfs(place.dirfd, &about);
            } else {
                const std::size_t slash = place.name.rfind('/');
                const std::string folder = slash == std::string::npos ? "." : place.name.substr(0, slash + 1);
                got = ::statfs(folder.c_str(), &about);
            }
            if (got != 0) return {};
        }
        const auto type = static_cast<std::uint32_t>(about.f_type);
        static_assert(FS_NOCOW_FL == nocowflag);
        int flags = 0;
        if (type != magic::btrfs || !same || ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0) flags = 0;
        return weakfilesystem(type, static_cast<std::uint32_t>(flags));
    }

    static bool lookup(const Place& place, Entry& entry) {
        if (statentry(place.dirfd, place.name.c_str(), entry) != 0) return false;
        return place.pin == nullptr || samemount(*place.pin, entry);
    }

    // The descriptor `fd` (opened from place) is on the selection's mount and is `expect`.
    static Status check(int fd, const Place& place, const FileId& expect, Entry& entry) {
        if (statentry(fd, "", entry, AT_EMPTY_PATH) != 0) return lastfailure();
        if (place.pin != nullptr && !samemount(*place.pin, entry)) return failure(EXDEV);
        if (expect.known && entry.id() != expect) return failure(fault::changed);
        return {};
    }

    // The entry now at the name is on the selection's mount and is `expect`.
    static Status checkname(const Place& place, const FileId& expect, Entry& entry) {
        if (statentry(place.dirfd, place.name.c_str(), entry) != 0) return lastfailure();
        if (place.pin != nullptr && !samemount(*place.pin, entry)) return failure(EXDEV);
        if (expect.known && entry.id() != expect) return failure(fault::changed);
        return {};
    }

    static Status checkname(const Place& place, const FileId& expect) {
        Entry entry;
        return checkname(place, expect, entry);
    }

    // The permission bits that the attribute word asks of the entry: the owner's write bit off
    // for a read-only word, else the owner's read and write bits on (and search, for a folder).
    static mode_t modefor(const Entry& entry, std::int32_t word) {
        mode_t mode = entry.mode() & 07777;
        if (word & attr::readonly) {
            mode &= static_cast<mode_t>(~S_IWUSR);
        } else {
            mode |= S_IRUSR | S_IWUSR;
            if (S_ISDIR(entry.mode())) mode |= S_IXUSR;
        }
        return mode;
    }

    // Opens an existing regular file for writing, never creating it, never through a link.
    // `entry` receives what the open descriptor is, as looked at once it was open.
    Fd openregular(const std::string& path, const FileId& expect, Status& status, Entry& entry) const {
        Place place;
        status = locate(path, place);
        if (!status) return Fd();
        if (statentry(place.dirfd, place.name.c_str(), entry) != 0) {
            status = lastfailure();
            return Fd();
        }
        if (!S_ISREG(entry.mode())) {  // a pipe is never opened: the open could wait for a reader
            status = failure(fault::notregular);
            return Fd();
        }
        Fd fd(::openat(place.dirfd, place.name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (fd.get() < 0) {
            status = failure(errno == ELOOP ? fault::notregular : errno);
            return Fd();
        }
        status = check(fd.get(), place, expect, entry);
        if (status && !S_ISREG(entry.mode())) status = failure(fault::notregular);
        if (!status) return Fd();
        // Blocking again: of the flags F_SETFL sets, O_NONBLOCK is the only one it was opened with.
        ::fcntl(fd.get(), F_SETFL, 0);
        return fd;
    }

    static bool renamenoreplace(int dirfd, const std::string& from, const std::string& to) {
        if (::renameat2(dirfd, from.c_str(), dirfd, to.c_str(), RENAME_NOREPLACE) == 0) return true;
        if (errno != EINVAL && errno != ENOSYS) return false;
        // A file system without the no-replace flag: look before renaming instead.
        Entry entry;
        if (statentry(dirfd, to.c_str(), entry) == 0) {
            errno = EEXIST;
            return false;
        }
        if (errno != ENOENT) return false;
        return ::renameat(dirfd, from.c_str(), dirfd, to.c_str()) == 0;
    }

    // define.dat and other paths outside every selection.
    static Handle plainopen(const std::string& path, int flags) {
        // Non-blocking, so that a pipe in the way cannot hang the open.
        const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
        if (fd < 0) return invalid_handle;
        // Only regular files are read or written: never a device, a pipe or a folder.
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return invalid_handle;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return fd;
    }

    // Every selection holds one or two descriptors for the whole job: make room for 999 of them.
    static void raisefilelimit() {
        static bool raised = false;
        if (raised) return;
        raised = true;
        struct rlimit limit {};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
        const rlim_t want = limit.rlim_max == RLIM_INFINITY ? 4096 : std::min<rlim_t>(limit.rlim_max, 4096);
        if (limit.rlim_cur < want) {
            limit.rlim_cur = want;
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
    }

    std::vector<std::unique_ptr<Pin>> pins_;
    std::unordered_map<Handle, Search> searches_;
    Handle next_ = 1;
};

}  // namespace

FileSystem& nativefilesystem() {
    static PosixFileSystem fs;
    return fs;
}

}  // namespace qv
