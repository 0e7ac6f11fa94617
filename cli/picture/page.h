// A picture made into a MacPaint page: placed on the 576 x 720 page, scaled
// where asked, brought to light through its tone table, adjusted and
// dithered, on white. What `encode` saves and the module codes.
#ifndef CLI_PAGE_H
#define CLI_PAGE_H

#include <cstdint>
#include <optional>
#include <string>

#include "cli/picture/dither.h"
#include "cli/picture/raster.h"
#include "cli/picture/tone.h"

namespace cli {

enum class Placement : std::uint8_t {
    // Pixel for pixel when the picture fits the page, else as `fit`.
    automatic,
    // Scaled, up or down, to the largest size that fits, proportions kept.
    fit,
    // Scaled to fill the page, proportions lost.
    stretch,
    // Every pixel made a block of scale x scale pixels.
    scale,
};

struct PageOffset {
    std::int32_t x;
    std::int32_t y;
};

struct PageLayout {
    // What may be asked: blocks of up to 720 x 720 pixels (a pixel the
    // size of the page's height), an offset within ten million pixels.
    static constexpr std::int32_t MAX_SCALE = 720;
    static constexpr std::int32_t MAX_OFFSET = 10'000'000;

    Placement placement = Placement::automatic;
    std::int32_t scale = 1; // for Placement::scale
    // Where the picture's top left corner goes; centred when not given.
    // What passes an edge of the page is cut.
    std::optional<PageOffset> offset;
};

struct PageOptions {
    PageLayout layout;
    Adjustments adjustments;
    DitherOptions dither;
};

// The page: a bilevel 576 x 720 raster, 1 bits black, white around the
// picture. Only the part of the picture on the page is scaled and dithered,
// so the memory needed stays that of the page whatever the picture's size.
// Throws Failure naming subject when no part of the picture is on the page.
[[nodiscard]] Raster makePage(const std::string& subject, const Raster& picture,
                              const PageOptions& options);

} // namespace cli

#endif // CLI_PAGE_H
