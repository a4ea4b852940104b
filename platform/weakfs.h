// Whether an in-place overwrite reaches a file's old blocks. File systems that write changed
// data to new blocks (copy-on-write, log-structured) or that store a file compressed keep the
// old blocks as they were, whatever is written over the file. These pure verdicts take what
// the system reports, so that every platform's table can be checked on any platform.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

// Linux: the file system type from statfs (f_type) and the inode flags from FS_IOC_GETFLAGS
// (0 when they cannot be read). Returns the file system's name when an overwrite may not reach
// the old data, else "". On btrfs a file marked no-copy-on-write is overwritten in place.
std::string weakfilesystem(std::uint32_t magic, std::uint32_t inodeflags);

// Windows: the volume's file system name (GetVolumeInformationByHandleW) and the file's
// attribute bits. ReFS writes changes to new blocks; the clusters of a compressed file are
// reallocated as it is rewritten. The name given for a compressed file is "<file system> 圧縮".
std::string weakvolume(std::string_view filesystem, std::uint32_t attributes);

namespace magic {
constexpr std::uint32_t btrfs = 0x9123683E;
constexpr std::uint32_t zfs = 0x2FC12FC1;
constexpr std::uint32_t bcachefs = 0xCA451A4E;
constexpr std::uint32_t nilfs2 = 0x3434;
constexpr std::uint32_t f2fs = 0xF2F52010;
}  // namespace magic

// FS_NOCOW_FL, the no-copy-on-write inode flag.
constexpr std::uint32_t nocowflag = 0x00800000;
// FILE_ATTRIBUTE_COMPRESSED.
constexpr std::uint32_t compressedattribute = 0x800;

}  // namespace qv
