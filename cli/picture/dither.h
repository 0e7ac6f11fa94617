// Pictures in light (see resample.h) made black and white, as a bilevel
// raster of the same size, 1 bits black, the most significant bit leftmost.
#ifndef CLI_DITHER_H
#define CLI_DITHER_H

#include <cstdint>
#include <string>

#include "cli/picture/raster.h"
#include "cli/picture/resample.h"

namespace cli {

enum class DitherMethod : std::uint8_t {
    // Each pixel's error goes to four unconverted neighbours, all of it, so
    // the share of white is the picture's light; the rows are taken in
    // turn left to right and right to left (serpentine), and the first
    // row's errors start spread over a half step either way.
    floydSteinberg,
    // The Macintosh's own: 1/8 of the error to each of six neighbours and
    // the last quarter dropped, which gives more contrast and cleaner
    // highlights and shadows.
    atkinson,
    // An 8 x 8 Bayer matrix of thresholds, repeated from the picture's corner:
    // 65 regular patterns, no diffusion.
    ordered,
    // Black below one light, white from it up.
    threshold,
};

struct DitherOptions {
    DitherMethod method = DitherMethod::floydSteinberg;
    // For threshold: the sRGB level (0 to 255) whose light is the cut.
    std::uint8_t threshold = 128;
};

// Throws Failure naming subject when the picture is too large to hold.
[[nodiscard]] Raster dither(const std::string& subject, const LinearImage& picture,
                            const DitherOptions& options);

} // namespace cli

#endif // CLI_DITHER_H
