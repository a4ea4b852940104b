// One shredding engine instance: the job table and every operation on it. Each front-end form
// owns one; the two differ only through the hooks they give it.
#pragma once

#include "engine/fillahead.h"
#include "platform/platform.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace qv {

// What a front-end gives the shred job: where progress goes, the stop flag, the pump, and the
// points at which the two front-ends do different things.
class JobFrontEnd {
public:
    virtual ~JobFrontEnd() = default;
    // Replaces the progress text whole.
    virtual void showprogress(const std::string& text) = 0;
    // The user asked the job to stop.
    virtual bool stoprequested() = 0;
    // Dispatches every pending window message and returns. The job calls it, with the progress
    // text before it, at least every Engine::pumpinterval of work (a chunk's write permitting),
    // between entries and inside files, and through every pause.
    virtual void pump() = 0;
    // Shows a plain message box (the refusal of too many entries).
    virtual void refuse(const std::string& message) = 0;
    // Before the job's first pause: the front-end shows that a job runs and clears its stop flag.
    virtual void beginjob() = 0;
    // Right after them, however they end (an error included): what beginjob set up goes.
    virtual void endjob() noexcept {}
    // The wait text of the retry cycle, shown and pumped before its pause.
    virtual void retrywait() = 0;
    // Right after the retry cycle's pause.
    virtual void retrypaused() {}
    // At the end of the retry cycle.
    virtual void retrydone() {}
    // Between the retry cycle (run or not) and finishjob.
    virtual void beforefinish() {}
    // Shows the outcome.
    virtual void finishjob() = 0;
};

// The step at which an entry was last refused. `remove` deletes a file or removes a folder.
enum class Step : std::uint8_t { collection, overwrite, flush, cut, rename, remove };

// Why one entry was left: what the report tells the user.
struct Leftover {
    std::string known;  // the path the user knows it by: as it was collected
    std::string now;    // where it stands now, when that is another name (its random one); else ""
    Step step = Step::collection;
    bool folder = false;     // a remove step removed a folder rather than deleting a file
    std::int32_t error = 0;  // the system's error for that step (Status::error)
};

class Engine {
public:
    static constexpr int slots = 1000;          // column slots 1..1000; at most 999 used
    static constexpr int maxentries = 999;
    static constexpr std::int32_t chunk = 1000000;
    // The job's fixed pauses, in milliseconds: before the first phase, between the two, before
    // the retry cycle; a cut file not found at once is looked up again, a file whose cut did not
    // hold is cut again, and the third rename of an entry waits.
    static constexpr std::uint32_t pausebeforejob = 500;
    static constexpr std::uint32_t pausebetweenphases = 500;
    static constexpr std::uint32_t pausebeforeretry = 5000;
    static constexpr std::uint32_t pausebeforelookagain = 2000;
    static constexpr std::uint32_t pausebeforecutagain = 2000;
    static constexpr std::uint32_t pausebeforelastrename = 1000;
    // Work between two pumps, in milliseconds, at most (a chunk's write permitting); well under
    // the few seconds after which a system marks a window as not answering.
    static constexpr std::uint32_t pumpinterval = 50;
    // A file whose passes have run this long shows how far its current pass has come.
    static constexpr std::uint32_t showpercentafter = 500;
    // The two phases' words in the progress text.
    static constexpr const char* overwriting = "上書き中 ";
    static constexpr const char* removing = "削除中 ";

    Engine(FileSystem& fs, Pause& pause);

    // Counters of the current job.
    std::int32_t filecount = 0;    // files collected
    std::int32_t foldercount = 0;  // folders collected
    std::int32_t failcount = 0;    // entries on the retry list; after the retry cycle, those left
    std::int32_t entrycount = 0;   // entries met by collection (beyond 999 only counted)
    bool writeerror = false;       // a write of the current pass failed
    std::int32_t maxdepth = 0;     // the deepest collected path's separators, for the ordering
    std::int32_t buffersize = 0;   // the overwrite buffer's size: the largest file, at most chunk
    // Collected files whose old data an in-place overwrite may not reach (FindData::weakfs),
    // and the names of their file systems.
    std::int32_t weakcount = 0;
    std::set<std::string> weakfilesystems;
    // While on, collection changes nothing on the disk: a folder that may not be listed is left
    // as it is (and reported) instead of being opened to its owner. For a collection made only
    // to tell the user before asking; resetjob turns it off.
    bool lookonly = false;
    // Pass settings: passcount passes (1 to 5; 0 means none) of pseudo-random bytes, or with
    // zerowrite one pass of zeros.
    std::int32_t passcount = 0;
    bool zerowrite = false;
    // The overwrite buffer, held only while one file's passes (or the retry cycle) run, and made
    // only as far as the current pass writes: min(file size, buffersize) bytes.
    std::vector<std::uint8_t> buffer;
    // The last collected entry's class by its attribute word ("ReadOnly", "Hidden", "Dir",
    // "Unknown"...); "Dir" counts it as a folder.
    std::string classification;

    // Columns, 1-based.
    // The collection list, in collection order: the path, folder or not, who the entry is, what
    // kind it is, the error that kept it from being collected (0 when none did), and its size.
    std::vector<std::string> filename;
    std::vector<bool> dirflag;
    std::vector<FileId> fileid;
    std::vector<EntryKind> filekind;
    std::vector<std::int32_t> fileerror;
    std::vector<std::int64_t> filesize;
    // The work list, deepest first: the same for each entry, its size, and whether a write to it
    // failed in the current cycle.
    std::vector<std::string> jobname;
    std::vector<std::string> jobknown;  // the collected path; "" for an entry placed by hand
    std::vector<std::int64_t> jobsize;
    std::vector<bool> jobdir;
    std::vector<FileId> jobid;
    std::vector<EntryKind> jobkind;
    std::vector<std::int32_t> joberror;
    std::vector<bool> writefail;
    // The retry list, in the order of failure: where the entry stands now, the path it was
    // collected by, its size, folder or not, who and what it is, and the step and system error
    // that refused it. The retry cycle writes each entry's record anew with its last attempt.
    std::vector<std::string> retryname;
    std::vector<std::string> retryknown;
    std::vector<std::int64_t> retrysize;
    std::vector<bool> retrydir;
    std::vector<FileId> retryid;
    std::vector<EntryKind> retrykind;
    std::vector<Step> retrystep;
    std::vector<std::int32_t> retryerror;

    // A random pass's bytes, when a file takes 64 KiB or more of them, are made on a second thread
    // while the pass before it is written; off, every fill is made in place. The bytes and the
    // draws are the same either way.
    bool fillahead = true;

    // A stop was seen inside a file's passes: they ended there, and the job ends as at a stop
    // between entries.
    bool stopped = false;

    // Collection and ordering.
    // Starts a new job: counters to zero, selections let go; columns and pass settings stay.
    void resetjob();
    // Pins a path as the user gave it (see FileSystem::select) and returns the path that names
    // it from now on: the one to check against the root and to hand to collectpath.
    std::string select(const std::string& given);
    // Lets go of this job's selections (a job that will not run, or has ended).
    void releaseselections();
    // Collects one path and everything beneath it; a path not selected yet is selected first.
    // An entry met a second time (the same folder given twice, a file inside a folder also
    // given) is not collected again. Beyond the 999th entry paths are only counted.
    void collectpath(const std::string& path);
    // Sets classification to "Dir" when the entry is a folder by its type.
    void markfolder(const FindData& entry);
    // Collects the entries inside the folder at collection slot k; one that cannot be listed is
    // opened to its owner and listed again, else recorded as left.
    void collectfolder(const std::string& path, int k);
    // Clears the read-only, hidden and system marks of the entry `id` at path (on POSIX: gives
    // the owner read and write, and search on folders) with one write of the whole word; an
    // entry whose write fails keeps its marks as they were.
    void clearmarks(const std::string& path, const FileId& id);
    // Clears the marks of every collected entry; run once the job is sure to go ahead.
    void clearallmarks();
    // The depth of collected path k (its separators), raising maxdepth.
    std::int32_t depthof(int k);
    // Builds the work list from the collection list: deepest first, later collected first.
    void orderwork();

    // Overwrite passes.
    // Overwrites work entry i passcount times (once with zeros in zero mode); the first failed
    // pass records the file as left and ends its passes, and so does a stop (see `stopped`),
    // which records nothing.
    void overwritefile(int i);
    // One pass over work entry i from the buffer: the whole file as it is now, flushed. During a
    // job it pumps between chunks and ends at a stop, unflushed; `pass` (from 1) goes into the
    // progress text, and 0 shows none (the retry cycle).
    void overwritepass(int i, std::int32_t pass = 0);
    // Makes the buffer's first `count` bytes: the pass's draws in a random pass, else zeros.
    void makebuffer(std::size_t count);

    // Cut, rename and remove.
    // Cuts work entry i to zero length and confirms it (twice at most), then renames and removes
    // it; else records it as left with the size still found.
    void cutandconfirm(int i);
    // Gives work entry i a random name in its own folder (three attempts) and deletes the file or
    // removes the folder under it; records it as left where it stands when either fails.
    void renameandremove(int i);

    // The shred job, once collection is complete: refusal check, attribute reset, ordering,
    // pause, job method, retry cycle, finishjob. False when it was refused.
    bool shredjob(JobFrontEnd& frontend);
    // The two phases of the job method, after the front-end's preparation.
    void runphases(JobFrontEnd& frontend);
    // One more attempt for every entry on the retry list.
    void retrycycle(JobFrontEnd& frontend);

    // The records of the entries on the retry list (failcount of them), in its order.
    std::vector<Leftover> leftovers() const;

private:
    // Between two chunks of work entry i's pass: pumps once pumpinterval has passed since the
    // last pump, first showing the pass's percentage once the file has taken showpercentafter.
    // False, with `stopped` set, when the front-end asks to stop.
    bool between(int i, std::int32_t pass, std::int64_t done, std::int64_t size);
    // The progress text of entry i in a phase: 「上書き中 3/120」.
    std::string entrytext(const char* phase, int i) const;
    // Shows entry i's progress text and pumps, for the first entry of a phase and then once
    // pumpinterval has passed since the last pump.
    void showentry(JobFrontEnd& frontend, const char* phase, int i);
    // A pause of the job: pumped through and ended by a stop while a job runs. False when a stop
    // ended it.
    bool wait(std::uint32_t milliseconds);
    void recordfailure(int i, Step step, std::int32_t error);
    void appendretry(int i, const std::string& path, std::int64_t size, Step step, std::int32_t error);

    // The bytes a pass writes for a file of `size`, and those of the first file after work entry
    // i that will be overwritten (0 when none is).
    std::size_t writtenof(std::int64_t size) const;
    std::size_t nextfilewrite(int i) const;

    // Smaller fills are made in place: at some 25 microseconds for 64 KiB, a fill costs about
    // what handing it to the worker and waiting for it does.
    static constexpr std::size_t fillaheadleast = 65536;

    FileSystem& fs_;
    Pause& pause_;
    FillAhead nextfill_;
    // The running job's front-end (null outside shredjob), when it last pumped, and when the
    // current file's passes began.
    JobFrontEnd* frontend_ = nullptr;
    std::uint64_t lastpump_ = 0;
    std::uint64_t filestart_ = 0;
    bool drawing_ = false;        // the current pass writes random draws
    std::uint64_t drawnext_ = 0;  // the counter of the buffer's next byte in that pass
    // Paths selected in this job; those whose selection failed, with the reason: collected as
    // left, never acted on.
    std::set<std::string> selected_;
    std::unordered_map<std::string, std::int32_t> unselected_;
    bool walking_ = false;  // collecting beneath a selected folder
    // Every entry collected in this job, as (folder that holds it, name).
    std::set<std::tuple<std::uint64_t, std::uint64_t, std::string>> collected_;
};

// The refusal of too many entries, and the report of entries left.
extern const char* const toomanyfiles;
std::string reporttext(std::int32_t failcount);

// Files whose old data may stay on the disk (Engine::weakcount, Engine::weakfilesystems): the
// warning's extra lines before a job and the report after it; "" when there are none. And the
// main window's outcome line after such a job.
std::string weakwarningtext(std::int32_t weakcount, const std::set<std::string>& filesystems);
std::string weakreporttext(std::int32_t weakcount, const std::set<std::string>& filesystems);
extern const char* const weakoutcome;

}  // namespace qv
