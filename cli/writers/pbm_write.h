// Writing PBM, the Netpbm format of bilevel images.
#ifndef CLI_WRITERS_PBM_WRITE_H
#define CLI_WRITERS_PBM_WRITE_H

#include <cstdint>
#include <vector>

#include "cli/picture/raster.h"

namespace cli {

// A bilevel raster as the bytes of a raw PBM (P4) file.
[[nodiscard]] std::vector<std::uint8_t> pbmFileBytes(const Raster& raster);

} // namespace cli

#endif // CLI_WRITERS_PBM_WRITE_H
