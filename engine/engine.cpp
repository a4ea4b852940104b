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

// "N個のファイル（btrfs、ZFS）"
std::string weakfiles(std::int32_t weakcount, const std::set<std::string>& filesystems) {
    std::string names;
    for (const std::string& name : filesystems) names += (names.empty() ? "" : "、") + name;
    return std::to_string(weakcount) + "個のファイル（" + names + "）";
}

}  // namespace

std::string weakwarningtext(std::int32_t weakcount, const std::set<std::string>& filesystems) {
    if (weakcount == 0) return {};
    return "ただし、" + weakfiles(weakcount, filesystems) + "は上書きしても\r\n元の内容がディスクに残ることがあります。";
}

std::string weakreporttext(std::int32_t weakcount, const std::set<std::string>& filesystems) {
    if (weakcount == 0) return {};
    return weakfiles(weakcount, filesystems) + "は、元の内容が\r\nディスクに残っている可能性があります。";
}

const char* const weakoutcome = "終了(内容残存の恐れ)";

namespace {

// The longest name a file system takes for one entry.
constexpr std::size_t namelimit = 255;

// Empties the overwrite buffer however a file's passes end. Its memory is kept for the next file
// of the phase (allocating and clearing a fresh megabyte for every small file costs more than
// writing it) and given back when the phase ends.
class BufferHold {
public:
    BufferHold(std::vector<std::uint8_t>& buffer, bool& drawing) : buffer_(buffer), drawing_(drawing) {}
    ~BufferHold() {
        buffer_.clear();
        drawing_ = false;
    }
    BufferHold(const BufferHold&) = delete;
    BufferHold& operator=(const BufferHold&) = delete;

private:
    std::vector<std::uint8_t>& buffer_;
    bool& drawing_;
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
    : filename(slots + 1), dirflag(slots + 1), fileid(slots + 1), filekind(slots + 1),
      fileerror(slots + 1), filesize(slots + 1), jobname(slots + 1), jobknown(slots + 1), jobsize(slots + 1),
      jobdir(slots + 1), jobid(slots + 1), jobkind(slots + 1), joberror(slots + 1), writefail(slots + 1),
      retryname(slots + 1), retryknown(slots + 1), retrysize(slots + 1), retrydir(slots + 1), retryid(slots + 1),
      retrykind(slots + 1), retrystep(slots + 1), retryerror(slots + 1), fs_(fs), pause_(pause) {}

void Engine::resetjob() {
    buffersize = chunk;
    entrycount = 0;
    maxdepth = 0;
    filecount = 0;
    foldercount = 0;
    failcount = 0;
    writeerror = false;
    stopped = false;
    weakcount = 0;
    weakfilesystems.clear();
    lookonly = false;
    selected_.clear();
    unselected_.clear();
    collected_.clear();
    fs_.releaseselections();
}

std::string Engine::select(const std::string& given) {
    std::string resolved;
    if (const Status status = fs_.select(given, resolved); !status) unselected_[resolved] = status.error;
    selected_.insert(resolved);
    return resolved;
}

void Engine::collectpath(const std::string& given) {
    // A top-level path is always reached through its selection; one not selected yet is now.
    const std::string path = walking_ || selected_.count(given) != 0 ? given : select(given);
    ++entrycount;
    if (entrycount > maxentries) return;  // counted, so that the refusal check sees the excess

    FindData entry;
    Status looked;
    if (const auto failed = unselected_.find(path); failed != unselected_.end()) {
        looked = Status{failed->second};  // never looked at again: it is not pinned
    } else {
        looked = fs_.findentry(path, entry);
    }
    // An entry reached once already, under this spelling or another, is not an entry again.
    if (entry.parent.known &&
        !collected_.emplace(entry.parent.volume, entry.parent.object, entry.name).second) {
        --entrycount;
        return;
    }

    // Collection only reads attribute words; they are reset once the job is sure to run.
    // An entry beyond a mount point is described, but only to be reported as left.
    const bool described = looked || entry.id.known;
    const std::int32_t word = described ? entry.attributes : attr::invalid;
    switch (word) {
        case 1: classification = "ReadOnly"; break;
        case 2: classification = "Hidden"; break;
        case 4: classification = "System"; break;
        case 8: classification = "Volume"; break;
        case 16: classification = "Dir"; break;
        case 32: classification = "Archive"; break;
        default:
            classification = "Unknown";
            if (described) markfolder(entry);
            break;
    }
    const int k = entrycount;
    filename[k] = path;
    fileid[k] = entry.id;
    filekind[k] = described ? entry.kind : EntryKind::file;
    fileerror[k] = looked.error;
    filesize[k] = looked && entry.kind == EntryKind::file ? static_cast<std::int64_t>(entry.size) : 0;
    if (classification == "Dir") {
        ++foldercount;
        dirflag[k] = true;
        if (looked) collectfolder(path, k);
    } else {
        dirflag[k] = false;
        ++filecount;
        if (looked && entry.kind == EntryKind::file && !entry.weakfs.empty()) {
            ++weakcount;
            weakfilesystems.insert(entry.weakfs);
        }
    }
}

void Engine::markfolder(const FindData& entry) {
    if (entry.kind == EntryKind::folder) classification = "Dir";
}

void Engine::collectfolder(const std::string& path, int k) {
    FindData entry;
    Status status;
    FileSystem::Handle search = fs_.findfirst(path, entry, status);
    if (search == FileSystem::invalid_handle && !lookonly) {
        // The user's own folder that may not be listed: open it to its owner and look again.
        clearmarks(path, fileid[k]);
        search = fs_.findfirst(path, entry, status);
    }
    if (search == FileSystem::invalid_handle) {
        fileerror[k] = status.error;  // left as it is, and reported
        return;
    }
    const std::string prefix = path + fs_.separator();
    const bool outer = walking_;
    walking_ = true;
    do {
        if (entry.name != "." && entry.name != "..") collectpath(prefix + entry.name);
    } while (fs_.findnext(search, entry));
    walking_ = outer;
    fs_.findclose(search);
}

void Engine::clearmarks(const std::string& path, const FileId& id) {
    // A write replaces the whole word: the archive word alone clears the system, hidden and
    // read-only marks, with no look-up of the marks it replaces.
    if (fs_.setattributes(path, attr::archive, id) == 0) fs_.setattributes(path, attr::directory, id);
}

void Engine::clearallmarks() {
    const int stored = std::min(entrycount, maxentries);
    for (int k = 1; k <= stored; ++k) {
        if (fileerror[k] == 0) clearmarks(filename[k], fileid[k]);
    }
}

std::int32_t Engine::depthof(int k) {
    const std::string_view seps = fs_.separators();
    const auto count = static_cast<std::int32_t>(std::count_if(
        filename[k].begin(), filename[k].end(),
        [&](char c) { return seps.find(c) != std::string_view::npos; }));
    maxdepth = std::max(maxdepth, count);
    return count;
}

void Engine::orderwork() {
    std::vector<std::int32_t> depth(entrycount + 1);
    for (int k = 1; k <= entrycount; ++k) depth[k] = depthof(k);

    // Top slots down, depth by depth; bare relative names (depth 0) take the top slots, so
    // they come after every deeper entry and every slot read by the job is written here.
    int i = entrycount;
    for (std::int32_t d = 0; d <= maxdepth; ++d) {
        for (int k = 1; k <= entrycount; ++k) {
            if (depth[k] != d) continue;
            jobname[i] = filename[k];
            jobknown[i] = filename[k];
            jobdir[i] = dirflag[k];
            jobid[i] = fileid[k];
            jobkind[i] = filekind[k];
            joberror[i] = fileerror[k];
            // The size seen at collection; the overwrite covers more if the file has grown since.
            jobsize[i] = filesize[k];
            --i;
        }
    }
}

void Engine::overwritefile(int i) {
    BufferHold hold(buffer, drawing_);
    filestart_ = pause_.now();
    for (std::int32_t pass = 1; pass <= passcount; ++pass) {
        buffer.clear();
        drawing_ = !zerowrite;
        if (drawing_) {
            // The pass takes a whole buffer's draws from the generator at once, as filling it
            // would, and makes them only as far as it writes (makebuffer).
            drawnext_ = randomreserve255(static_cast<std::size_t>(buffersize));
            if (fillahead) {
                nextfill_.take(drawnext_, buffer);
                // For this file's next pass, or else the next file's first.
                const std::size_t next = pass < passcount ? writtenof(jobsize[i]) : nextfilewrite(i);
                if (next >= fillaheadleast) nextfill_.prepare(randomstate(), next);
            }
        }
        overwritepass(i, pass);
        if (writeerror || stopped) break;
    }
}

std::size_t Engine::writtenof(std::int64_t size) const {
    return static_cast<std::size_t>(std::clamp<std::int64_t>(size, 0, buffersize));
}

std::size_t Engine::nextfilewrite(int i) const {
    for (int j = i + 1; j <= entrycount; ++j) {
        if (joberror[j] == 0 && jobkind[j] == EntryKind::file) return writtenof(jobsize[j]);
    }
    return 0;
}

void Engine::makebuffer(std::size_t count) {
    const std::size_t made = buffer.size();
    if (made >= count) return;
    buffer.resize(count);
    if (drawing_) randomfill255from(buffer.data() + made, count - made, drawnext_);
}

void Engine::overwritepass(int i, std::int32_t pass) {
    writeerror = false;
    Status status;
    const FileHold hold(fs_, fs_.openoverwrite(jobname[i], jobid[i], status));
    const FileSystem::Handle file = hold.get();
    // A file that is missing, replaced or not a plain file any more is not the one collected.
    if (file == FileSystem::invalid_handle) {
        recordfailure(i, Step::overwrite, status.error);
        return;
    }
    // The whole file as it is now, should it have grown since it was collected.
    const std::int64_t size = std::max(jobsize[i], static_cast<std::int64_t>(fs_.filesize(file)));
    jobsize[i] = size;  // what the cut may free: anything added later is refused there
    makebuffer(writtenof(size));
    for (std::int64_t done = 0; done < size && status;) {
        const auto count = static_cast<std::uint32_t>(std::min<std::int64_t>(chunk, size - done));
        status = fs_.write(file, buffer.data(), count);
        done += count;
        // Left as it is, not cut: a stopped job removes nothing it has not finished. After the
        // last chunk the next entry pumps, at once.
        if (status && done < size && !between(i, pass, done, size)) return;
    }
    if (!status) {
        recordfailure(i, Step::overwrite, status.error);
        return;
    }
    // A pass counts only once it has reached stable storage.
    if (size > 0) {
        if (const Status flushed = fs_.flush(file); !flushed) recordfailure(i, Step::flush, flushed.error);
    }
}

bool Engine::between(int i, std::int32_t pass, std::int64_t done, std::int64_t size) {
    if (frontend_ == nullptr) return true;
    const std::uint64_t now = pause_.now();
    if (now - lastpump_ < pumpinterval) return true;
    if (pass > 0 && now - filestart_ >= showpercentafter) {
        std::string text = entrytext(overwriting, i);
        if (passcount > 1) text += " " + std::to_string(pass) + "/" + std::to_string(passcount) + "回目";
        frontend_->showprogress(text + " (" + std::to_string(done * 100 / size) + "%)");
    }
    frontend_->pump();
    lastpump_ = pause_.now();
    if (!frontend_->stoprequested()) return true;
    stopped = true;
    return false;
}

std::string Engine::entrytext(const char* phase, int i) const {
    return phase + std::to_string(i) + "/" + std::to_string(entrycount);
}

void Engine::showentry(JobFrontEnd& frontend, const char* phase, int i) {
    // Text and pump cost more than a small file's work: once the first entry of a phase is shown,
    // they wait until pumpinterval has passed.
    const std::uint64_t now = pause_.now();
    if (i != 1 && now - lastpump_ < pumpinterval) return;
    frontend.showprogress(entrytext(phase, i));
    frontend.pump();
    lastpump_ = pause_.now();
}

bool Engine::wait(std::uint32_t milliseconds) {
    if (frontend_ == nullptr) {
        pause_.pause(milliseconds);
        return true;
    }
    // Its last slice ends with a pump.
    const bool going = pause_.pause(milliseconds, [this] {
        frontend_->pump();
        return !frontend_->stoprequested();
    });
    lastpump_ = pause_.now();
    return going;
}

void Engine::recordfailure(int i, Step step, std::int32_t error) {
    writeerror = true;
    writefail[i] = true;
    appendretry(i, jobname[i], jobsize[i], step, error);
}

void Engine::appendretry(int i, const std::string& path, std::int64_t size, Step step, std::int32_t error) {
    ++failcount;
    retryname[failcount] = path;
    retryknown[failcount] = jobknown[i].empty() ? jobname[i] : jobknown[i];
    retrysize[failcount] = size;
    retrydir[failcount] = jobdir[i];
    retryid[failcount] = jobid[i];
    retrykind[failcount] = jobkind[i];
    retrystep[failcount] = step;
    retryerror[failcount] = error;
}

void Engine::cutandconfirm(int i) {
    std::int64_t found = 0;
    Status status;
    for (int attempt = 1;; ++attempt) {
        status = fs_.cut(jobname[i], jobid[i], static_cast<std::uint64_t>(jobsize[i]));
        FindData entry;
        Status seen = fs_.findentry(jobname[i], entry);
        if (!seen) {
            wait(pausebeforelookagain);
            seen = fs_.findentry(jobname[i], entry);
        }
        found = seen ? static_cast<std::int64_t>(entry.size) : 0;
        if (status && !seen) status = seen;
        // Something wrote to it again after the cut.
        if (status && found != 0) status = Status{fault::changed};
        if (status || attempt == 2) break;
        wait(pausebeforecutagain);
    }
    if (status) {
        renameandremove(i);
    } else {
        // Not cut, or not found at all: either way its end cannot be confirmed.
        appendretry(i, jobname[i], found, Step::cut, status.error);
    }
}

void Engine::renameandremove(int i) {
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
    Status renamed = fs_.rename(jobname[i], folder + name, jobid[i]);
    for (int attempt = 2; attempt <= 3 && !renamed; ++attempt) {
        clearmarks(jobname[i], jobid[i]);
        name += static_cast<char>('a' + randomdraw(25));
        if (attempt == 3) wait(pausebeforelastrename);
        renamed = fs_.rename(jobname[i], folder + name, jobid[i]);
    }
    if (!renamed) {
        appendretry(i, jobname[i], jobsize[i], Step::rename, renamed.error);
        return;
    }
    const std::string moved = folder + name;
    if (!jobdir[i]) {
        if (const Status removed = fs_.removefile(moved, jobid[i]); !removed) {
            appendretry(i, moved, jobsize[i], Step::remove, removed.error);
        }
        return;
    }
    const Status removed = fs_.removefolder(moved, jobid[i]);
    if (removed) return;
    // A folder that still holds entries goes back to its own name: the entries inside it stand
    // on the retry list under paths through that name, and the retry must still find them.
    if (fs_.rename(moved, jobname[i], jobid[i])) {
        appendretry(i, jobname[i], jobsize[i], Step::remove, removed.error);
    } else {
        appendretry(i, moved, jobsize[i], Step::remove, removed.error);
    }
}

void Engine::releaseselections() { fs_.releaseselections(); }

bool Engine::shredjob(JobFrontEnd& frontend) {
    // The selections are held for this job alone: a mount beneath one must not stay busy.
    struct Release {
        Engine& engine;
        ~Release() { engine.releaseselections(); }
    } release{*this};
    if (entrycount > maxentries) {
        frontend.refuse(toomanyfiles);
        return false;
    }
    clearallmarks();
    orderwork();
    // From here the front-end is pumped, in pauses too; its controls must already say that a
    // job runs, so that nothing but a stop can be asked of it meanwhile.
    frontend.beginjob();
    struct Attach {
        Engine& engine;
        ~Attach() { engine.frontend_ = nullptr; }
    } attach{*this};
    frontend_ = &frontend;
    lastpump_ = pause_.now();
    stopped = false;
    {
        struct End {
            JobFrontEnd& frontend;
            ~End() { frontend.endjob(); }
        } end{frontend};
        wait(pausebeforejob);  // a stop meanwhile is seen at the first entry
        runphases(frontend);
    }
    if (failcount != 0) retrycycle(frontend);
    frontend.beforefinish();
    frontend.finishjob();
    return true;
}

void Engine::runphases(JobFrontEnd& frontend) {
    writeerror = false;
    for (int i = 1; i <= entrycount && !stopped; ++i) {
        writefail[i] = false;
        showentry(frontend, overwriting, i);
        if (frontend.stoprequested()) {
            stopped = true;
            break;
        }
        if (joberror[i] != 0) {  // never collected whole: left as it is, and reported
            writefail[i] = true;
            appendretry(i, jobname[i], jobsize[i], Step::collection, joberror[i]);
            continue;
        }
        // Folders, links and special entries hold no content of their own.
        if (jobkind[i] != EntryKind::file) continue;
        overwritefile(i);
    }
    nextfill_.release();  // names are drawn from here on: a fill made ahead would not count
    std::vector<std::uint8_t>().swap(buffer);
    // A stop ends the job here: nothing more is removed, and nothing is tried again.
    if (stopped) {
        failcount = 0;
        return;
    }
    wait(pausebetweenphases);  // a stop meanwhile is seen at the first entry
    writeerror = false;
    for (int i = 1; i <= entrycount; ++i) {
        showentry(frontend, removing, i);
        if (frontend.stoprequested()) {
            failcount = 0;
            break;
        }
        if (writefail[i]) continue;  // on the retry list already
        if (jobkind[i] == EntryKind::file) {
            cutandconfirm(i);
        } else {
            renameandremove(i);
        }
    }
}

void Engine::retrycycle(JobFrontEnd& frontend) {
    entrycount = failcount;
    failcount = 0;
    frontend.retrywait();
    // A stop during the pause, or during the cycle, ends the job as a stop in its phases does.
    const bool going = wait(pausebeforeretry);
    frontend.retrypaused();

    // The single pass writes zeros: no draws, so the names continue the same sequence.
    BufferHold hold(buffer, drawing_);
    buffer.clear();
    drawing_ = false;
    for (int i = 1; going && i <= entrycount; ++i) {
        if (!between(i, 0, 0, 1)) {
            failcount = 0;
            break;
        }
        jobname[i] = retryname[i];
        jobknown[i] = retryknown[i];
        jobsize[i] = retrysize[i];
        jobdir[i] = retrydir[i];
        jobid[i] = retryid[i];
        jobkind[i] = retrykind[i];
        joberror[i] = retrystep[i] == Step::collection ? retryerror[i] : 0;
        writefail[i] = false;
        if (joberror[i] != 0) {  // nothing to try again: it was never reached
            appendretry(i, jobname[i], jobsize[i], Step::collection, joberror[i]);
            continue;
        }
        if (jobkind[i] != EntryKind::file) {
            renameandremove(i);
            continue;
        }
        overwritepass(i);
        if (stopped) {
            failcount = 0;
            break;
        }
        if (writefail[i]) continue;
        if (const Status cut = fs_.cut(jobname[i], jobid[i], static_cast<std::uint64_t>(jobsize[i])); !cut) {
            appendretry(i, jobname[i], jobsize[i], Step::cut, cut.error);
            continue;
        }
        renameandremove(i);
    }
    std::vector<std::uint8_t>().swap(buffer);
    frontend.retrydone();
}

std::vector<Leftover> Engine::leftovers() const {
    std::vector<Leftover> records;
    for (int k = 1; k <= failcount && k <= slots; ++k) {
        Leftover& record = records.emplace_back();
        record.known = retryknown[k];
        if (retryname[k] != retryknown[k]) record.now = retryname[k];
        record.step = retrystep[k];
        record.folder = retrydir[k];
        record.error = retryerror[k];
    }
    return records;
}

}  // namespace qv
