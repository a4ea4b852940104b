// What the front-end forms need from the program around them: the file system, the pause and
// where define.dat lives.
#pragma once

#include "platform/platform.h"

#include <string>

namespace qv {

struct Services {
    FileSystem& fs;
    Pause& pause;
    std::string settingspath;
};

// The system's own texts shared by the forms.
inline constexpr const char* waittext = "wait ･･･";
inline constexpr const char* refusedsuffix = "は指定できません";

}  // namespace qv
