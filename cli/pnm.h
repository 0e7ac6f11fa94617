// Writing PBM, the Netpbm format of bilevel images.
#ifndef CLI_PNM_H
#define CLI_PNM_H

#include <cstdint>
#include <vector>

#include "cli/raster.h"

namespace cli {

// A bilevel raster as the bytes of a raw PBM (P4) file.
[[nodiscard]] std::vector<std::uint8_t> pbmFileBytes(const Raster& raster);

} // namespace cli

#endif // CLI_PNM_H
