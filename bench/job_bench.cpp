// The shred job without the forms: the engine alone, on the native file system, with a front-end
// that shows and pumps nothing and pauses that do not wait. What bench/run.sh's engine time
// holds beyond this is the forms' progress text and message pump.
//
// Usage: job_bench PATH...   (one random pass; prints the time of each step in milliseconds)
#include "engine/engine.h"
#include "platform/platform.h"

#include <chrono>
#include <functional>
#include <cstdio>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The job's fixed pauses are not its work: they return at once, the clock is the real one.
class NoPause final : public qv::Pause {
public:
    void pause(std::uint32_t) override {}
    bool pause(std::uint32_t, const std::function<bool()>& between) override { return between(); }
    std::uint64_t now() override { return qv::realpause().now(); }
};

// Notes when the job's steps begin: the overwrite phase (after the marks and the ordering) and
// the removal phase (its first progress text).
class SilentFrontEnd final : public qv::JobFrontEnd {
public:
    void showprogress(const std::string& text) override {
        if (removing == Clock::time_point{} && text.rfind("削除中 ", 0) == 0) removing = Clock::now();
    }
    bool stoprequested() override { return false; }
    void pump() override {}
    void refuse(const std::string& message) override { std::fprintf(stderr, "refused: %s\n", message.c_str()); }
    void beginjob() override { overwriting = Clock::now(); }
    void retrywait() override {}
    void finishjob() override {}

    Clock::time_point overwriting;
    Clock::time_point removing;
};

}  // namespace

int main(int argc, char** argv) {
    NoPause pause;
    qv::Engine engine(qv::nativefilesystem(), pause);
    engine.resetjob();
    engine.passcount = 1;
    SilentFrontEnd frontend;

    const Clock::time_point start = Clock::now();
    for (const std::string& given : qv::commandarguments(argc, argv)) engine.collectpath(engine.select(given));
    const Clock::time_point collected = Clock::now();
    engine.shredjob(frontend);
    const Clock::time_point ended = Clock::now();

    const auto ms = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    std::printf("entries %d, left %d\n", engine.entrycount, engine.failcount);
    std::printf("collection %.1f ms, marks and ordering %.1f ms, overwrite %.1f ms, removal %.1f ms, total %.1f ms\n",
                ms(start, collected), ms(collected, frontend.overwriting), ms(frontend.overwriting, frontend.removing),
                ms(frontend.removing, ended), since(start));
    return engine.failcount == 0 ? 0 : 1;
}
