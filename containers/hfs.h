// Raw HFS volumes: the images of floppies and hard disks that emulators
// mount, the volume alone or behind an Apple partition map. The reader walks
// the catalog B-tree by its leaf chain and hands out every file with its
// folder path, Finder facts, dates and data fork (fragments beyond a file's
// first three extents come from the extents overflow file).
#ifndef CONTAINERS_HFS_H
#define CONTAINERS_HFS_H

#include "containers/mac_file.h"

#include <cstdint>
#include <span>

namespace containers {

// Every file on the volume, in catalog order, its path from the volume's
// root (a '/' in a Mac name is ':' in the path, as in a POSIX name; on a disk
// of several HFS partitions each path begins with its partition's name).
// Throws Damaged when the bytes hold no HFS volume or its catalog or
// extents file cannot be read at all. A file whose fork lies past the image
// or whose extents run out is a Found with an error; a leaf chain that
// breaks, loops or leaves its file ends the list with a Found with an error.
// Memory: a copy of the catalog, the overflow extents and the folders, and
// one file's data fork at a time, none larger than the image.
void readHfs(std::span<const std::uint8_t> bytes, const Visitor& visit);

// Whether the bytes begin like an HFS volume: the signature of its master
// directory block at byte 1024, or an Apple partition map with an HFS
// partition.
[[nodiscard]] bool looksLikeHfs(std::span<const std::uint8_t> bytes) noexcept;

} // namespace containers

#endif // CONTAINERS_HFS_H
