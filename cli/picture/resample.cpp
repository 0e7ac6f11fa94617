#include "cli/picture/resample.h"

#include <algorithm>

namespace cli {
namespace {

// How the cells of a scaled axis (`to` of them) cover the cells of the
// source axis (`from` of them). Measured in 1 / (from * to) of the whole
// axis, source cell i spans [i * to, (i + 1) * to) and scaled cell j spans
// [j * from, (j + 1) * from), so every overlap is a whole number.
class AxisCover {
public:
    AxisCover(std::int64_t from, std::int64_t to) noexcept : from_(from), to_(to) {}

    // The first and last scaled cells that source cell i reaches.
    [[nodiscard]] std::int64_t firstScaled(std::int64_t i) const noexcept
    {
        return i * to_ / from_;
    }
    [[nodiscard]] std::int64_t lastScaled(std::int64_t i) const noexcept
    {
        return ((i + 1) * to_ - 1) / from_;
    }
    [[nodiscard]] std::int64_t firstSource(std::int64_t j) const noexcept
    {
        return j * from_ / to_;
    }
    [[nodiscard]] std::int64_t lastSource(std::int64_t j) const noexcept
    {
        return ((j + 1) * from_ - 1) / to_;
    }
    // The share of scaled cell j that source cell i covers.
    [[nodiscard]] double share(std::int64_t i, std::int64_t j) const noexcept
    {
        const std::int64_t overlap =
            std::min((i + 1) * to_, (j + 1) * from_) - std::max(i * to_, j * from_);
        return static_cast<double>(overlap) / static_cast<double>(from_);
    }

private:
    std::int64_t from_;
    std::int64_t to_;
};

// One scaled column's sources along a row: where they start in `weights`,
// the first source column and how many follow.
struct ColumnSources {
    std::size_t firstWeight;
    std::int32_t firstSource;
    std::int32_t count;
};

} // namespace

LinearImage::LinearImage(std::int32_t width, std::int32_t height, float light)
    : width_(width), height_(height),
      pixels_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), light)
{
}

void rowLight(const Raster& source, const ToneTable& tone, std::int32_t y,
              std::span<float> light) noexcept
{
    const std::uint8_t* const levels = source.row(y);
    if (source.kind() == Raster::Kind::grey) {
        for (std::int32_t x = 0; x < source.width(); ++x) {
            light[static_cast<std::size_t>(x)] = tone[levels[x]];
        }
        return;
    }
    const float oneBit = tone[source.oneBitsAreBlack() ? 0 : 255];
    const float zeroBit = tone[source.oneBitsAreBlack() ? 255 : 0];
    for (std::int32_t x = 0; x < source.width(); ++x) {
        const bool one = ((levels[x / 8] >> (7 - x % 8)) & 1) != 0;
        light[static_cast<std::size_t>(x)] = one ? oneBit : zeroBit;
    }
}

LinearImage areaAverage(const Raster& source, const ToneTable& tone, std::int32_t width,
                        std::int32_t height)
{
    const AxisCover across(source.width(), width);
    const AxisCover down(source.height(), height);

    std::vector<ColumnSources> columns(static_cast<std::size_t>(width));
    std::vector<double> weights;
    for (std::int32_t j = 0; j < width; ++j) {
        const std::int64_t first = across.firstSource(j);
        const std::int64_t last = across.lastSource(j);
        columns[static_cast<std::size_t>(j)] = {weights.size(), static_cast<std::int32_t>(first),
                                                static_cast<std::int32_t>(last - first + 1)};
        for (std::int64_t i = first; i <= last; ++i) {
            weights.push_back(across.share(i, j));
        }
    }

    // Each source row, averaged across, is added to every scaled row it
    // reaches with the share of that row it covers.
    std::vector<double> sums(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    std::vector<float> light(static_cast<std::size_t>(source.width()));
    std::vector<double> acrossRow(static_cast<std::size_t>(width));
    for (std::int32_t y = 0; y < source.height(); ++y) {
        rowLight(source, tone, y, light);
        for (std::size_t j = 0; j < columns.size(); ++j) {
            const ColumnSources& column = columns[j];
            double sum = 0;
            for (std::int32_t k = 0; k < column.count; ++k) {
                sum += weights[column.firstWeight + static_cast<std::size_t>(k)] *
                       light[static_cast<std::size_t>(column.firstSource + k)];
            }
            acrossRow[j] = sum;
        }
        for (std::int64_t row = down.firstScaled(y); row <= down.lastScaled(y); ++row) {
            const double share = down.share(y, row);
            double* const target = sums.data() + static_cast<std::size_t>(row) * columns.size();
            for (std::size_t j = 0; j < columns.size(); ++j) {
                target[j] += share * acrossRow[j];
            }
        }
    }

    LinearImage scaled(width, height);
    for (std::int32_t y = 0; y < height; ++y) {
        const double* const from = sums.data() + static_cast<std::size_t>(y) * columns.size();
        std::transform(from, from + width, scaled.row(y),
                       [](double sum) { return static_cast<float>(sum); });
    }
    return scaled;
}

} // namespace cli
