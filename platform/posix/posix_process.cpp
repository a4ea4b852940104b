// POSIX process services: the program's folder, where define.dat lives, the arguments and the
// single-instance lock.
#include "platform/platform.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace qv {

namespace {

std::string withslash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

// Creates a folder of the user's own (mode 0700) and checks that it is one: a real folder,
// not a link, owned by us and closed to others.
bool privatefolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) return false;
    return true;
}

bool makefolders(const std::string& path) {
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/') {
            const std::string part = path.substr(0, pos);
            if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
    }
    return true;
}

std::string homefolder() {
    const char* home = std::getenv("HOME");
    return home != nullptr && *home == '/' ? std::string(home) : std::string();
}

class FlockGuard final : public InstanceGuard {
public:
    explicit FlockGuard(int fd) : fd_(fd) {}
    ~FlockGuard() override { ::close(fd_); }

private:
    int fd_;
};

}  // namespace

std::string programfolder() {
    std::string buffer(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return "./";
    buffer.resize(static_cast<std::size_t>(n));
    return buffer.substr(0, buffer.rfind('/') + 1);
}

std::string settingsfolder() {
    // Portable use: beside the program when a define.dat is there or the folder is writable.
    const std::string own = programfolder();
    const std::string owndat = own + "define.dat";
    if (::access(owndat.c_str(), F_OK) == 0 || ::access(own.c_str(), W_OK) == 0) return own;

    std::string base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && *xdg == '/') {
        base = xdg;
    } else if (!homefolder().empty()) {
        base = homefolder() + "/.config";
    } else {
        return own;
    }
    const std::string folder = withslash(base) + "quorvane";
    makefolders(folder);
    return withslash(folder);
}

std::vector<std::string> commandarguments(int argc, char** argv) {
    std::vector<std::string> args;
    for (int k = 1; k < argc; ++k) args.emplace_back(argv[k]);
    return args;
}

std::unique_ptr<InstanceGuard> acquireinstance(const std::string& name) {
    std::string folder;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime == '/' && privatefolder(withslash(runtime) + "quorvane")) {
        folder = withslash(runtime) + "quorvane";
    } else {
        folder = "/tmp/quorvane-" + std::to_string(::geteuid());
        if (!privatefolder(folder)) {
            // No private place for the lock: run unguarded rather than not at all.
            return std::make_unique<InstanceGuard>();
        }
    }
    const std::string lockpath = folder + "/" + name + ".lock";
    const int fd = ::open(lockpath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return std::make_unique<InstanceGuard>();
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) return nullptr;
        return std::make_unique<InstanceGuard>();
    }
    return std::make_unique<FlockGuard>(fd);
}

}  // namespace qv


namespace qv {

std::string refusedroot(const std::string& path) {
    // Selection resolves every spelling of the root ("//", "/.", "/tmp/..", "." in "/") to "/".
    if (path == "/") return "/";
    if (path.empty() || path.front() != '/') return {};
    // The root reached another way (a bind mount of it, say); a link to it is an entry of its
    // own, which shredding never follows.
    struct stat root {};
    struct stat named {};
    if (::stat("/", &root) != 0 || ::lstat(path.c_str(), &named) != 0) return {};
    return root.st_dev == named.st_dev && root.st_ino == named.st_ino ? "/" : std::string();
}

}  // namespace qv
