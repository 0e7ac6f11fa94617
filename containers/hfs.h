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

// Every file on the volume, in catalog order. Throws Damaged when the bytes
// hold no HFS volume or its catalog cannot be walked at all; a file whose
// fork lies past the image or loops in its extents is a Found with an error.
void readHfs(std::span<const std::uint8_t> bytes, const Visitor& visit);

// Whether the bytes begin like an HFS volume (or a partition map holding
// one): the signature of its master directory block, at byte 1024 of the
// volume.
[[nodiscard]] bool looksLikeHfs(std::span<const std::uint8_t> bytes) noexcept;

} // namespace containers

#endif // CONTAINERS_HFS_H
