#include "cli/writers/pbm_write.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace cli {

std::vector<std::uint8_t> pbmFileBytes(const Raster& raster)
{
    const std::string header =
        "P4\n" + std::to_string(raster.width()) + " " + std::to_string(raster.height()) + "\n";
    // The rows are contiguous and already padded as PBM pads them. PBM's
    // 1 bit is black; a raster of the other sense is turned round.
    const std::size_t size = raster.stride() * static_cast<std::size_t>(raster.height());
    const std::uint8_t* const pixels = raster.row(0);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(header.size() + size);
    bytes.insert(bytes.end(), header.begin(), header.end());
    if (raster.oneBitsAreBlack()) {
        bytes.insert(bytes.end(), pixels, pixels + size);
    } else {
        std::transform(pixels, pixels + size, std::back_inserter(bytes),
                       [](std::uint8_t byte) { return static_cast<std::uint8_t>(~byte); });
    }
    return bytes;
}

} // namespace cli
