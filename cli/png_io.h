// Writing PNG through libpng: the 1-bit grey PNG of a bilevel raster, black
// on white.
#ifndef CLI_PNG_IO_H
#define CLI_PNG_IO_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "cli/raster.h"

namespace cli {

// Writes a bilevel raster as a 1-bit grey PNG. On failure gives libpng's
// reason in `error` and returns false.
[[nodiscard]] bool writePng(const Raster& raster, std::FILE* stream, std::string& error);

} // namespace cli

#endif // CLI_PNG_IO_H
