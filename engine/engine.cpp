#include "engine/engine.h"

#include "engine/random.h"

#include <algorithm>

namespace qv {

const char* const toomanyfiles =
    "ファイル数が多すぎます。最大999個までに分割して処理を行ってください。";

std::string reporttext(std::int32_t failcount) {
    return "\r" + std::to_string(failcount) + "個のファイルまたはフォルダを削除できませんでした。";
}

namespace {

// The longest name a file system takes for one entry.
constexpr std::size_t namelimit = 255;

// Arithmetic on the whole signed word, wrapping as the 32-bit machine word does.
std::int32_t minus(std::int32_t word, std::uint32_t amount) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(word) - amount);
}

// Releases the overwrite buffer however the passes end.
class BufferHold {
public:
    explicit BufferHold(std::vector<std::uint8_t>& buffer) : buffer_(buffer) {}
    ~BufferHold() { std::vector<std::uint8_t>().swap(buffer_); }
    BufferHold(const BufferHold&) = delete;
    BufferHold& operator=(const BufferHold&) = delete;

private:
    std::vector<std::uint8_t>& buffer_;
};

// Closes a file however the writes end: a handle left open without sharing would lock the
// file against every later attempt.
class FileHold {
public:
    FileHold(FileSystem& fs, FileSystem::Handle file) : fs_(fs), file_(file) {}
    ~FileHold() { fs_.close(file_); }
    FileHold(const FileHold&) = delete;
    FileHold& operator=(const FileHold&) = delete;
    FileSystem::Handle get() const { return file_; }

private:
    FileSystem& fs_;
    FileSystem::Handle file_;
};

}  // namespace

Engine::Engine(FileSystem& fs, Pause& pause)
    : filename(slots + 1), dirflag(slots + 1), jobname(slots + 1), jobsize(slots + 1),
      jobdir(slots + 1), writefail(slots + 1), retryname(slots + 1), retrysize(slots + 1),
      retrydir(slots + 1), fs_(fs), pause_(pause) {}

void Engine::allreset() {
    buffersize = chunk;
    entrycount = 0;
    maxdepth = 0;
    filecount = 0;
    foldercount = 0;
    failcount = 0;
    writeerror = 0;
}

void Engine::fileprint(const std::string& path) {
    ++entrycount;
    if (entrycount > maxentries) return;  // counted, so that the refusal check sees the excess

    // Collection only reads attribute words; they are reset once the job is sure to run.
    const std::int32_t word = fs_.getattributes(path);
    switch (word) {
        case 1: attrname = "ReadOnly"; break;
        case 2: attrname = "Hidden"; break;
        case 4: attrname = "System"; break;
        case 8: attrname = "Volume"; break;
        case 16: attrname = "Dir"; break;
        case 32: attrname = "Archive"; break;
        default:
            attrname = "Unknown";
            // A link or junction is an entry of its own: never searched into.
            if (word == attr::invalid || (word & attr::reparse) == 0) dircheck(path);
            break;
    }

    filename[entrycount] = path;
    if (attrname == "Dir") {
        ++foldercount;
        dirflag[entrycount] = 1;
        dirfile(path);
    } else {
        dirflag[entrycount] = 0;
        ++filecount;
    }
}

void Engine::dircheck(const std::string& path) {
    FindData entry;
    const FileSystem::Handle search = fs_.findfirst(path, entry);
    if (search != FileSystem::invalid_handle) {
        attrname = "Dir";
        fs_.findclose(search);
    }
}

void Engine::dirfile(const std::string& path) {
    FindData entry;
    const FileSystem::Handle search = fs_.findfirst(path, entry);
    if (search == FileSystem::invalid_handle) return;
    const std::string prefix = path + fs_.separator();
    do {
        if (entry.name != "." && entry.name != "..") fileprint(prefix + entry.name);
    } while (fs_.findnext(search, entry));
    fs_.findclose(search);
}

void Engine::changeattr(const std::string& path) {
    fs_.setattributes(path, minus(fs_.getattributes(path), 4));
    fs_.setattributes(path, minus(fs_.getattributes(path), 2));
    fs_.setattributes(path, minus(fs_.getattributes(path), 1));
    if (fs_.setattributes(path, attr::archive) == 0) fs_.setattributes(path, attr::directory);
}

void Engine::resetattributes() {
    const int stored = std::min(entrycount, maxentries);
    for (int k = 1; k <= stored; ++k) changeattr(filename[k]);
}

std::int32_t Engine::yencount(int k) {
    const std::string_view seps = fs_.separators();
    const auto count = static_cast<std::int32_t>(std::count_if(
        filename[k].begin(), filename[k].end(),
        [&](char c) { return seps.find(c) != std::string_view::npos; }));
    maxdepth = std::max(maxdepth, count);
    return count;
}

void Engine::fileset() {
    std::vector<std::int32_t> depth(entrycount + 1);
    for (int k = 1; k <= entrycount; ++k) depth[k] = yencount(k);

    // Top slots down, depth by depth; bare relative names (depth 0) take the top slots, so
    // they come after every deeper entry and every slot read by the job is written here.
    int i = entrycount;
    for (std::int32_t d = 0; d <= maxdepth; ++d) {
        for (int k = 1; k <= entrycount; ++k) {
            if (depth[k] != d) continue;
            jobname[i] = filename[k];
            jobdir[i] = dirflag[k];
            FindData entry;
            // An entry that can no longer be found has nothing left to overwrite.
            jobsize[i] = fs_.findentry(jobname[i], entry) && (entry.attributes & attr::reparse) == 0
                ? static_cast<std::int64_t>(entry.size) : 0;
            --i;
        }
    }
}

void Engine::fileoverwrite(int i) {
    BufferHold hold(buffer);
    buffer.assign(static_cast<std::size_t>(buffersize), 0);
    for (std::int32_t pass = 1; pass <= passcount; ++pass) {
        if (zerowrite == 0) randomfill255(buffer.data(), buffer.size());
        randomwrite(i);
        if (writeerror == 1) break;
    }
}

bool Engine::writeall(FileSystem::Handle file, std::uint32_t count) {
    return fs_.write(file, buffer.data(), count) == static_cast<std::int64_t>(count);
}

void Engine::randomwrite(int i) {
    const FileHold hold(fs_, fs_.openoverwrite(jobname[i]));
    const FileSystem::Handle file = hold.get();
    const std::int64_t size = jobsize[i];
    writeerror = 0;
    bool ok = true;
    if (size >= chunk) {
        if (chunkpump) chunkpump();
        const std::int64_t count = size / chunk;
        for (std::int64_t c = 0; c < count && ok; ++c) ok = writeall(file, chunk);
        const auto rest = static_cast<std::uint32_t>(size - count * chunk);
        if (ok && rest > 0) ok = writeall(file, rest);
    } else if (size > 0) {
        ok = writeall(file, static_cast<std::uint32_t>(size));
    }
    // A pass counts only once it has reached stable storage.
    if (ok && size > 0) ok = fs_.flush(file);
    if (!ok) recordwritefailure(i);
}

void Engine::recordwritefailure(int i) {
    writeerror = 1;
    writefail[i] = 1;
    appendretry(jobname[i], jobsize[i], jobdir[i]);
}

void Engine::appendretry(const std::string& path, std::int64_t size, std::int32_t dir) {
    ++failcount;
    retryname[failcount] = path;
    retrysize[failcount] = size;
    retrydir[failcount] = dir;
}

void Engine::filetruncate(int i) {
    std::int64_t found = 0;
    bool cut = false;
    for (int attempt = 1;; ++attempt) {
        fs_.close(fs_.createalways(jobname[i]));
        FindData entry;
        bool seen = fs_.findentry(jobname[i], entry);
        if (!seen) {
            pause_.pause(2000);
            seen = fs_.findentry(jobname[i], entry);
        }
        found = seen ? static_cast<std::int64_t>(entry.size) : 0;
        cut = seen && found == 0;
        if (cut || attempt == 2) break;
        pause_.pause(2000);
    }
    if (cut) {
        filerename(i);
    } else {
        // Not cut, or not found at all: either way its end cannot be confirmed.
        appendretry(jobname[i], found, jobdir[i]);
    }
}

void Engine::filerename(int i) {
    static constexpr char prefixes[4] = {']', '}', ')', ','};
    const std::string folder = folderpart(fs_, jobname[i]);
    const std::size_t length = namepart(fs_, jobname[i]).size();

    std::string name(1, prefixes[randomdraw(4)]);
    name += std::to_string(i);
    // Room is kept for the two letters that failed attempts may add.
    const std::size_t room = namelimit - 2 - name.size();
    const std::size_t letters = length >= 3 ? std::min(length - 2, room) : 0;
    for (std::size_t k = 0; k < letters; ++k) name += static_cast<char>('a' + randomdraw(25));

    // Three attempts; after each failure the attributes are reset and the name grows by a letter,
    // and the last attempt waits a second first.
    bool renamed = fs_.rename(jobname[i], folder + name);
    for (int attempt = 2; attempt <= 3 && !renamed; ++attempt) {
        changeattr(jobname[i]);
        name += static_cast<char>('a' + randomdraw(25));
        if (attempt == 3) pause_.pause(1000);
        renamed = fs_.rename(jobname[i], folder + name);
    }
    if (!renamed) {
        appendretry(jobname[i], jobsize[i], jobdir[i]);
        return;
    }
    const std::string moved = folder + name;
    if (jobdir[i] == 0) {
        if (!fs_.removefile(moved)) appendretry(moved, jobsize[i], jobdir[i]);
        return;
    }
    if (fs_.removefolder(moved)) return;
    // A folder that still holds entries goes back to its own name: the entries inside it stand
    // on the retry list under paths through that name, and the retry must still find them.
    if (fs_.rename(moved, jobname[i])) {
        appendretry(jobname[i], jobsize[i], jobdir[i]);
    } else {
        appendretry(moved, jobsize[i], jobdir[i]);
    }
}

bool Engine::shredjob(JobFrontEnd& frontend) {
    if (entrycount > maxentries) {
        frontend.refuse(toomanyfiles);
        return false;
    }
    resetattributes();
    fileset();
    pause_.pause(500);
    frontend.jobmethod();
    if (failcount != 0) retrycycle(frontend);
    frontend.beforefinish();
    frontend.finishjob();
    return true;
}

void Engine::runphases(JobFrontEnd& frontend) {
    writeerror = 0;
    const std::string total = "/" + std::to_string(entrycount);
    for (int i = 1; i <= entrycount; ++i) {
        writefail[i] = 0;
        frontend.showprogress("上書き中 " + std::to_string(i) + total);
        frontend.pump();
        if (frontend.stoprequested()) {
            failcount = 0;
            break;
        }
        if (jobdir[i] != 0) continue;
        fileoverwrite(i);
    }
    pause_.pause(500);
    writeerror = 0;
    for (int i = 1; i <= entrycount; ++i) {
        frontend.showprogress("削除中 " + std::to_string(i) + total);
        frontend.pump();
        if (frontend.stoprequested()) {
            failcount = 0;
            break;
        }
        if (jobdir[i] != 0) {
            filerename(i);
        } else if (writefail[i] == 0) {
            filetruncate(i);
        }
    }
}

void Engine::retrycycle(JobFrontEnd& frontend) {
    entrycount = failcount;
    failcount = 0;
    frontend.retrywait();
    pause_.pause(5000);
    frontend.retrypaused();

    // The single pass writes zeros: no draws, so the names continue the same sequence.
    BufferHold hold(buffer);
    buffer.assign(static_cast<std::size_t>(buffersize), 0);
    for (int i = 1; i <= entrycount; ++i) {
        jobname[i] = retryname[i];
        jobsize[i] = retrysize[i];
        jobdir[i] = retrydir[i];
        writefail[i] = 0;
        if (jobdir[i] == 0) randomwrite(i);
        if (writefail[i] != 0) continue;
        // Folders get no create-always open: where one has vanished it would leave a stray file.
        if (jobdir[i] == 0) fs_.close(fs_.createalways(jobname[i]));
        filerename(i);
    }
    frontend.retrydone();
}

}  // namespace qv
