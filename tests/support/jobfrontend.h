// A front-end for the shred job that records what the job shows and can press stop at a
// chosen progress text, as a user would between two entries.
#pragma once

#include "engine/engine.h"

#include <functional>
#include <string>
#include <vector>

namespace qv::test {

class RecordingFrontEnd : public JobFrontEnd {
public:
    explicit RecordingFrontEnd(Engine& engine) : engine_(engine) {}

    void showprogress(const std::string& text) override {
        progress.push_back(text);
        if (text == stopat) stopflag = 1;
    }
    bool stoprequested() override { return stopflag == 1; }
    void pump() override { ++pumps; }
    void refuse(const std::string& message) override { messages.push_back(message); }
    void beginjob() override { stopflag = 0; }
    void retrywait() override {
        events.push_back("wait");
        pump();
        if (onretrywait) onretrywait();
    }
    void retrydone() override { events.push_back("retried"); }
    void finishjob() override { events.push_back("finish " + std::to_string(engine_.failcount)); }

    std::function<void()> onretrywait;  // something the world does during the pause
    std::string stopat;  // the progress text at which the stop button is pressed
    int stopflag = 0;
    int pumps = 0;
    std::vector<std::string> progress;
    std::vector<std::string> messages;
    std::vector<std::string> events;

private:
    Engine& engine_;
};

}  // namespace qv::test
