/*
 * Gives the test suites file access that does not go through the code under test, taking and
 * returning UTF-8 strings that are turned into std::filesystem paths through u8string so that
 * non-ASCII names survive on every platform. TempDir makes a uniquely named folder under the
 * system temporary folder and deletes it, with its contents, when destroyed. SortedFileSystem
 * wraps a real FileSystem: at findfirst it reads the folder's whole listing, sorts it and keeps it
 * in its own map under its own handle. Its findnext and findclose then work only on handles it
 * issued.
 */
#include "tests/support/support.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <stdexcept>

namespace qv::test {

namespace fs = std::filesystem;

// Building from a u8string makes the bytes count as UTF-8 rather than as the narrow native
// encoding, which on Windows is the ANSI code page and would garble non-ASCII names.
fs::path fspath(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8(const fs::path& path) {
    const std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

TempDir::TempDir() {
    // Shared by all TempDir objects, so two made at the same clock tick still get different names;
    // being atomic keeps the count right across threads.
    static std::atomic<unsigned> serial{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    // create_directory returns false when the name already exists, so a clash moves on to the next
    // serial number; after 100 clashes in a row the constructor throws.
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = fs::temp_directory_path() /
            ("qvtest-" + std::to_string(stamp) + "-" + std::to_string(serial++));
        if (fs::create_directory(candidate)) {
            path_ = utf8(candidate);
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    // Give back write permission first, so that read-only leftovers can go too.
    for (auto it = fs::recursive_directory_iterator(fspath(path_), ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Links are skipped because fs::permissions follows them and would change whatever they
        // point to outside the folder.
        if (!it->is_symlink()) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
    }
    // Errors land in ec and are dropped, so the destructor never throws; a folder that cannot be
    // removed stays behind.
    fs::remove_all(fspath(path_), ec);
}

// For example, with path_ "/tmp/qvtest-5-0" on Linux, "a/b.txt" gives "/tmp/qvtest-5-0/a/b.txt";
// on Windows the slashes in relative become backslashes first.
std::string TempDir::operator/(const std::string& relative) const {
    std::string rel = relative;
    const char sep = static_cast<char>(fs::path::preferred_separator);
    std::replace(rel.begin(), rel.end(), '/', sep);
    return path_ + sep + rel;
}

// Any existing file is truncated; checking the stream after the write catches a failed open as
// well as a failed write.
void writefile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(fspath(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

void writefile(const std::string& path, const std::string& text) {
    writefile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

void writefile(const std::string& path, std::uint64_t size, std::uint8_t fill) {
    std::ofstream out(fspath(path), std::ios::binary | std::ios::trunc);
    // Writes in 1 MiB blocks, so a large size needs no buffer of its own size: 2.5 MiB goes out as
    // 1 MiB, 1 MiB, then 0.5 MiB. A size of zero leaves an empty file.
    const std::vector<char> block(1 << 20, static_cast<char>(fill));
    for (std::uint64_t left = size; left > 0;) {
        const auto n = static_cast<std::streamsize>(std::min<std::uint64_t>(left, block.size()));
        out.write(block.data(), n);
        left -= static_cast<std::uint64_t>(n);
    }
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<std::uint8_t> readfile(const std::string& path) {
    std::ifstream in(fspath(path), std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    // istreambuf_iterator reads raw bytes without skipping whitespace, so the vector holds the
    // file exactly.
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void makefolder(const std::string& path) { fs::create_directories(fspath(path)); }

bool exists(const std::string& path) {
    std::error_code ec;
    // symlink_status examines a link itself, so a dangling link still counts as existing; any
    // error, such as a denied permission, counts as absent.
    return fs::symlink_status(fspath(path), ec).type() != fs::file_type::not_found && !ec;
}

std::vector<std::string> listfolder(const std::string& path) {
    std::vector<std::string> names;
    // directory_iterator never yields "." or "..", and it throws if the folder cannot be opened.
    for (const auto& entry : fs::directory_iterator(fspath(path))) {
        names.push_back(utf8(entry.path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace qv::test

namespace qv::test {

// The whole real listing is drained up front and the real search closed at once, so from then on
// only this object's map holds the search.
FileSystem::Handle SortedFileSystem::findfirst(const std::string& folder, FindData& entry, Status& status) {
    Listing listing;
    FindData found;
    const Handle search = real_.findfirst(folder, found, status);
    // When the real search fails, status holds the reason and no handle is made.
    if (search == invalid_handle) return invalid_handle;
    do listing.entries.push_back(found);
    while (real_.findnext(search, found));
    real_.findclose(search);
    // Ranks "." first, ".." second and all other names after them in byte order, so ".", "B",
    // "..", "a" becomes ".", "..", "B", "a".
    std::sort(listing.entries.begin(), listing.entries.end(), [](const FindData& a, const FindData& b) {
        const auto rank = [](const std::string& n) { return n == "." ? 0 : n == ".." ? 1 : 2; };
        return rank(a.name) != rank(b.name) ? rank(a.name) < rank(b.name) : a.name < b.name;
    });
    // Handles come from this object's own counter starting at 1 and have no tie to the real
    // handles.
    const Handle handle = serial_++;
    lists_[handle] = std::move(listing);
    // Fills entry with the first sorted item; there is at least one, because the do loop stored
    // the first entry found.
    findnext(handle, entry);
    return handle;
}

bool SortedFileSystem::findnext(Handle search, FindData& entry) {
    // at() throws for a handle that was never issued or is already closed.
    Listing& listing = lists_.at(search);
    if (listing.next >= listing.entries.size()) return false;
    entry = listing.entries[listing.next++];
    return true;
}

}  // namespace qv::test
