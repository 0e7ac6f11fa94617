// Writing PBM, the Netpbm format of bilevel images.
#ifndef CLI_PNM_H
#define CLI_PNM_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "cli/raster.h"

namespace cli {

// Writes a bilevel raster as a raw PBM (P4); false when the stream fails.
[[nodiscard]] bool writePbm(const Raster& raster, std::FILE* stream);

} // namespace cli

#endif // CLI_PNM_H
