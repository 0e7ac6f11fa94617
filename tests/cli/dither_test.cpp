// Floyd-Steinberg as the encoder dithers: a flat keeps its light as the
// share of white, has its dots from its first row on, and spreads them
// evenly (tests/support/dot_spacing.h), for dark and light greys alike.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "cli/picture/dither.h"
#include "cli/picture/tone.h"
#include "tests/support/dot_spacing.h"

namespace {

constexpr std::int32_t WIDTH = 576;
constexpr std::int32_t HEIGHT = 720;
// The top rows in which a band would show: at sRGB level 25, Floyd-Steinberg
// started from no error leaves the first 28 rows black.
constexpr std::int32_t TOP_ROWS = 24;

[[nodiscard]] cli::Raster ditheredFlat(float light)
{
    const cli::LinearImage flat(WIDTH, HEIGHT, light);
    return cli::dither("test", flat, cli::DitherOptions{});
}

[[nodiscard]] testsupport::DotSpacing spacingOf(const cli::Raster& bits, std::int32_t firstRow,
                                                std::int32_t rows)
{
    return testsupport::dotSpacing(
        std::span(bits.row(firstRow), static_cast<std::size_t>(rows) * bits.stride()), WIDTH, rows,
        bits.stride());
}

TEST(FloydSteinberg, AFlatHasItsShareOfDotsFromItsFirstRow)
{
    for (const int level : {10, 25, 60, 128, 200, 240, 250}) {
        SCOPED_TRACE("sRGB level " + std::to_string(level));
        const float light = cli::lightOfSrgbLevel(static_cast<std::uint8_t>(level));
        const cli::Raster bits = ditheredFlat(light);
        const testsupport::DotSpacing whole = spacingOf(bits, 0, HEIGHT);
        const double dotLight = light < 0.5F ? light : 1 - light;
        EXPECT_NEAR(whole.share, dotLight, 0.02 * dotLight + 1e-4);
        // The top rows hold about as many dots as any other rows as deep.
        const testsupport::DotSpacing top = spacingOf(bits, 0, TOP_ROWS);
        EXPECT_GT(top.share, 0.6 * whole.share);
        EXPECT_LT(top.share, 1.4 * whole.share);
        EXPECT_LE(whole.firstRow, 2);
    }
}

// R, Clark and Evans's index, of the dots of flat greys, against netpbm's
// pamditherbw (Floyd-Steinberg, serpentine, its errors started at random)
// given a flat of the same light: the mean of five runs of
// bench/dither_evenness.sh, which vary by 0.02. Here R is 1.511, 1.630 and
// 1.730; rows taken left to right from no error gave 0.978 at level 25 (its
// dots in strings along the rows) below a black band 28 rows deep, and
// 1.142 at level 40.
TEST(FloydSteinberg, TheDotsOfAFlatAreAsEvenAsNetpbms)
{
    const struct {
        int level;
        double netpbm;
    } cases[] = {{25, 1.471}, {40, 1.628}, {230, 1.732}};
    for (const auto& c : cases) {
        SCOPED_TRACE("sRGB level " + std::to_string(c.level));
        const cli::Raster bits =
            ditheredFlat(cli::lightOfSrgbLevel(static_cast<std::uint8_t>(c.level)));
        EXPECT_GE(spacingOf(bits, 0, HEIGHT).evenness, c.netpbm - 0.01);
    }
}

// The dot figure itself, on patterns whose R is known.
TEST(DotSpacing, TellsEvenDotsFromStrings)
{
    const auto figureOf = [](auto isDot) {
        cli::Raster bits = cli::Raster::bilevel("test", WIDTH, HEIGHT, true);
        for (std::int32_t y = 0; y < HEIGHT; ++y) {
            for (std::int32_t x = 0; x < WIDTH; ++x) {
                if (!isDot(x, y)) {
                    std::uint8_t& byte = bits.row(y)[x / 8];
                    byte = static_cast<std::uint8_t>(byte | (0x80u >> (x % 8)));
                }
            }
        }
        return spacingOf(bits, 0, HEIGHT);
    };
    // A square lattice, every 8th pixel each way: R = 8 / (8 / 2) = 2.
    const testsupport::DotSpacing lattice =
        figureOf([](std::int32_t x, std::int32_t y) { return x % 8 == 0 && y % 8 == 0; });
    EXPECT_NEAR(lattice.evenness, 2.0, 0.01);
    EXPECT_EQ(lattice.firstRow, 0);
    // About the same share in strings along every 64th row, a dot every
    // pixel: each dot's nearest is 1 away, R = 2 sqrt(share), about 1/4.
    const testsupport::DotSpacing strings =
        figureOf([](std::int32_t, std::int32_t y) { return y % 64 == 3; });
    EXPECT_NEAR(strings.evenness, 2 * std::sqrt(strings.share), 1e-6);
    EXPECT_LT(strings.evenness, 0.3);
    EXPECT_EQ(strings.firstRow, 3);
}

} // namespace
