#include "cli/picture/dither.h"

#include <algorithm>
#include <array>
#include <vector>

#include "cli/picture/tone.h"

namespace cli {
namespace {

constexpr float HALF_LIGHT = 0.5F;
#ifndef SEED_SPAN
#define SEED_SPAN 16
#endif

// Thresholds of ordered dithering: entry m stands for (m + 0.5) / 64.
constexpr std::array<std::array<std::uint8_t, 8>, 8> BAYER{{
    {0, 32, 8, 40, 2, 34, 10, 42},
    {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},
    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},
    {63, 31, 55, 23, 61, 29, 53, 21},
}};
constexpr float BAYER_CELLS = 64.0F;

void setBlack(std::uint8_t* row, std::int32_t x) noexcept
{
    row[x / 8] = static_cast<std::uint8_t>(row[x / 8] | (0x80u >> (x % 8)));
}

// The errors owed to the row being converted and the two below it, with
// two slots of margin at each end so that the edges need no test.
class ErrorRows {
public:
    explicit ErrorRows(std::int32_t width)
    {
        for (std::vector<float>& row : rows_) {
            row.assign(static_cast<std::size_t>(width) + 2 * MARGIN, 0.0F);
        }
    }

    // Row 0 is the current one, 1 the next, 2 the one after; x may be up
    // to two pixels outside the picture.
    [[nodiscard]] float& at(std::size_t row, std::int32_t x) noexcept
    {
        return rows_[row][static_cast<std::size_t>(x + static_cast<std::int32_t>(MARGIN))];
    }

    void nextRow() noexcept
    {
        std::rotate(rows_.begin(), rows_.begin() + 1, rows_.end());
        std::fill(rows_.back().begin(), rows_.back().end(), 0.0F);
    }

private:
    static constexpr std::size_t MARGIN = 2;
    std::array<std::vector<float>, 3> rows_;
};

// One row of Floyd and Steinberg's error diffusion, taken left to right or
// right to left: each pixel's error goes ahead along the row and to the
// three pixels below, mirrored with the direction. `out` null: the errors
// alone are wanted.
void diffuseRow(const float* light, std::uint8_t* out, std::int32_t width, bool leftward,
                ErrorRows& errors) noexcept
{
    const std::int32_t step = leftward ? -1 : 1;
    for (std::int32_t i = 0; i < width; ++i) {
        const std::int32_t x = leftward ? width - 1 - i : i;
        const float level = light[x] + errors.at(0, x);
        const bool black = level < HALF_LIGHT;
        if (black && out != nullptr) {
            setBlack(out, x);
        }
        const float error = level - (black ? 0.0F : 1.0F);
        errors.at(0, x + step) += error * (7.0F / 16);
        errors.at(1, x - step) += error * (3.0F / 16);
        errors.at(1, x) += error * (5.0F / 16);
        errors.at(1, x + step) += error * (1.0F / 16);
    }
    errors.nextRow();
}

// Floyd and Steinberg's dither in serpentine order: each row is taken in the
// other direction from the one before. Taken always left to right, the error
// piles up on one side and the dots of a light or dark flat line up in
// strings along the rows.
//
// The errors the first row starts from are those the picture leaves when
// dithered once from its bottom row up to its top, as if it went on above
// its top edge as its own mirror image. Started from none, a dark flat stays
// black until enough error has come down to make a white dot: a band at the
// top about half a step over the flat's light deep, 28 rows at sRGB level
// 25, 92 at level 10, and the dots below it settle only further down. The
// pass up costs as much as the dither itself (a page: 4 ms); one over the
// top 256 rows alone leaves a dark flat's top rows with half their dots.
void diffuseFloydSteinberg(const LinearImage& picture, Raster& bits)
{
    const std::int32_t width = picture.width();
    const std::int32_t height = picture.height();
    ErrorRows errors(width);
    bool leftward = true;
    for (std::int32_t y = height - 1; y >= 0; --y) {
        diffuseRow(picture.row(y), nullptr, width, leftward, errors);
        leftward = !leftward;
    }
    for (std::int32_t y = 0; y < height; ++y) {
        diffuseRow(picture.row(y), bits.row(y), width, leftward, errors);
        leftward = !leftward;
    }
}

// Atkinson's, as the Macintosh had it: left to right, 1/8 of the error to
// each of six neighbours.
void diffuseAtkinson(const LinearImage& picture, Raster& bits)
{
    ErrorRows errors(picture.width());
    for (std::int32_t y = 0; y < picture.height(); ++y) {
        const float* const light = picture.row(y);
        std::uint8_t* const out = bits.row(y);
        for (std::int32_t x = 0; x < picture.width(); ++x) {
            const float level = light[x] + errors.at(0, x);
            const bool black = level < HALF_LIGHT;
            if (black) {
                setBlack(out, x);
            }
            const float eighth = (level - (black ? 0.0F : 1.0F)) / 8;
            errors.at(0, x + 1) += eighth;
            errors.at(0, x + 2) += eighth;
            errors.at(1, x - 1) += eighth;
            errors.at(1, x) += eighth;
            errors.at(1, x + 1) += eighth;
            errors.at(2, x) += eighth;
        }
        errors.nextRow();
    }
}

void order(const LinearImage& picture, Raster& bits)
{
    for (std::int32_t y = 0; y < picture.height(); ++y) {
        const float* const light = picture.row(y);
        const auto& thresholds = BAYER[static_cast<std::size_t>(y % 8)];
        std::uint8_t* const out = bits.row(y);
        for (std::int32_t x = 0; x < picture.width(); ++x) {
            const float cut = (thresholds[static_cast<std::size_t>(x % 8)] + 0.5F) / BAYER_CELLS;
            if (light[x] < cut) {
                setBlack(out, x);
            }
        }
    }
}

void cut(const LinearImage& picture, Raster& bits, std::uint8_t level)
{
    const float cutLight = lightOfSrgbLevel(level);
    for (std::int32_t y = 0; y < picture.height(); ++y) {
        const float* const light = picture.row(y);
        std::uint8_t* const out = bits.row(y);
        for (std::int32_t x = 0; x < picture.width(); ++x) {
            if (light[x] < cutLight) {
                setBlack(out, x);
            }
        }
    }
}

} // namespace

Raster dither(const std::string& subject, const LinearImage& picture, const DitherOptions& options)
{
    Raster bits = Raster::bilevel(subject, picture.width(), picture.height(), true);
    switch (options.method) {
    case DitherMethod::floydSteinberg:
        diffuseFloydSteinberg(picture, bits);
        break;
    case DitherMethod::atkinson:
        diffuseAtkinson(picture, bits);
        break;
    case DitherMethod::ordered:
        order(picture, bits);
        break;
    case DitherMethod::threshold:
        cut(picture, bits, options.threshold);
        break;
    }
    return bits;
}

} // namespace cli
