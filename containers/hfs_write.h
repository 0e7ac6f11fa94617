// New HFS volume images, laid out as hformat lays out an empty volume, with
// files in the root folder: what an emulator mounts as a floppy (800K by
// default) or a hard disk.
#ifndef CONTAINERS_HFS_WRITE_H
#define CONTAINERS_HFS_WRITE_H

#include "containers/mac_file.h"

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace containers {

// The size of an 800K floppy, the least a volume may have.
inline constexpr std::uint64_t HFS_FLOPPY_BYTES = 800 * 1024;
// The most: 65,535 allocation blocks of 32 KiB, a little under 2 GiB.
inline constexpr std::uint64_t HFS_MOST_BYTES = std::uint64_t{65535} * 32768;

struct HfsVolume {
    std::string name = "Untitled"; // UTF-8, at most 27 bytes in Mac OS Roman
    std::uint64_t bytes = HFS_FLOPPY_BYTES; // a multiple of 512
    // Unix seconds: the volume's dates, and those of a file that has none.
    std::int64_t date = 0;
};

// A volume that cannot be made as asked: a size out of range, files that do
// not fit, a name that is empty, too long or met twice.
class HfsWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The names `macNames` (UTF-8) have on a volume, in order and in UTF-8: each
// as a Mac shows it (macpaint::macNameOf), and one that is the same on a Mac
// as a name before it (the case of letters aside, as the catalog compares
// names) with " (2)", " (3)"... before its extension, the name cut to leave
// room for it within 31 bytes.
[[nodiscard]] std::vector<std::string> distinctHfsNames(std::span<const std::string> macNames);

// The volume's image, holding each file in the root folder under its
// macName (UTF-8, converted to Mac OS Roman as a Mac shows it, at most 31
// bytes), with its type, creator, Finder flags, dates and data fork, and an
// empty resource fork. The image is the volume's size, built in memory.
[[nodiscard]] std::vector<std::uint8_t> writeHfs(const HfsVolume& volume, std::span<const MacFile> files);

// The same image written to the descriptor from where it stands; throws
// std::system_error when a write fails.
void writeHfs(int descriptor, const HfsVolume& volume, std::span<const MacFile> files);

} // namespace containers

#endif // CONTAINERS_HFS_WRITE_H
