// Pictures in light (see tone.h) and scaling them.
#ifndef CLI_RESAMPLE_H
#define CLI_RESAMPLE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "cli/picture/raster.h"
#include "cli/picture/rows.h"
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

// The light of a row of a picture of this shape, a float a pixel, into
// `light` (as long as the row).
void rowLight(const PictureShape& shape, const std::uint8_t* levels, const ToneTable& tone,
              std::span<float> light) noexcept;

// A part of a picture: its top left corner and size.
struct Window {
    std::int32_t left;
    std::int32_t top;
    std::int32_t width;
    std::int32_t height;
};

// A picture scaled to width x height in light (through `tone`), each axis
// on its own, from its rows as they arrive, top to bottom. Shrunk, each
// pixel of the result is the mean light of the part of the picture it
// covers, a source pixel that it covers in part counted by the share
// covered (a box filter): a dithered or 1-bit picture keeps its tone and
// fine patterns give flat grey rather than bands. At the picture's own size
// every pixel comes back as it is. Enlarged, the light is interpolated by a
// smooth cubic (Mitchell and Netravali's), so that edges grow soft rather
// than into blocks, and kept within black and white. Only the part `window`
// of the result is kept, and of the rest only the scaled rows that the rows
// taken so far still add to, so the memory needed is the window's and a
// few rows'.
class Resampler {
public:
    Resampler(const PictureShape& source, const ToneTable& tone, std::int32_t width,
              std::int32_t height, Window window);
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;
    ~Resampler();

    // The picture's next row, as a raster row of its shape holds it.
    void take(const std::uint8_t* row);
    // The window of the result, once every row has been taken.
    [[nodiscard]] LinearImage& result() noexcept;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The whole raster scaled to width x height, as Resampler scales it.
[[nodiscard]] LinearImage resample(const Raster& source, const ToneTable& tone, std::int32_t width,
                                   std::int32_t height);

} // namespace cli

#endif // CLI_RESAMPLE_H
