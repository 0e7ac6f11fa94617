#include "cli/picture/page.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "cli/errors.h"
#include "cli/picture/resample.h"
#include "cli/picture/tone.h"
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
    if (placement == Placement::automatic) {
        const bool fits = width <= MACPAINT_WIDTH && height <= MACPAINT_HEIGHT;
        placement = fits ? Placement::scale : Placement::fit;
        scale = 1;
    }
    Placed placed{0, 0, MACPAINT_WIDTH, MACPAINT_HEIGHT, 0};
    if (placement == Placement::scale) {
        placed.width = width * scale;
        placed.height = height * scale;
        placed.scale = scale;
    } else if (placement == Placement::fit) {
        // The side that meets the page's edge first takes the page's
        // length; the other is rounded to the nearest pixel.
        if (width * MACPAINT_HEIGHT >= height * MACPAINT_WIDTH) {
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
    std::int64_t loaded = -1;
    for (std::int32_t y = 0; y < visible.height; ++y) {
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

// The visible part in light, cut from the picture resampled to its placed
// size (no larger than the page): shrunk by area averaging, enlarged
// smoothly.
[[nodiscard]] LinearImage resampled(const Raster& picture, const ToneTable& tone,
                                    const Placed& placed, const Visible& visible)
{
    const LinearImage scaled = resample(picture, tone, static_cast<std::int32_t>(placed.width),
                                        static_cast<std::int32_t>(placed.height));
    LinearImage light(visible.width, visible.height);
    const auto fromX = static_cast<std::int32_t>(visible.left - placed.left);
    const auto fromY = static_cast<std::int32_t>(visible.top - placed.top);
    for (std::int32_t y = 0; y < visible.height; ++y) {
        const float* const from = scaled.row(fromY + y) + fromX;
        std::copy(from, from + visible.width, light.row(y));
    }
    return light;
}

constexpr std::int32_t PAGE_ROW_BYTES = MACPAINT_WIDTH / 8;

// Whether the page is the picture's own pixels: a bilevel picture placed
// pixel for pixel whose two levels come to light 0 and 1 exactly. Then every
// dither gives each pixel its own colour: error diffusion has no error to
// carry from 0 or 1, and the ordered cuts, (m + 0.5) / 64, lie strictly
// between them, as does a threshold's light from level 1 up (level 0's is 0,
// which makes every pixel white, and takes the general path).
[[nodiscard]] bool keepsItsPixels(const Raster& picture, const Placed& placed, float blackLight,
                                  float whiteLight, const DitherOptions& dither) noexcept
{
    const bool exact = (blackLight == 0.0F && whiteLight == 1.0F) ||
                       (blackLight == 1.0F && whiteLight == 0.0F);
    const auto cutBetween = [&dither] {
        const float cut = lightOfSrgbLevel(dither.threshold);
        return cut > 0.0F && cut <= 1.0F;
    };
    return picture.kind() == Raster::Kind::bilevel && placed.scale == 1 && exact &&
           (dither.method != DitherMethod::threshold || cutBetween());
}

// Copies `count` bytes, each XOR `flip`, eight at a time: the packages'
// build (-O2) leaves a byte loop unvectorised, at several instructions a
// byte.
void copyFlipped(const std::uint8_t* in, std::size_t count, std::uint8_t flip,
                 std::uint8_t* out) noexcept
{
    const std::uint64_t wide = std::uint64_t{0x0101010101010101} * flip;
    std::size_t b = 0;
    for (; b + sizeof wide <= count; b += sizeof wide) {
        std::uint64_t word = 0;
        std::memcpy(&word, in + b, sizeof word);
        word ^= wide;
        std::memcpy(out + b, &word, sizeof word);
    }
    for (; b < count; ++b) {
        out[b] = static_cast<std::uint8_t>(in[b] ^ flip);
    }
}

// The page of a picture that keeps its pixels: each visible row's bits
// moved to their place, turned to 1 bits black, and cut at the visible
// part's edges; every other byte of the page white. Every byte of the page
// is written.
void copyBits(const Raster& picture, float blackLight, float whiteLight, const Placed& placed,
              const Visible& visible, Raster& page) noexcept
{
    // A 1 bit of the picture is black on the page when its light is 0.
    const bool oneBitBlack = (picture.oneBitsAreBlack() ? blackLight : whiteLight) == 0.0F;
    const auto flip = static_cast<std::uint8_t>(oneBitBlack ? 0x00 : 0xFF);

    const std::int32_t firstByte = visible.left / 8;
    const std::int32_t lastByte = (visible.left + visible.width - 1) / 8;
    const auto byteCount = static_cast<std::size_t>(lastByte - firstByte + 1);
    // Page byte b holds the picture's columns from 8 b - left on, which start
    // in picture byte floor((8 b - left) / 8), shift bits into it.
    const std::int64_t firstColumn = std::int64_t{8} * firstByte - placed.left;
    const std::int64_t firstSource = firstColumn >= 0 ? firstColumn / 8 : (firstColumn - 7) / 8;
    const auto shift = static_cast<std::uint32_t>(firstColumn - 8 * firstSource);
    // The picture's bytes from firstSource on, one more than the page's,
    // 0 (white, once flipped) where they lie outside the picture's row.
    const auto stride = static_cast<std::int64_t>(picture.stride());
    const std::int64_t from = std::clamp<std::int64_t>(firstSource, 0, stride);
    const std::int64_t to =
        std::clamp<std::int64_t>(firstSource + static_cast<std::int64_t>(byteCount) + 1, 0, stride);
    // Whole bytes, all inside the picture's row, are copied as they are.
    const bool whole = shift == 0 && from == firstSource &&
                       firstSource + static_cast<std::int64_t>(byteCount) <= stride;
    std::array<std::uint8_t, PAGE_ROW_BYTES + 1> window{};

    const auto firstMask = static_cast<std::uint8_t>(0xFFu >> (visible.left % 8));
    const auto lastMask =
        static_cast<std::uint8_t>(0xFFu << (7 - (visible.left + visible.width - 1) % 8));
    for (std::int32_t y = 0; y < MACPAINT_HEIGHT; ++y) {
        if (y < visible.top || y >= visible.top + visible.height) {
            std::fill_n(page.row(y), PAGE_ROW_BYTES, std::uint8_t{0});
        }
    }
    for (std::int32_t y = 0; y < visible.height; ++y) {
        const std::uint8_t* const source =
            picture.row(static_cast<std::int32_t>(visible.top + y - placed.top));
        std::uint8_t* const row = page.row(visible.top + y);
        std::fill_n(row, firstByte, std::uint8_t{0});
        std::fill(row + lastByte + 1, row + PAGE_ROW_BYTES, std::uint8_t{0});
        std::uint8_t* const out = row + firstByte;
        if (whole) {
            copyFlipped(source + firstSource, byteCount, flip, out);
        } else {
            window.fill(flip);
            std::memcpy(window.data() + (from - firstSource), source + from,
                        static_cast<std::size_t>(to - from));
            for (std::size_t b = 0; b < byteCount; ++b) {
                const auto bits = static_cast<std::uint8_t>((window[b] << shift) |
                                                            (window[b + 1] >> (8 - shift)));
                out[b] = static_cast<std::uint8_t>(bits ^ flip);
            }
        }
        out[0] = static_cast<std::uint8_t>(out[0] & firstMask);
        out[byteCount - 1] = static_cast<std::uint8_t>(out[byteCount - 1] & lastMask);
    }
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
    if (left >= right || top >= bottom) {
        throw Failure(subject, "the offset puts the whole picture off the page");
    }
    const Visible visible{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                          static_cast<std::int32_t>(right - left),
                          static_cast<std::int32_t>(bottom - top)};

    // A bilevel picture's levels are 0 (black) and 255.
    const float blackLight = lightOfLevel(picture, options.adjustments, 0);
    const float whiteLight = lightOfLevel(picture, options.adjustments, 255);
    if (keepsItsPixels(picture, placed, blackLight, whiteLight, options.dither)) {
        Raster page = Raster::bilevelForOverwrite(subject, MACPAINT_WIDTH, MACPAINT_HEIGHT, true);
        copyBits(picture, blackLight, whiteLight, placed, visible, page);
        return page;
    }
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
