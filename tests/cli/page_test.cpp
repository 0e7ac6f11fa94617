// The page of a black-and-white picture placed pixel for pixel is the
// picture's own pixels, whatever the dither: the page made from the bilevel
// picture (whose bits are copied) is the page made from the same picture
// as grey levels 0 and 255 (which is brought to light and dithered).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cli/picture/page.h"
#include "filter/macpaint_filter.h"

namespace {

using cli::DitherMethod;
using cli::Raster;

// Random bits with runs, so that both colours meet every dither's patterns;
// the bits past the width are set, as a reader may leave them.
[[nodiscard]] Raster randomBilevel(std::int32_t width, std::int32_t height, bool oneBitsAreBlack,
                                   std::uint32_t seed)
{
    Raster raster = Raster::bilevel("test", width, height, oneBitsAreBlack);
    std::mt19937 random(seed);
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* const row = raster.row(y);
        for (std::size_t b = 0; b < raster.stride(); ++b) {
            const std::uint32_t kind = random() % 4;
            row[b] = kind == 0 ? 0x00 : kind == 1 ? 0xFF : static_cast<std::uint8_t>(random());
        }
    }
    return raster;
}

[[nodiscard]] Raster asGrey(const Raster& bilevel)
{
    Raster grey = Raster::grey("test", bilevel.width(), bilevel.height());
    for (std::int32_t y = 0; y < bilevel.height(); ++y) {
        for (std::int32_t x = 0; x < bilevel.width(); ++x) {
            const bool one = ((bilevel.row(y)[x / 8] >> (7 - x % 8)) & 1) != 0;
            grey.row(y)[x] = one == bilevel.oneBitsAreBlack() ? 0 : 255;
        }
    }
    return grey;
}

[[nodiscard]] bool samePixels(const Raster& a, const Raster& b)
{
    for (std::int32_t y = 0; y < MACPAINT_HEIGHT; ++y) {
        if (std::memcmp(a.row(y), b.row(y), MACPAINT_WIDTH / 8) != 0) {
            return false;
        }
    }
    return true;
}

struct Picture {
    const char* name;
    std::int32_t width;
    std::int32_t height;
    std::optional<cli::PageOffset> offset;
};

TEST(Page, BlackAndWhitePicturePixelForPixelIsItsOwnPixelsWithEveryDither)
{
    const std::vector<Picture> pictures = {
        {"whole page", MACPAINT_WIDTH, MACPAINT_HEIGHT, std::nullopt},
        {"whole page at the corner", MACPAINT_WIDTH, MACPAINT_HEIGHT, cli::PageOffset{0, 0}},
        {"small, centred", 101, 37, std::nullopt},
        {"odd offset", 203, 150, cli::PageOffset{13, 7}},
        {"one column", 1, 720, cli::PageOffset{575, 0}},
        {"one pixel at a byte's edge", 1, 1, cli::PageOffset{7, 719}},
        {"cut at the left and top", 300, 200, cli::PageOffset{-21, -5}},
        {"cut at the right and bottom", 300, 200, cli::PageOffset{571, 700}},
        {"wider and taller than the page", 900, 800, cli::PageOffset{-45, -33}},
        {"cut on every side", 700, 900, cli::PageOffset{-3, -90}},
    };
    const std::vector<cli::DitherOptions> dithers = {
        {DitherMethod::floydSteinberg, 128}, {DitherMethod::atkinson, 128},
        {DitherMethod::ordered, 128},        {DitherMethod::threshold, 128},
        {DitherMethod::threshold, 1},        {DitherMethod::threshold, 255},
        {DitherMethod::threshold, 0},
    };
    std::uint32_t seed = 1;
    for (const Picture& picture : pictures) {
        for (const bool oneBitsAreBlack : {true, false}) {
            const Raster bilevel =
                randomBilevel(picture.width, picture.height, oneBitsAreBlack, seed++);
            const Raster grey = asGrey(bilevel);
            for (const cli::DitherOptions& dither : dithers) {
                for (const bool invert : {false, true}) {
                    cli::PageOptions options;
                    // Scaled by 1: placed pixel for pixel however large.
                    options.layout.placement = cli::Placement::scale;
                    options.layout.offset = picture.offset;
                    options.adjustments.invert = invert;
                    options.dither = dither;
                    SCOPED_TRACE(std::string(picture.name) + (oneBitsAreBlack ? ", 1 black" : ", 1 white") +
                                 ", dither " + std::to_string(static_cast<int>(dither.method)) +
                                 " at " + std::to_string(dither.threshold) +
                                 (invert ? ", inverted" : ""));
                    EXPECT_TRUE(samePixels(cli::makePage("test", bilevel, options),
                                           cli::makePage("test", grey, options)));
                }
            }
        }
    }
}

} // namespace
