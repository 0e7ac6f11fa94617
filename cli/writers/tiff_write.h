// Writing TIFF through libtiff: a bilevel raster as one strip of CCITT
// Group 4 (T.6) coding, white 0 (MinIsWhite), at MacPaint's 72 dots an inch,
// the archival form of bilevel scans.
#ifndef CLI_WRITERS_TIFF_WRITE_H
#define CLI_WRITERS_TIFF_WRITE_H

#include <cstdint>
#include <vector>

#include "cli/picture/raster.h"

namespace cli {

// The file's bytes, made in memory (libtiff seeks back to write the
// directory). Throws std::bad_alloc, or std::runtime_error with libtiff's
// reason when the coding fails.
[[nodiscard]] std::vector<std::uint8_t> tiffFileBytes(const Raster& raster);

} // namespace cli

#endif // CLI_WRITERS_TIFF_WRITE_H
