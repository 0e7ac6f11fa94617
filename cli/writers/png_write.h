// Writing PNG: the 1-bit grey PNG of a bilevel raster, black on white, or
// the 8-bit grey PNG of a grey one.
#ifndef CLI_WRITERS_PNG_WRITE_H
#define CLI_WRITERS_PNG_WRITE_H

#include <cstdint>
#include <vector>

#include "cli/picture/raster.h"

namespace cli {

// libdeflate's levels, 1 (fastest) to 12 (smallest). The default, 7, is the
// fastest whose output on real MacPaint files is no larger than zlib's at
// its default level; 12 gives about 6 % fewer bytes for ten times the work.
inline constexpr int PNG_LEVEL_DEFAULT = 7;
inline constexpr int PNG_LEVEL_BEST = 12;

// The bytes of a PNG file, its rows compressed at `level`: a bilevel raster
// as a 1-bit grey PNG, a grey one as an 8-bit grey PNG. Throws
// std::bad_alloc, or std::runtime_error when libdeflate cannot be loaded.
[[nodiscard]] std::vector<std::uint8_t> pngFileBytesAt(const Raster& raster, int level);

// The same at the default level.
[[nodiscard]] std::vector<std::uint8_t> pngFileBytes(const Raster& raster);

} // namespace cli

#endif // CLI_WRITERS_PNG_WRITE_H
