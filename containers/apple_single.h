// AppleSingle and AppleDouble (versions 1 and 2): a Mac file's forks and
// Finder facts as numbered entries (data fork 1, resource fork 2, real name
// 3, dates 7 in version 1 and 8 in version 2, Finder info 9), listed by
// offset and length after a 26-byte header. AppleSingle holds the whole
// file; AppleDouble all but the data fork, which lies beside it as a plain
// file, the sidecar named "._name" (in the same folder, or under
// "__MACOSX/" in a zip made on a Mac).
#ifndef CONTAINERS_APPLE_SINGLE_H
#define CONTAINERS_APPLE_SINGLE_H

#include "containers/mac_file.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace containers {

// The file an AppleSingle or AppleDouble file describes, its path its real
// name ("" when it has none). An entry that lies past the end of the bytes
// is left out, with an error when it is the data fork. Throws Damaged when
// the header or its entry list is not there whole.
[[nodiscard]] Found appleSingleFound(std::span<const std::uint8_t> bytes);

// Hands out appleSingleFound(bytes).
void readAppleSingle(std::span<const std::uint8_t> bytes, const Visitor& visit);

// Whether the bytes begin with the magic number of AppleSingle, or of
// AppleDouble, a version of 1 or 2 and a whole entry list.
[[nodiscard]] bool looksLikeAppleSingle(std::span<const std::uint8_t> bytes) noexcept;
[[nodiscard]] bool looksLikeAppleDouble(std::span<const std::uint8_t> bytes) noexcept;

// The AppleDouble (version 2) sidecar of `file`: its Finder info (type,
// creator, flags), its Mac name in Mac OS Roman as the real name, and its
// dates where it has them.
[[nodiscard]] std::vector<std::uint8_t> writeAppleDouble(const MacFile& file);

// The sidecar's name for the file name `name`: "._name".
[[nodiscard]] std::string appleDoubleName(std::string_view name);

} // namespace containers

#endif // CONTAINERS_APPLE_SINGLE_H
