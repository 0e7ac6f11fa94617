// A file as Macs keep it, found inside a container (a disk image, a BinHex
// or AppleSingle file, an archive): its two forks and its Finder facts. Each
// container reader hands out the files it finds one at a time, so a damaged
// entry is reported and the rest still read, and a caller may stop early.
#ifndef CONTAINERS_MAC_FILE_H
#define CONTAINERS_MAC_FILE_H

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace containers {

// Four Mac OS Roman bytes: a file type ("PNTG") or creator ("MPNT").
using FourCC = std::array<char, 4>;

struct MacFile {
    // Where the file sits inside its container, folders joined by '/', in
    // UTF-8 as the container names them (an HFS path from the volume's root,
    // an archive member's name). A name may hold anything, "..", '/' and NUL
    // included: the caller makes it safe before it becomes a path.
    std::string path;
    // The Mac name in UTF-8 (from Mac OS Roman where the container stores
    // that), "" when the container gives none.
    std::string macName;
    std::optional<FourCC> type;
    std::optional<FourCC> creator;
    std::uint16_t finderFlags = 0;
    // Seconds since 1970-01-01 UTC; empty when the container gives none (or zero).
    std::optional<std::int64_t> created;
    std::optional<std::int64_t> modified;
    std::vector<std::uint8_t> dataFork;
    std::uint64_t resourceForkSize = 0;
};

// One thing a reader found: a file, or why an entry could not be read (its
// path where known). A reader that meets damage reports it and goes on with
// the next entry wherever the container's structure allows.
struct Found {
    MacFile file;
    std::string error; // "" for a file read whole
    // "" unless a check of the whole container failed (a DiskCopy image's
    // checksum): the file was read whole, but its bytes may not be the ones
    // first written.
    std::string warning;
};

// Called for each entry in the container's order; returns false to stop.
using Visitor = std::function<bool(Found&&)>;

// A container that cannot be read at all (not what it claims, its
// directory unreadable). Damage to one entry is a Found with an error.
class Damaged : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Every reader has this shape: the container's bytes, held by the caller
// for the whole call, and the visitor. It throws Damaged, or bad_alloc only
// when the bytes claim no more than they hold.
using Reader = void (*)(std::span<const std::uint8_t> bytes, const Visitor& visit);

// Seconds between the Mac's epoch (1904-01-01, local time on the Mac that
// wrote it; taken as UTC) and 1970-01-01.
inline constexpr std::int64_t MAC_EPOCH_OFFSET = 2082844800;

} // namespace containers

#endif // CONTAINERS_MAC_FILE_H
