// Netpbm images: PBM, PGM and PPM, raw (P4, P5, P6) and plain (P1, P2, P3).
// PBM is read as bilevel, 1 bits black; PGM and PPM as grey.
#ifndef CLI_PNM_H
#define CLI_PNM_H

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "cli/raster.h"

namespace cli {

// Whether the bytes begin like a Netpbm image this reader knows.
[[nodiscard]] bool looksLikePnm(std::span<const std::uint8_t> bytes) noexcept;

// Throws Failure naming subject when the bytes are not a whole image.
[[nodiscard]] Raster readPnm(const std::string& subject, std::span<const std::uint8_t> bytes);

// Writes a bilevel raster as a raw PBM (P4); false when the stream fails.
[[nodiscard]] bool writePbm(const Raster& raster, std::FILE* stream);

} // namespace cli

#endif // CLI_PNM_H
