// Zip and tar archives, and files compressed with gzip or bzip2 (a
// compressed tar, or one compressed file), through libarchive, which is
// loaded when an archive is read (cli/libraries/shared_library.h says why)
// rather than linked.
//
// A member "dir/name" with an AppleDouble sidecar "dir/._name" or
// "__MACOSX/dir/._name" in the same archive takes from it the type,
// creator, Finder flags, dates and real name the archive lost; the sidecar
// itself is then not handed out. A sidecar may come before or after its
// file, so an archive is read twice: once for the members' names and
// sidecars, once more to hand each member out as it is unpacked, so that
// only one member's data (and the sidecars') is in memory at a time.
#ifndef CONTAINERS_ARCHIVE_H
#define CONTAINERS_ARCHIVE_H

#include "containers/mac_file.h"

#include <cstdint>
#include <span>

namespace containers {

// A deflate stream packs at most 1,032 bytes into one: an archive unpacks to
// at most this many times its own size, members all together. A member that
// claims more, or unpacks to more, is refused.
inline constexpr std::uint64_t ARCHIVE_EXPANSION_LIMIT = 1032;

// The most one member may unpack to, held in memory whole: far above any
// picture (a MacPaint file is under 60 KB) and a floppy image, and low
// enough that a compressed bomb cannot take much memory. A member that
// claims more, or unpacks to more, is refused and the rest still read.
inline constexpr std::uint64_t ARCHIVE_MEMBER_LIMIT = std::uint64_t{16} << 20;

// Every regular member of a zip or tar archive, in the archive's order
// (folders are left out; a link or device is a Found with an error).
// Throws Damaged when libarchive cannot be loaded or finds no archive, or
// when a zip member is compressed by any method but stored, deflate and
// bzip2 (the others' decoders take the memory a header claims).
void readArchive(std::span<const std::uint8_t> bytes, const Visitor& visit);

// The same for tar archives compressed whole, which may also hold one plain
// file (a zip among them, whose walk opens it in turn): that
// file is then the one member, named as the compressed stream names it (a
// gzip header may), or "data".
void readCompressed(std::span<const std::uint8_t> bytes, const Visitor& visit);

// Whether the bytes begin as a zip archive ("PK" 3 4, or 5 6 for an empty
// one) or a POSIX or GNU tar archive ("ustar" at byte 257).
[[nodiscard]] bool looksLikeZip(std::span<const std::uint8_t> bytes) noexcept;
[[nodiscard]] bool looksLikeTar(std::span<const std::uint8_t> bytes) noexcept;

// Whether the bytes begin with the magic number of gzip or bzip2 (xz and
// zstd are not read: archive.cpp says why).
[[nodiscard]] bool looksCompressed(std::span<const std::uint8_t> bytes) noexcept;

} // namespace containers

#endif // CONTAINERS_ARCHIVE_H
