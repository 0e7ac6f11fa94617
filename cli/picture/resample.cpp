#include "cli/picture/resample.h"

#include <algorithm>
#include <cmath>

namespace cli {
namespace {

// How the cells of a scaled axis (`to` of them) cover the cells of the
// source axis (`from` of them). Measured in 1 / (from * to) of the whole
// axis, source cell i spans [i * to, (i + 1) * to) and scaled cell j spans
// [j * from, (j + 1) * from), so every overlap is a whole number.
class AxisCover {
public:
    AxisCover(std::int64_t from, std::int64_t to) noexcept : from_(from), to_(to) {}

    // The first and last source cells that scaled cell j covers.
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

// Mitchell and Netravali's cubic with B = C = 1/3, at distance d from a
// sample: smooth, with lobes below zero small enough that enlarged edges
// show neither blocks nor rings.
[[nodiscard]] double mitchell(double d) noexcept
{
    constexpr double B = 1.0 / 3;
    constexpr double C = 1.0 / 3;
    d = std::abs(d);
    if (d < 1) {
        return ((12 - 9 * B - 6 * C) * d * d * d + (-18 + 12 * B + 6 * C) * d * d + (6 - 2 * B)) /
               6;
    }
    if (d < 2) {
        return ((-B - 6 * C) * d * d * d + (6 * B + 30 * C) * d * d + (-12 * B - 48 * C) * d +
                (8 * B + 24 * C)) /
               6;
    }
    return 0;
}

// The cubic's reach each side of a sample, in source cells.
constexpr std::int64_t MITCHELL_REACH = 2;

// How each cell of a scaled axis (`to` of them) draws on the cells of the
// source axis (`from` of them): the sources it takes and their weights,
// which add up to 1. Shrunk or kept, a scaled cell is the mean of what it
// covers (AxisCover); enlarged, the cubic is sampled at the cell's centre,
// the edge cells standing in for those beyond, so that the picture grows
// smoothly rather than in blocks.
class AxisWeights {
public:
    struct Tap {
        std::int32_t source;
        double weight;
    };

    AxisWeights(std::int64_t from, std::int64_t to)
    {
        starts_.reserve(static_cast<std::size_t>(to) + 1);
        const AxisCover cover(from, to);
        for (std::int64_t j = 0; j < to; ++j) {
            starts_.push_back(taps_.size());
            if (to <= from) {
                for (std::int64_t i = cover.firstSource(j); i <= cover.lastSource(j); ++i) {
                    taps_.push_back({static_cast<std::int32_t>(i), cover.share(i, j)});
                }
            } else {
                enlarged(from, to, j);
            }
        }
        starts_.push_back(taps_.size());
    }

    [[nodiscard]] std::size_t size() const noexcept { return starts_.size() - 1; }
    [[nodiscard]] std::span<const Tap> of(std::size_t j) const noexcept
    {
        return std::span(taps_).subspan(starts_[j], starts_[j + 1] - starts_[j]);
    }

private:
    void enlarged(std::int64_t from, std::int64_t to, std::int64_t j)
    {
        // The cell's centre in source cells, whose centres lie at i + 1/2.
        const double centre =
            (static_cast<double>(j) + 0.5) * static_cast<double>(from) / static_cast<double>(to) -
            0.5;
        // Rounded down; the conversion alone rounds towards zero.
        const auto truncated = static_cast<std::int64_t>(centre);
        const std::int64_t nearest =
            static_cast<double>(truncated) > centre ? truncated - 1 : truncated;
        const std::size_t first = taps_.size();
        double total = 0;
        for (std::int64_t i = nearest - MITCHELL_REACH + 1; i <= nearest + MITCHELL_REACH; ++i) {
            const double weight = mitchell(static_cast<double>(i) - centre);
            const auto source = static_cast<std::int32_t>(std::clamp<std::int64_t>(i, 0, from - 1));
            total += weight;
            if (taps_.size() > first && taps_.back().source == source) {
                taps_.back().weight += weight;
            } else {
                taps_.push_back({source, weight});
            }
        }
        for (std::size_t k = first; k < taps_.size(); ++k) {
            taps_[k].weight /= total;
        }
    }

    std::vector<std::size_t> starts_;
    std::vector<Tap> taps_;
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

LinearImage resample(const Raster& source, const ToneTable& tone, std::int32_t width,
                     std::int32_t height)
{
    const AxisWeights across(source.width(), width);
    const AxisWeights down(source.height(), height);

    // The scaled rows each source row adds to, with its weight in each.
    struct RowShare {
        std::int32_t row;
        double weight;
    };
    std::vector<std::vector<RowShare>> sharesOf(static_cast<std::size_t>(source.height()));
    for (std::size_t row = 0; row < down.size(); ++row) {
        for (const AxisWeights::Tap& tap : down.of(row)) {
            sharesOf[static_cast<std::size_t>(tap.source)].push_back(
                {static_cast<std::int32_t>(row), tap.weight});
        }
    }

    // Each source row, resampled across, is added to every scaled row it
    // reaches with its weight there.
    const auto columns = static_cast<std::size_t>(width);
    std::vector<double> sums(columns * static_cast<std::size_t>(height));
    std::vector<float> light(static_cast<std::size_t>(source.width()));
    std::vector<double> acrossRow(columns);
    for (std::int32_t y = 0; y < source.height(); ++y) {
        const std::vector<RowShare>& shares = sharesOf[static_cast<std::size_t>(y)];
        if (shares.empty()) {
            continue;
        }
        rowLight(source, tone, y, light);
        for (std::size_t j = 0; j < columns; ++j) {
            double sum = 0;
            for (const AxisWeights::Tap& tap : across.of(j)) {
                sum += tap.weight * light[static_cast<std::size_t>(tap.source)];
            }
            acrossRow[j] = sum;
        }
        for (const RowShare& share : shares) {
            double* const target = sums.data() + static_cast<std::size_t>(share.row) * columns;
            for (std::size_t j = 0; j < columns; ++j) {
                target[j] += share.weight * acrossRow[j];
            }
        }
    }

    // The cubic's lobes below zero may take an enlarged edge a little past
    // black or white: light is kept within them.
    LinearImage scaled(width, height);
    for (std::int32_t y = 0; y < height; ++y) {
        const double* const from = sums.data() + static_cast<std::size_t>(y) * columns;
        std::transform(from, from + width, scaled.row(y), [](double sum) {
            return static_cast<float>(std::clamp(sum, 0.0, 1.0));
        });
    }
    return scaled;
}

} // namespace cli
