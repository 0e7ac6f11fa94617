// Writing PNG: the 1-bit grey PNG of a bilevel raster, black on white, or
// the 8-bit grey PNG of a grey one.
#ifndef CLI_PNG_IO_H
#define CLI_PNG_IO_H

#include <cstdint>
#include <cstdio>

#include "cli/raster.h"

namespace cli {

// Writes a bilevel raster as a 1-bit grey PNG, a grey one as an 8-bit grey
// PNG; false when the stream fails.
[[nodiscard]] bool writePng(const Raster& raster, std::FILE* stream);

} // namespace cli

#endif // CLI_PNG_IO_H
