// The kinds of container the readers know, told apart by their first bytes,
// and the walk through a container that opens the containers inside it (a
// BinHex file in a zip, a disk image in a tar) and hands out every file
// with the chain of containers it came through.
#ifndef CONTAINERS_CONTAINERS_H
#define CONTAINERS_CONTAINERS_H

#include "containers/mac_file.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace containers {

struct ContainerKind {
    const char* name; // "zip", "binhex", "hfs", ...
    bool (*sniff)(std::span<const std::uint8_t> bytes) noexcept;
    Reader read;
};

// Every kind, in the order they are tried: each sniff looks at the first
// bytes alone, and none of the kinds' marks can begin another's.
[[nodiscard]] std::span<const ContainerKind> containerKinds() noexcept;

// The kind of container the bytes begin as, null when none.
[[nodiscard]] const ContainerKind* containerKindOf(std::span<const std::uint8_t> bytes) noexcept;

// One container a file came through: its kind, and its path inside the
// container around it ("" for the outermost, which the caller names).
struct Link {
    std::string kind;
    std::string path;
};

// A file handed out by the walk (never a container the walk opened), with
// the containers around it, outermost first.
struct Walked {
    std::vector<Link> chain;
    Found found;
};

// Called for each file; returns false to stop the walk.
using WalkVisitor = std::function<bool(Walked&&)>;

struct WalkLimits {
    // Containers inside containers deeper than this are handed out as files,
    // with an error, rather than opened.
    std::size_t depth = 8;
    // The walk stops, with a last Walked that says so, once the files it has
    // unpacked come to more bytes than this.
    std::uint64_t bytes = std::uint64_t{1} << 30;
};

// Walks the container `bytes`, of kind `kind`: each file inside, and each
// file of each container inside that one. A container inside that cannot
// be read is handed out as a Walked with its error (its own bytes with it),
// and the walk goes on. Throws Damaged when the outermost cannot be read.
void walk(std::span<const std::uint8_t> bytes, const ContainerKind& kind,
          const WalkVisitor& visit, const WalkLimits& limits = {});

} // namespace containers

#endif // CONTAINERS_CONTAINERS_H
