/*
 * Lays a picture out on a 576 x 720 bilevel page. makePage settles the picture's size and place,
 * clips that rectangle to the page, brings the part left to light values by repeating pixels or by
 * area averaging, dithers it and sets the resulting 1 bits on a white page. Placement is worked
 * out in 64 bits and narrowed only once clipping has bounded it.
 */
#include "cli/page.h"

#include <algorithm>
#include <vector>

#include "cli/errors.h"
#include "cli/resample.h"
#include "filter/macpaint_filter.h"

namespace cli {
namespace {

// The picture's place at its placed size, which may pass the page's edges.
struct Placed {
    std::int64_t left;
    std::int64_t top;
    std::int64_t width;
    std::int64_t height;
    std::int64_t scale; // pixels repeated scale x scale times, or 0: resampled
};

[[nodiscard]] Placed place(const Raster& picture, const PageLayout& layout) noexcept
{
    const std::int64_t width = picture.width();
    const std::int64_t height = picture.height();
    Placement placement = layout.placement;
    std::int64_t scale = layout.scale;
    // Automatic replaces the layout's own scale: a 300 x 200 picture keeps its size at scale 1,
    // while one larger than the page in either direction is fitted.
    if (placement == Placement::automatic) {
        const bool fits = width <= MACPAINT_WIDTH && height <= MACPAINT_HEIGHT;
        placement = fits ? Placement::scale : Placement::fit;
        scale = 1;
    }
    // These defaults stand for a placement that is neither scale nor fit: the picture is resampled
    // to the whole page, whatever its proportions.
    Placed placed{0, 0, MACPAINT_WIDTH, MACPAINT_HEIGHT, 0};
    if (placement == Placement::scale) {
        placed.width = width * scale;
        placed.height = height * scale;
        placed.scale = scale;
    } else if (placement == Placement::fit) {
        // The side that meets the page's edge first takes the page's
        // length; the other is rounded to the nearest pixel.
        if (width * MACPAINT_HEIGHT >= height * MACPAINT_WIDTH) {
            // Adding half the divisor rounds to nearest: 1000 x 333 gives (383616 + 1000) / 2000 =
            // 192 rows. A 2000 x 1 picture would come to 0, so the minimum of 1 keeps it visible.
            placed.height =
                std::max<std::int64_t>(1, (2 * height * MACPAINT_WIDTH + width) / (2 * width));
        } else {
            placed.width =
                std::max<std::int64_t>(1, (2 * width * MACPAINT_HEIGHT + height) / (2 * height));
        }
    }
    if (layout.offset.has_value()) {
        placed.left = layout.offset->x;
        placed.top = layout.offset->y;
    } else {
        // A picture larger than the page gets a negative origin, cropping both sides: width 701
        // gives -125 / 2 = -62, so 62 columns go on the left and 63 on the right.
        placed.left = (MACPAINT_WIDTH - placed.width) / 2;
        placed.top = (MACPAINT_HEIGHT - placed.height) / 2;
    }
    return placed;
}

// The part of the page the picture covers.
struct Visible {
    std::int32_t left;
    std::int32_t top;
    std::int32_t width;
    std::int32_t height;
};

// The visible part in light, its pixels repeated from the picture's.
[[nodiscard]] LinearImage repeated(const Raster& picture, const ToneTable& tone,
                                   const Placed& placed, const Visible& visible)
{
    LinearImage light(visible.width, visible.height);
    std::vector<float> sourceRow(static_cast<std::size_t>(picture.width()));
    // Remembers which source row is converted, so repeated page rows reuse it; -1 matches no row.
    std::int64_t loaded = -1;
    for (std::int32_t y = 0; y < visible.height; ++y) {
        // Clipping keeps the dividend from going negative and the quotient inside the picture.
        // With scale 3 and top -4, page rows 0 and 1 show source row 1, and row 2 shows row 2.
        const std::int64_t sourceY = (visible.top + y - placed.top) / placed.scale;
        if (sourceY != loaded) {
            rowLight(picture, tone, static_cast<std::int32_t>(sourceY), sourceRow);
            loaded = sourceY;
        }
        float* const out = light.row(y);
        for (std::int32_t x = 0; x < visible.width; ++x) {
            const std::int64_t sourceX = (visible.left + x - placed.left) / placed.scale;
            out[x] = sourceRow[static_cast<std::size_t>(sourceX)];
        }
    }
    return light;
}

// The visible part in light, cut from the picture scaled by area averaging
// (no larger than the page).
[[nodiscard]] LinearImage resampled(const Raster& picture, const ToneTable& tone,
                                    const Placed& placed, const Visible& visible)
{
    const LinearImage scaled = areaAverage(picture, tone, static_cast<std::int32_t>(placed.width),
                                           static_cast<std::int32_t>(placed.height));
    LinearImage light(visible.width, visible.height);
    const auto fromX = static_cast<std::int32_t>(visible.left - placed.left);
    const auto fromY = static_cast<std::int32_t>(visible.top - placed.top);
    for (std::int32_t y = 0; y < visible.height; ++y) {
        // The origin is negative when the picture was cropped at the left, so the difference skips
        // the hidden columns.
        const float* const from = scaled.row(fromY + y) + fromX;
        std::copy(from, from + visible.width, light.row(y));
    }
    return light;
}

} // namespace

Raster makePage(const std::string& subject, const Raster& picture, const PageOptions& options)
{
    const Placed placed = place(picture, options.layout);
    const std::int64_t left = std::max<std::int64_t>(placed.left, 0);
    const std::int64_t top = std::max<std::int64_t>(placed.top, 0);
    const std::int64_t right = std::min<std::int64_t>(placed.left + placed.width, MACPAINT_WIDTH);
    const std::int64_t bottom =
        std::min<std::int64_t>(placed.top + placed.height, MACPAINT_HEIGHT);
    // The edges are half-open, so equal ones mean nothing is visible; past this check both sizes
    // are at least 1.
    if (left >= right || top >= bottom) {
        throw Failure(subject, "the offset puts the whole picture off the page");
    }
    const Visible visible{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                          static_cast<std::int32_t>(right - left),
                          static_cast<std::int32_t>(bottom - top)};

    const ToneTable tone = toneTable(picture, options.adjustments);
    const LinearImage light = placed.scale > 0 ? repeated(picture, tone, placed, visible)
                                               : resampled(picture, tone, placed, visible);
    const Raster bits = dither(subject, light, options.dither);

    // The page around the picture is white: it takes no part in dithering.
    Raster page = Raster::bilevel(subject, MACPAINT_WIDTH, MACPAINT_HEIGHT, true);
    for (std::int32_t y = 0; y < visible.height; ++y) {
        const std::uint8_t* const from = bits.row(y);
        std::uint8_t* const to = page.row(visible.top + y);
        for (std::int32_t x = 0; x < visible.width; ++x) {
            // Bits run from the high end of each byte, and the two rows rarely align, so they move
            // singly: with left 137, x = 10 is bit 5 of byte 1 and lands in column 147, mask 0x10
            // of byte 18.
            if (((from[x / 8] >> (7 - x % 8)) & 1) != 0) {
                const std::int32_t column = visible.left + x;
                std::uint8_t& byte = to[column / 8];
                byte = static_cast<std::uint8_t>(byte | (0x80u >> (column % 8)));
            }
        }
    }
    return page;
}

} // namespace cli
