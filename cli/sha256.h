// SHA-256 (FIPS 180-4), for the manifest of the pictures decoded from
// containers: each data fork's digest, so that an archive can check a run
// and repeat it.
#ifndef CLI_SHA256_H
#define CLI_SHA256_H

#include <cstdint>
#include <span>
#include <string>

namespace cli {

// The digest of the bytes in 64 lowercase hexadecimal digits.
[[nodiscard]] std::string sha256Hex(std::span<const std::uint8_t> bytes);

} // namespace cli

#endif // CLI_SHA256_H
