// Writing PNG: the 1-bit grey PNG of a bilevel raster, black on white, or
// the 8-bit grey PNG of a grey one.
#ifndef CLI_WRITERS_PNG_WRITE_H
#define CLI_WRITERS_PNG_WRITE_H

#include <cstdint>
#include <vector>

#include "cli/picture/raster.h"

namespace cli {

// The bytes of a PNG file: a bilevel raster as a 1-bit grey PNG, a grey
// one as an 8-bit grey PNG. Throws std::bad_alloc.
[[nodiscard]] std::vector<std::uint8_t> pngFileBytes(const Raster& raster);

} // namespace cli

#endif // CLI_WRITERS_PNG_WRITE_H
