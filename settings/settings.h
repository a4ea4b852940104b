// define.dat: four bytes (reserved, passmode, noconfirm, checkbyte) beside the program.
// Nothing here ever raises: a file that cannot be read counts as a failed check, and one that
// cannot be written leaves the program running on the values in memory.
#pragma once

#include "platform/platform.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace qv::settings {

using Bytes = std::array<std::uint8_t, 4>;

inline constexpr const char* filename = "define.dat";

// Check value over bytes 0 to 2, in full width: each byte plus the addend, times its weight.
// Every content the program writes (0, 0..6, 0..1) sums to at most 62, below 256.
constexpr std::uint32_t checkvalue(std::uint8_t reserved, std::uint8_t passmode, std::uint8_t noconfirm) {
    constexpr std::uint32_t addend = 1;
    constexpr std::uint32_t weights[3] = {3, 7, 5};
    return (reserved + addend) * weights[0] + (passmode + addend) * weights[1] +
           (noconfirm + addend) * weights[2];
}

// One pass of pseudo-random bytes, and ask before deleting.
inline constexpr Bytes defaults{0, 1, 0, static_cast<std::uint8_t>(checkvalue(0, 1, 0))};

// The six pass items of the main window's menu, in menu order: passcount and zerowrite.
struct PassChoice {
    std::int32_t passcount;
    bool zerowrite;
};
inline constexpr std::array<PassChoice, 6> passchoices{{{1, false}, {2, false}, {3, false}, {4, false}, {5, false}, {1, true}}};

// The menu item (0 to 5) that a passmode byte selects, or -1 for none.
constexpr int passitem(std::uint8_t passmode) { return passmode >= 1 && passmode <= 6 ? passmode - 1 : -1; }

// Sets zerowrite to false, then applies the passmode mapping; a passmode that selects no item
// leaves passcount as it is.
void applypassmode(std::uint8_t passmode, std::int32_t& passcount, bool& zerowrite);

// The path of define.dat in a folder that ends with its separator.
std::string definepath(const std::string& folder);

// What the launcher keeps of the settings.
struct LauncherValues {
    std::uint8_t passmode;
    std::uint8_t noconfirm;
};

// The launcher read: creates the file with the defaults when it is missing, repairs it when
// it fails its check (or cannot be read), and returns the values to use.
LauncherValues readlaunchersettings(FileSystem& fs, const std::string& path);

// The main window's read: the four bytes as they stand, with no check; nullopt when the file
// cannot be read in full.
std::optional<Bytes> readmainsettings(FileSystem& fs, const std::string& path);

// The exit button's write; only when the file exists. passcount's low 8 bits, or 6 for zero mode.
void writesettings(FileSystem& fs, const std::string& path, std::int32_t passcount,
                   bool zerowrite, bool confirm);

}  // namespace qv::settings
