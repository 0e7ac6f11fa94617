// Resampling as the encoder and the contact sheet use it: the light of a
// picture is kept whatever the scale, fine patterns shrink to flat grey
// (area averaging), and enlarged pictures grow smooth.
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
    // The callback runs row by row, left to right, once per pixel, so a seeded generator behind it
    // gives the same noise in each run.
    cli::Raster raster = cli::Raster::grey("test", width, height);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            // The cast keeps only the low eight bits, so level must return 0 to 255; 256 would
            // come out as 0.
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
            // Squares whose coordinates add up to an even number get a one bit, so the top left
            // pixel is a one whichever colour that stands for.
            if ((x + y) % 2 == 0) {
                std::uint8_t& byte = raster.row(y)[x / 8];
                // The leftmost pixel is the highest bit: x = 10 falls in byte 1 under the mask
                // 0x80 >> 2 = 0x20. The OR can only set bits, so the zero squares rely on the
                // raster starting out cleared.
                byte = static_cast<std::uint8_t>(byte | (0x80u >> (x % 8)));
            }
        }
    }
    return raster;
}

// Needs at least one pixel, since an empty image would give 0 / 0. The sum is kept in double so
// that adding up a few hundred thousand floats doesn't blur the small differences the tests look
// for.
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
    const cli::LinearImage same = cli::resample(noise, tone, 97, 61);
    bool exact = true;
    for (std::int32_t y = 0; y < 61; ++y) {
        for (std::int32_t x = 0; x < 97; ++x) {
            exact = exact && same.row(y)[x] == tone[noise.row(y)[x]];
        }
    }
    EXPECT_TRUE(exact);

    for (const bool oneBitsAreBlack : {true, false}) {
        const cli::Raster board = checkerboard(13, 9, oneBitsAreBlack);
        const cli::LinearImage image = cli::resample(board, cli::toneTable(board), 13, 9);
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
            cli::resample(board, cli::toneTable(board), c.toWidth, c.toHeight);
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

TEST(AreaAverage, TheMeanLightIsKept)
{
    std::mt19937 random(11);
    const cli::Raster noise = greyRaster(301, 199, [&](int, int) { return random() % 256; });
    const cli::ToneTable tone = cli::toneTable(noise);
    const double mean = meanLight(cli::resample(noise, tone, 301, 199));
    // Shrunk, every source pixel counts by the area it covers: exactly.
    // Enlarged, the cubic weighs the edges' pixels a little differently.
    const struct {
        std::int32_t width, height;
        double tolerance;
    } cases[] = {{100, 66, 1e-5}, {7, 300, 2e-3},  {1, 1, 1e-5},
                 {577, 401, 2e-3}, {602, 398, 2e-3}, {3000, 2000, 2e-3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        EXPECT_NEAR(meanLight(cli::resample(noise, tone, c.width, c.height)), mean, c.tolerance);
    }
}

// Enlarged, a picture grows smooth: an edge becomes a ramp of many greys
// rather than a step between blocks, a flat stays exactly flat, and nothing
// passes black or white.
TEST(Resample, EnlargingIsSmoothRatherThanBlocks)
{
    const cli::Raster step = greyRaster(8, 2, [](int x, int) { return x < 4 ? 0 : 255; });
    const cli::LinearImage grown = cli::resample(step, cli::toneTable(step), 576, 144);
    const float* const row = grown.row(70);
    std::vector<float> greys;
    for (std::int32_t x = 0; x < 576; ++x) {
        EXPECT_GE(row[x], 0.0F);
        EXPECT_LE(row[x], 1.0F);
        if (x > 0) {
            EXPECT_GE(row[x], row[x - 1]) << x;
        }
        if (row[x] > 0.05F && row[x] < 0.95F) {
            greys.push_back(row[x]);
        }
    }
    // The edge's greys span about one source pixel, 72 page pixels (the
    // cubic's tails, out to two, are nearly black or white); blocks give
    // one grey at most.
    EXPECT_GT(greys.size(), 50U);
    EXPECT_LT(greys.size(), 150U);
    for (std::int32_t y = 0; y < 144; ++y) {
        EXPECT_EQ(grown.row(y)[100], row[100]);
        EXPECT_EQ(grown.row(y)[300], row[300]);
    }

    const cli::Raster flat = greyRaster(5, 3, [](int, int) { return 100; });
    const cli::ToneTable tone = cli::toneTable(flat);
    const cli::LinearImage flatGrown = cli::resample(flat, tone, 576, 345);
    bool flatStays = true;
    for (std::int32_t y = 0; y < 345; ++y) {
        for (std::int32_t x = 0; x < 576; ++x) {
            flatStays = flatStays && std::abs(flatGrown.row(y)[x] - tone[100]) < 1e-6F;
        }
    }
    EXPECT_TRUE(flatStays);

    // A 1-bit picture too: its light is 0 or 1, and its edges come out grey.
    const cli::Raster board = checkerboard(4, 4, true);
    const cli::LinearImage boardGrown = cli::resample(board, cli::toneTable(board), 400, 400);
    float darkest = 1;
    float lightest = 0;
    std::size_t between = 0;
    for (std::int32_t y = 0; y < 400; ++y) {
        for (std::int32_t x = 0; x < 400; ++x) {
            const float light = boardGrown.row(y)[x];
            darkest = std::min(darkest, light);
            lightest = std::max(lightest, light);
            between += light > 0.1F && light < 0.9F ? 1U : 0U;
        }
    }
    EXPECT_GE(darkest, 0.0F);
    EXPECT_LE(lightest, 1.0F);
    EXPECT_GT(between, 400U * 400U / 4);
}

} // namespace

// The page keeps only the part of the scaled picture on it, from rows handed
// over one at a time in a buffer the reader then overwrites: each part must
// be the same part of the whole result, bit for bit, shrunk or enlarged.
TEST(Resample, APartTakenFromRowsAsTheyComeIsThatPartOfTheWhole)
{
    std::mt19937 random(11);
    const cli::Raster noise = greyRaster(301, 517, [&](int, int) { return random() % 256; });
    const cli::ToneTable tone = cli::toneTable(noise);
    const struct {
        std::int32_t width;
        std::int32_t height;
        cli::Window window;
    } cases[] = {
        {100, 171, {0, 0, 100, 171}},   // shrunk, all of it
        {100, 171, {37, 50, 40, 121}},  // shrunk, a part touching the bottom
        {576, 720, {0, 0, 1, 1}},       // enlarged, the first pixel
        {576, 720, {300, 411, 276, 309}}, // enlarged, to the bottom right corner
        {301, 517, {5, 500, 290, 17}},  // at its own size
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " from " +
                     std::to_string(c.window.left) + "," + std::to_string(c.window.top));
        const cli::LinearImage whole = cli::resample(noise, tone, c.width, c.height);
        cli::Resampler part(cli::shapeOf(noise), tone, c.width, c.height, c.window);
        std::vector<std::uint8_t> buffer(noise.stride());
        for (std::int32_t y = 0; y < noise.height(); ++y) {
            std::copy_n(noise.row(y), noise.stride(), buffer.begin());
            part.take(buffer.data());
            std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
        }
        const cli::LinearImage& kept = part.result();
        ASSERT_EQ(kept.width(), c.window.width);
        ASSERT_EQ(kept.height(), c.window.height);
        std::int32_t differing = 0;
        for (std::int32_t y = 0; y < c.window.height; ++y) {
            for (std::int32_t x = 0; x < c.window.width; ++x) {
                differing += kept.row(y)[x] != whole.row(c.window.top + y)[c.window.left + x];
            }
        }
        EXPECT_EQ(differing, 0);
    }
}
