// One shredding engine instance: the job table and every operation on it. Each front-end form
// owns one; the two differ only through the hooks they give it.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qv {

// What a front-end gives the shred job: where progress goes, the stop flag, the pump, and the
// points at which the two front-ends do different things.
class JobFrontEnd {
public:
    virtual ~JobFrontEnd() = default;
    // Replaces the progress text whole.
    virtual void showprogress(const std::string& text) = 0;
    // The stop flag is 1.
    virtual bool stoprequested() = 0;
    // Dispatches every pending window message and returns.
    virtual void pump() = 0;
    // Shows a plain message box (the refusal of too many entries).
    virtual void refuse(const std::string& message) = 0;
    // The job method: the front-end's preparation, Engine::runphases, and its clean-up.
    virtual void jobmethod() = 0;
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

class Engine {
public:
    static constexpr int slots = 1000;          // column slots 1..1000; at most 999 used
    static constexpr int maxentries = 999;
    static constexpr std::int32_t chunk = 1000000;

    Engine(FileSystem& fs, Pause& pause);

    // Counters of the current job.
    std::int32_t filecount = 0;
    std::int32_t foldercount = 0;
    std::int32_t failcount = 0;
    std::int32_t entrycount = 0;
    std::int32_t writeerror = 0;
    std::int32_t maxdepth = 0;
    std::int32_t buffersize = 0;
    // Pass settings: passcount passes (1 to 5; 0 means none), or one pass of zeros.
    std::int32_t passcount = 0;
    std::int32_t zerowrite = 0;
    // The overwrite buffer, held only while one file's passes (or the retry cycle) run.
    std::vector<std::uint8_t> buffer;
    std::string attrname;

    // Columns, 1-based. Collection list, work list, retry list.
    std::vector<std::string> filename;
    std::vector<std::int32_t> dirflag;
    std::vector<std::string> jobname;
    std::vector<std::int64_t> jobsize;
    std::vector<std::int32_t> jobdir;
    std::vector<std::int32_t> writefail;
    std::vector<std::string> retryname;
    std::vector<std::int64_t> retrysize;
    std::vector<std::int32_t> retrydir;

    // The main window pumps messages once before the chunked writes of a large file.
    std::function<void()> chunkpump;

    // Collection and ordering.
    void allreset();
    void fileprint(const std::string& path);
    void dircheck(const std::string& path);
    void dirfile(const std::string& path);
    void changeattr(const std::string& path);
    // Resets the attributes of every collected entry; run once the job is sure to go ahead.
    void resetattributes();
    std::int32_t yencount(int k);
    void fileset();

    // Overwrite passes.
    void fileoverwrite(int i);
    void randomwrite(int i);

    // Truncate, rename and remove.
    void filetruncate(int i);
    void filerename(int i);

    // The shred job, once collection is complete: refusal check, attribute reset, ordering,
    // pause, job method, retry cycle, finishjob. False when it was refused.
    bool shredjob(JobFrontEnd& frontend);
    // The two phases of the job method, after the front-end's preparation.
    void runphases(JobFrontEnd& frontend);
    // One more attempt for every entry on the retry list.
    void retrycycle(JobFrontEnd& frontend);

    FileSystem& filesystem() { return fs_; }

private:
    void recordwritefailure(int i);
    void appendretry(const std::string& path, std::int64_t size, std::int32_t dir);
    bool writeall(FileSystem::Handle file, std::uint32_t count);

    FileSystem& fs_;
    Pause& pause_;
};

// The refusal of too many entries, and the report of entries left.
extern const char* const toomanyfiles;
std::string reporttext(std::int32_t failcount);

}  // namespace qv
