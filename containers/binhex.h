// BinHex 4.0 (.hqx), the 7-bit text form in which Mac files crossed mail and
// news: a banner line, then between two colons the file's bytes in a 6-bit
// coding of 64 printable characters, 64 to a line. The decoded bytes are
// run-length coded (0x90 n repeats the byte before it n - 1 more times; 0x90
// 0 is a 0x90 itself) and hold a header (name, type, creator, Finder flags,
// fork lengths), the data fork and the resource fork, each followed by its
// CRC-16/XMODEM.
#ifndef CONTAINERS_BINHEX_H
#define CONTAINERS_BINHEX_H

#include "containers/mac_file.h"

#include <cstdint>
#include <span>
#include <string>

namespace containers {

// The one file inside, its path its Mac name. Throws Damaged when there is
// no coded file after the banner, the coding breaks off or holds a
// character outside the 64, or the header's CRC fails (nothing in it can be
// trusted then). A data fork whose CRC fails is a Found with that error and
// the fork as decoded, which may still hold a whole picture; a resource
// fork whose CRC fails is a warning, since only its length is kept.
void readBinHex(std::span<const std::uint8_t> bytes, const Visitor& visit);

// Whether a line of the first 4 KiB begins "(This file must be converted",
// the banner every BinHex 4.0 writer puts before the coded file (mail or
// news headers may come first).
[[nodiscard]] bool looksLikeBinHex(std::span<const std::uint8_t> bytes) noexcept;

// The BinHex 4.0 form of `file`: its Mac name (in Mac OS Roman, at most 63
// bytes), type and creator ("????" when it has none), Finder flags and data
// fork, with an empty resource fork. Throws std::invalid_argument when the
// file has no name.
[[nodiscard]] std::string writeBinHex(const MacFile& file);

} // namespace containers

#endif // CONTAINERS_BINHEX_H
