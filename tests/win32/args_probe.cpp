// Helper program for the command-line test: writes what commandarguments() returns, one
// argument a line, into the file named by its first argument.
#include "platform/platform.h"

#include <string>

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = qv::commandarguments(argc, argv);
    if (arguments.empty()) return 2;
    std::string text;
    for (const std::string& argument : arguments) text += argument + "\n";
    qv::FileSystem& fs = qv::nativefilesystem();
    const qv::FileSystem::Handle out = fs.createalways(arguments.front());
    if (out == qv::FileSystem::invalid_handle) return 3;
    const bool written = fs.write(out, text.data(), static_cast<std::uint32_t>(text.size())).error == 0;
    fs.close(out);
    return written ? 0 : 4;
}
