// The program's start-up, shared by the Linux and the Windows entry points once their
// backend is in place: the single-instance guard, the title and the launcher's life.
#pragma once

#include <string>
#include <vector>

namespace qv {

inline constexpr const char* instancename = "Marrowick.exe";
inline constexpr const char* applicationtitle = "Quorvane";

// Runs the whole program with the toolkit backend already installed; returns the exit code.
int runprogram(const std::vector<std::string>& arguments);

}  // namespace qv
