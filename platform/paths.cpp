#include "platform/platform.h"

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

void RealPause::pause(std::uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

Pause& realpause() {
    static RealPause pause;
    return pause;
}

}  // namespace qv
