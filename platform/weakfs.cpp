/*
 * Turns the file system type and flags that each system reports into the name to show when
 * overwriting a file in place may leave its old data, or "" when it does not.
 */
#include "platform/weakfs.h"

#include <algorithm>

namespace qv {

std::string weakfilesystem(std::uint32_t type, std::uint32_t inodeflags) {
    switch (type) {
        case magic::btrfs: return (inodeflags & nocowflag) != 0 ? "" : "btrfs";
        case magic::zfs: return "ZFS";
        case magic::bcachefs: return "bcachefs";
        case magic::nilfs2: return "NILFS2";
        case magic::f2fs: return "F2FS";
        default: return "";
    }
}

std::string weakvolume(std::string_view filesystem, std::uint32_t attributes) {
    // Compares ASCII letters without case, so "refs" matches; unequal lengths never match.
    const auto same = [](std::string_view a, std::string_view b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
            return lower(x) == lower(y);
        });
    };
    if (same(filesystem, "ReFS")) return "ReFS";
    if ((attributes & compressedattribute) != 0) {
        // An unnamed volume with a compressed file is shown as NTFS.
        return std::string(filesystem.empty() ? "NTFS" : filesystem) + " 圧縮";
    }
    return "";
}

}  // namespace qv
