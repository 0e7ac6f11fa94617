// DiskCopy 4.2 images, the form in which floppies were copied and sent
// about: an 84-byte header (the disk's name, the sizes and checksums of its
// sectors and their tags) before the sectors themselves, which hold an HFS
// volume.
#ifndef CONTAINERS_DISKCOPY_H
#define CONTAINERS_DISKCOPY_H

#include "containers/mac_file.h"

#include <cstdint>
#include <span>

namespace containers {

// The files of the HFS volume inside (readHfs). Throws Damaged when the
// header is no DiskCopy 4.2 header. An image whose checksums fail, or that
// is cut short of the sectors it promises, is read all the same, each file
// with a warning that says so (Found::warning).
void readDiskCopy(std::span<const std::uint8_t> bytes, const Visitor& visit);

// Whether the bytes carry a DiskCopy 4.2 header: its private word 0x0100 at
// byte 82, a name of at most 63 bytes, sector sizes that fit the file.
[[nodiscard]] bool looksLikeDiskCopy(std::span<const std::uint8_t> bytes) noexcept;

} // namespace containers

#endif // CONTAINERS_DISKCOPY_H
