#include "cli/pnm.h"

#include <algorithm>
#include <vector>

namespace cli {

bool writePbm(const Raster& raster, std::FILE* stream)
{
    std::fprintf(stream, "P4\n%d %d\n", raster.width(), raster.height());
    // The rows are contiguous and already padded as PBM pads them: one write
    // of them all. PBM's 1 bit is black; a raster of the other sense is
    // turned round first.
    const std::size_t size = raster.stride() * static_cast<std::size_t>(raster.height());
    const std::uint8_t* pixels = raster.row(0);
    std::vector<std::uint8_t> inverted;
    if (!raster.oneBitsAreBlack()) {
        inverted.resize(size);
        std::transform(pixels, pixels + size, inverted.begin(),
                       [](std::uint8_t byte) { return static_cast<std::uint8_t>(~byte); });
        pixels = inverted.data();
    }
    if (std::fwrite(pixels, 1, size, stream) != size) {
        return false;
    }
    return std::ferror(stream) == 0;
}

} // namespace cli
