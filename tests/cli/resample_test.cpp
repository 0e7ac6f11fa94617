// Area averaging as the encoder and the contact sheet use it: the light of
// a picture is kept whatever the scale, and fine patterns become flat grey.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "cli/picture/resample.h"

namespace {

// A grey raster of sRGB levels, from level(x, y).
template <typename Level>
[[nodiscard]] cli::Raster greyRaster(std::int32_t width, std::int32_t height, Level level)
{
    cli::Raster raster = cli::Raster::grey("test", width, height);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            raster.row(y)[x] = static_cast<std::uint8_t>(level(x, y));
        }
    }
    return raster;
}

[[nodiscard]] cli::Raster checkerboard(std::int32_t width, std::int32_t height,
                                       bool oneBitsAreBlack)
{
    cli::Raster raster = cli::Raster::bilevel("test", width, height, oneBitsAreBlack);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            if ((x + y) % 2 == 0) {
                std::uint8_t& byte = raster.row(y)[x / 8];
                byte = static_cast<std::uint8_t>(byte | (0x80u >> (x % 8)));
            }
        }
    }
    return raster;
}

[[nodiscard]] double meanLight(const cli::LinearImage& image)
{
    double sum = 0;
    for (std::int32_t y = 0; y < image.height(); ++y) {
        for (std::int32_t x = 0; x < image.width(); ++x) {
            sum += image.row(y)[x];
        }
    }
    return sum / image.width() / image.height();
}

TEST(AreaAverage, AtItsOwnSizeEveryPixelComesBackAsItIs)
{
    std::mt19937 random(7);
    const cli::Raster noise = greyRaster(97, 61, [&](int, int) { return random() % 256; });
    const cli::ToneTable tone = cli::toneTable(noise);
    const cli::LinearImage same = cli::areaAverage(noise, tone, 97, 61);
    bool exact = true;
    for (std::int32_t y = 0; y < 61; ++y) {
        for (std::int32_t x = 0; x < 97; ++x) {
            exact = exact && same.row(y)[x] == tone[noise.row(y)[x]];
        }
    }
    EXPECT_TRUE(exact);

    for (const bool oneBitsAreBlack : {true, false}) {
        const cli::Raster board = checkerboard(13, 9, oneBitsAreBlack);
        const cli::LinearImage image = cli::areaAverage(board, cli::toneTable(board), 13, 9);
        bool bitExact = true;
        for (std::int32_t y = 0; y < 9; ++y) {
            for (std::int32_t x = 0; x < 13; ++x) {
                const bool oneBit = (x + y) % 2 == 0;
                bitExact = bitExact && image.row(y)[x] == (oneBit == oneBitsAreBlack ? 0.0F : 1.0F);
            }
        }
        EXPECT_TRUE(bitExact) << "ones black: " << oneBitsAreBlack;
    }
}

TEST(AreaAverage, ACheckerboardShrinksWithoutBands)
{
    // Nearest-neighbour or bilinear shrinking of a checkerboard doubles or
    // drops whole rows and columns, which shows as bands; averaged, every
    // row and column keeps half the light. Shrunk by 1.5 or more, every
    // pixel is close to half grey; shrunk by less, a pixel that covers
    // mostly one square stays close to it.
    const struct {
        std::int32_t width, height, toWidth, toHeight;
        bool flat;
    } cases[] = {{1000, 1250, 576, 720, true}, {1151, 1439, 576, 720, true},
                 {20000, 16, 576, 1, true},    {64, 64, 5, 3, true},
                 {2, 2, 1, 1, true},           {600, 750, 576, 720, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " to " +
                     std::to_string(c.toWidth) + " x " + std::to_string(c.toHeight));
        const cli::Raster board = checkerboard(c.width, c.height, true);
        const cli::LinearImage image =
            cli::areaAverage(board, cli::toneTable(board), c.toWidth, c.toHeight);
        ASSERT_EQ(image.width(), c.toWidth);
        ASSERT_EQ(image.height(), c.toHeight);
        std::vector<double> rows(static_cast<std::size_t>(image.height()));
        std::vector<double> columns(static_cast<std::size_t>(image.width()));
        float darkest = 1;
        float lightest = 0;
        for (std::int32_t y = 0; y < image.height(); ++y) {
            for (std::int32_t x = 0; x < image.width(); ++x) {
                const float light = image.row(y)[x];
                rows[static_cast<std::size_t>(y)] += static_cast<double>(light) / image.width();
                columns[static_cast<std::size_t>(x)] += static_cast<double>(light) / image.height();
                darkest = std::min(darkest, light);
                lightest = std::max(lightest, light);
            }
        }
        EXPECT_NEAR(meanLight(image), 0.5, 0.005);
        for (const std::vector<double>* line : {&rows, &columns}) {
            EXPECT_NEAR(*std::min_element(line->begin(), line->end()), 0.5, 0.02);
            EXPECT_NEAR(*std::max_element(line->begin(), line->end()), 0.5, 0.02);
        }
        if (c.flat) {
            EXPECT_GT(darkest, 0.48F);
            EXPECT_LT(lightest, 0.52F);
        }
    }
}

TEST(AreaAverage, TheMeanLightIsKeptAndEnlargingRepeatsPixels)
{
    std::mt19937 random(11);
    const cli::Raster noise = greyRaster(301, 199, [&](int, int) { return random() % 256; });
    const cli::ToneTable tone = cli::toneTable(noise);
    const double mean = meanLight(cli::areaAverage(noise, tone, 301, 199));
    for (const auto& [width, height] : {std::pair{100, 66}, std::pair{7, 300}, std::pair{1, 1},
                                        std::pair{577, 401}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        EXPECT_NEAR(meanLight(cli::areaAverage(noise, tone, width, height)), mean, 1e-5);
    }

    const cli::LinearImage doubled = cli::areaAverage(noise, tone, 602, 398);
    bool repeated = true;
    for (std::int32_t y = 0; y < 398; ++y) {
        for (std::int32_t x = 0; x < 602; ++x) {
            repeated = repeated &&
                       std::abs(doubled.row(y)[x] - tone[noise.row(y / 2)[x / 2]]) < 1e-6F;
        }
    }
    EXPECT_TRUE(repeated);
}

} // namespace
