// Pictures in light (see tone.h) and scaling them.
#ifndef CLI_RESAMPLE_H
#define CLI_RESAMPLE_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "cli/picture/raster.h"
#include "cli/picture/tone.h"

namespace cli {

// A grey picture in light, one float a pixel from 0 (black) to 1 (white).
// Sides are positive; the pictures made here are page-sized or smaller.
class LinearImage {
public:
    // Every pixel `light`, white unless told otherwise.
    LinearImage(std::int32_t width, std::int32_t height, float light = 1.0F);

    [[nodiscard]] std::int32_t width() const noexcept { return width_; }
    [[nodiscard]] std::int32_t height() const noexcept { return height_; }
    [[nodiscard]] float* row(std::int32_t y) noexcept
    {
        return pixels_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
    }
    [[nodiscard]] const float* row(std::int32_t y) const noexcept
    {
        return pixels_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
    }

private:
    std::int32_t width_;
    std::int32_t height_;
    std::vector<float> pixels_;
};

// The light of row y of the raster, a float a pixel, into `light` (as long
// as the row).
void rowLight(const Raster& source, const ToneTable& tone, std::int32_t y,
              std::span<float> light) noexcept;

// The raster scaled to width x height in light (through `tone`), each axis
// on its own. Shrunk, each pixel of the result is the mean light of the
// part of the raster it covers, a source pixel that it covers in part
// counted by the share covered (a box filter): a dithered or 1-bit picture
// keeps its tone and fine patterns give flat grey rather than bands. At the
// raster's own size every pixel comes back as it is. Enlarged, the light is
// interpolated by a smooth cubic (Mitchell and Netravali's), so that edges
// grow soft rather than into blocks, and kept within black and white. The
// raster is read one row at a time, so the memory needed is the result's
// and one source row's.
[[nodiscard]] LinearImage resample(const Raster& source, const ToneTable& tone, std::int32_t width,
                                   std::int32_t height);

} // namespace cli

#endif // CLI_RESAMPLE_H
