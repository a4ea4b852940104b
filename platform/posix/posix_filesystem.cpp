// POSIX backend: maps the attribute words onto permission bits and never follows links.
#include "platform/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <unordered_map>

namespace qv {

namespace {

std::int32_t wordof(const struct stat& st) {
    if (S_ISLNK(st.st_mode)) return attr::archive | attr::reparse;
    std::int32_t word = S_ISDIR(st.st_mode) ? attr::directory : attr::archive;
    if ((st.st_mode & S_IWUSR) == 0) word |= attr::readonly;
    return word;
}

std::uint64_t sizeof_entry(const struct stat& st) {
    return S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
}

struct Search {
    DIR* dir = nullptr;
    int fd = -1;  // the folder, for lstat of its entries
};

class PosixFileSystem final : public FileSystem {
public:
    std::string_view separators() const override { return "/"; }
    std::string_view folderends() const override { return "/"; }

    std::int32_t getattributes(const std::string& path) override {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return attr::invalid;
        return wordof(st);
    }

    std::int32_t setattributes(const std::string& path, std::int32_t word) override {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return errno;
        if (S_ISLNK(st.st_mode)) return 0;  // a link has no permissions of its own
        mode_t mode = st.st_mode & 07777;
        if (word & attr::readonly) {
            mode &= static_cast<mode_t>(~S_IWUSR);
        } else {
            mode |= S_IWUSR;
            if (S_ISDIR(st.st_mode)) mode |= S_IRUSR | S_IXUSR;
        }
        if (mode == (st.st_mode & 07777)) return 0;
        return ::chmod(path.c_str(), mode) == 0 ? 0 : errno;
    }

    Handle findfirst(const std::string& folder, FindData& entry) override {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return invalid_handle;
        const int listfd = ::dup(fd);
        DIR* dir = listfd < 0 ? nullptr : ::fdopendir(listfd);
        if (dir == nullptr) {
            if (listfd >= 0) ::close(listfd);
            ::close(fd);
            return invalid_handle;
        }
        const Handle handle = next_++;
        searches_[handle] = Search{dir, fd};
        if (!findnext(handle, entry)) {
            findclose(handle);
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
            struct stat st {};
            entry.name = d->d_name;
            if (::fstatat(it->second.fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                continue;  // vanished between the listing and the look-up
            }
            entry.attributes = wordof(st);
            entry.size = sizeof_entry(st);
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

    bool findentry(const std::string& path, FindData& entry) override {
        struct stat st {};
        if (path.empty() || ::lstat(path.c_str(), &st) != 0) return false;
        entry.name = namepart(*this, path);
        entry.attributes = wordof(st);
        entry.size = sizeof_entry(st);
        return true;
    }

    Handle createalways(const std::string& path) override {
        return openfile(path, O_RDWR | O_CREAT | O_TRUNC);
    }

    Handle openoverwrite(const std::string& path) override {
        return openfile(path, O_RDWR | O_CREAT);
    }

    Handle openread(const std::string& path) override {
        return openfile(path, O_RDONLY);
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

    std::int64_t write(Handle file, const void* data, std::uint32_t count) override {
        std::uint32_t done = 0;
        while (done < count) {
            const ssize_t n = ::write(static_cast<int>(file), static_cast<const char*>(data) + done, count - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                return -1;
            }
            done += static_cast<std::uint32_t>(n);
        }
        return done;
    }

    bool flush(Handle file) override {
        return ::fdatasync(static_cast<int>(file)) == 0;
    }

    void close(Handle file) override {
        if (file != invalid_handle) ::close(static_cast<int>(file));
    }

    bool rename(const std::string& from, const std::string& to) override {
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
            return true;
        }
        if (errno != EINVAL && errno != ENOSYS) return false;
        // A file system without the no-replace flag: look before renaming instead.
        struct stat st {};
        if (::lstat(to.c_str(), &st) == 0 || errno != ENOENT) return false;
        return ::rename(from.c_str(), to.c_str()) == 0;
    }

    bool removefile(const std::string& path) override {
        return ::unlink(path.c_str()) == 0;
    }

    bool removefolder(const std::string& path) override {
        return ::rmdir(path.c_str()) == 0;
    }

private:
    static Handle openfile(const std::string& path, int flags) {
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

    std::unordered_map<Handle, Search> searches_;
    Handle next_ = 1;
};

}  // namespace

FileSystem& nativefilesystem() {
    static PosixFileSystem fs;
    return fs;
}

}  // namespace qv
