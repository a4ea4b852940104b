// Windows entry point: native Win32 windows behind the toolkit model.
#include "app/start.h"
#include "platform/platform.h"
#include "toolkit/win32/win32backend.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = qv::commandarguments(argc, argv);
    tk::Win32Backend backend;
    return qv::runprogram(arguments);
}
