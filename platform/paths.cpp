#include "platform/platform.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace qv {

namespace {
std::size_t namestart(const FileSystem& fs, const std::string& path) {
    const std::size_t last = path.find_last_of(fs.folderends());
    return last == std::string::npos ? 0 : last + 1;
}
}  // namespace

std::string folderpart(const FileSystem& fs, const std::string& path) {
    return path.substr(0, namestart(fs, path));
}

std::string namepart(const FileSystem& fs, const std::string& path) {
    return path.substr(namestart(fs, path));
}

Reason reasonof(std::int32_t error) {
    switch (error) {
        case 0: return Reason::none;
        case fault::changed:
        case fault::notregular:  // collected as a file, now something else stands there
            return Reason::changed;
        case fault::unknown: return Reason::unknown;
        default: return systemreason(error);
    }
}

void RealPause::pause(std::uint32_t milliseconds) {
    // As below: a sleep that wakes early sleeps again.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) std::this_thread::sleep_until(end);
}

bool RealPause::pause(std::uint32_t milliseconds, const std::function<bool()>& between) {
    // Sleeps to deadlines on the steady clock, so that the time `between` takes is not added;
    // a slice whose deadline has passed already ends at once, but still calls `between`. A sleep
    // may wake a little before its deadline (under Wine it does, by up to a millisecond): it
    // sleeps again, so that no slice, and no pause, is shorter than asked.
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::milliseconds(milliseconds);
    for (auto next = start;;) {
        next = std::min(next + std::chrono::milliseconds(slice), end);
        while (std::chrono::steady_clock::now() < next) std::this_thread::sleep_until(next);
        if (!between()) return false;
        if (next >= end) return true;
    }
}

std::uint64_t RealPause::now() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

Pause& realpause() {
    static RealPause pause;
    return pause;
}

}  // namespace qv
