// The floor that bench/run.sh measures the program against: the least work that still does a
// shred's steps for every file (one in-place pass from a 1,000,000-byte buffer, fdatasync, cut
// to zero, rename to a random name in the same folder, unlink), then the folders renamed and
// removed deepest first. No checks, retries, pauses or reports beyond an error message.
//
// Usage: shred_floor PATH...   (files and folders; exits 1 if anything failed)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t buffersize = 1000000;

std::uint64_t seed = 0x9E3779B97F4A7C15ULL;

std::uint64_t next() {  // xorshift64: cheap, and enough for bytes nobody reads
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
}

bool failed = false;

void report(const std::string& what, const fs::path& path) {
    std::fprintf(stderr, "shred_floor: %s %s: %s\n", what.c_str(), path.c_str(), std::strerror(errno));
    failed = true;
}

// Renames to a fresh 8-letter name beside it, never over an existing entry.
bool renamerandom(const fs::path& path, fs::path& renamed) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string name(8, 'a');
        for (char& c : name) c = static_cast<char>('a' + next() % 26);
        renamed = path.parent_path() / name;
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, renamed.c_str(), RENAME_NOREPLACE) == 0) return true;
        if (errno != EEXIST) break;
    }
    report("rename", path);
    return false;
}

void shredfile(const fs::path& path, const std::vector<unsigned char>& buffer) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return report("open", path);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return report("stat", path);
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    for (std::uint64_t done = 0; done < size;) {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(buffersize, size - done));
        const ssize_t wrote = ::pwrite(fd, buffer.data(), count, static_cast<off_t>(done));
        if (wrote <= 0) {
            ::close(fd);
            return report("write", path);
        }
        done += static_cast<std::uint64_t>(wrote);
    }
    if ((size > 0 && ::fdatasync(fd) != 0) || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return report("sync or cut", path);
    }
    ::close(fd);
    fs::path renamed;
    if (!renamerandom(path, renamed)) return;
    if (::unlink(renamed.c_str()) != 0) report("unlink", renamed);
}

void removefolder(const fs::path& path) {
    fs::path renamed;
    if (!renamerandom(path, renamed)) return;
    if (::rmdir(renamed.c_str()) != 0) report("rmdir", renamed);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<unsigned char> buffer(buffersize);
    for (std::size_t k = 0; k + 8 <= buffer.size(); k += 8) {
        const std::uint64_t word = next();
        std::memcpy(buffer.data() + k, &word, 8);
    }

    std::vector<fs::path> files;
    std::vector<fs::path> folders;
    for (int k = 1; k < argc; ++k) {
        const fs::path root(argv[k]);
        std::error_code error;
        if (!fs::is_directory(fs::symlink_status(root, error))) {
            files.push_back(root);
            continue;
        }
        folders.push_back(root);
        for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
            if (it->is_directory(error) && !it->is_symlink(error)) {
                folders.push_back(it->path());
            } else {
                files.push_back(it->path());
            }
        }
        if (error) {
            std::fprintf(stderr, "shred_floor: listing %s: %s\n", root.c_str(), error.message().c_str());
            failed = true;
        }
    }

    for (const fs::path& file : files) shredfile(file, buffer);
    // Deepest first, so that every folder is empty when its turn comes.
    std::stable_sort(folders.begin(), folders.end(), [](const fs::path& a, const fs::path& b) {
        return std::distance(a.begin(), a.end()) > std::distance(b.begin(), b.end());
    });
    for (const fs::path& folder : folders) removefolder(folder);
    return failed ? 1 : 0;
}
