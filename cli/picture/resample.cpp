#include "cli/picture/resample.h"

#include <algorithm>
#include <cmath>
#include <deque>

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

void rowLight(const PictureShape& shape, const std::uint8_t* levels, const ToneTable& tone,
              std::span<float> light) noexcept
{
    if (shape.kind == Raster::Kind::grey) {
        // Eight at a time, written out (an -O2 build leaves an inner loop
        // rolled): the lookups do not vectorise, but they share the loop's
        // count and test.
        const auto width = static_cast<std::size_t>(shape.width);
        std::size_t x = 0;
        for (; x + 8 <= width; x += 8) {
            light[x] = tone[levels[x]];
            light[x + 1] = tone[levels[x + 1]];
            light[x + 2] = tone[levels[x + 2]];
            light[x + 3] = tone[levels[x + 3]];
            light[x + 4] = tone[levels[x + 4]];
            light[x + 5] = tone[levels[x + 5]];
            light[x + 6] = tone[levels[x + 6]];
            light[x + 7] = tone[levels[x + 7]];
        }
        for (; x < width; ++x) {
            light[x] = tone[levels[x]];
        }
        return;
    }
    const float oneBit = tone[shape.oneBitsAreBlack ? 0 : 255];
    const float zeroBit = tone[shape.oneBitsAreBlack ? 255 : 0];
    for (std::int32_t x = 0; x < shape.width; ++x) {
        const bool one = ((levels[x / 8] >> (7 - x % 8)) & 1) != 0;
        light[static_cast<std::size_t>(x)] = one ? oneBit : zeroBit;
    }
}

struct Resampler::State {
    State(const PictureShape& source, const ToneTable& toneTable, std::int32_t width,
          std::int32_t height, Window kept)
        : shape(source), tone(toneTable), across(source.width, width),
          down(source.height, height), columns(static_cast<std::size_t>(width)), window(kept),
          result(kept.width, kept.height), light(static_cast<std::size_t>(source.width)),
          acrossRow(columns)
    {
        // The scaled rows each source row adds to, with its weight in each,
        // those of a row listed together: counted, then placed.
        shareStarts.assign(static_cast<std::size_t>(source.height) + 1, 0);
        for (std::size_t row = 0; row < down.size(); ++row) {
            for (const AxisWeights::Tap& tap : down.of(row)) {
                ++shareStarts[static_cast<std::size_t>(tap.source) + 1];
            }
        }
        for (std::size_t y = 1; y < shareStarts.size(); ++y) {
            shareStarts[y] += shareStarts[y - 1];
        }
        shares.resize(shareStarts.back());
        std::vector<std::size_t> placed(shareStarts.begin(), shareStarts.end() - 1);
        for (std::size_t row = 0; row < down.size(); ++row) {
            for (const AxisWeights::Tap& tap : down.of(row)) {
                shares[placed[static_cast<std::size_t>(tap.source)]++] = {
                    static_cast<std::int32_t>(row), tap.weight};
            }
        }
    }

    // Scaled row `row`'s sums, begun (zero) if need be: the rows a source
    // row adds to come in order, so those begun run from firstOpen on.
    [[nodiscard]] double* sumsOf(std::int32_t row)
    {
        while (open.size() <= static_cast<std::size_t>(row - firstOpen)) {
            if (spare.empty()) {
                open.emplace_back(columns);
            } else {
                open.push_back(std::move(spare.back()));
                spare.pop_back();
                std::fill(open.back().begin(), open.back().end(), 0.0);
            }
        }
        return open[static_cast<std::size_t>(row - firstOpen)].data();
    }

    // Scaled rows whose last source row has been taken are complete: their
    // part in the window is kept, in light within black and white (the
    // cubic's lobes below zero may take an enlarged edge a little past
    // them), and their sums are given up.
    void completeUpTo(std::int32_t sourceRow)
    {
        while (firstOpen < static_cast<std::int32_t>(down.size()) &&
               down.of(static_cast<std::size_t>(firstOpen)).back().source <= sourceRow) {
            const double* const sums = sumsOf(firstOpen);
            if (firstOpen >= window.top && firstOpen < window.top + window.height) {
                std::transform(sums + window.left, sums + window.left + window.width,
                               result.row(firstOpen - window.top), [](double sum) {
                                   return static_cast<float>(std::clamp(sum, 0.0, 1.0));
                               });
            }
            spare.push_back(std::move(open.front()));
            open.pop_front();
            ++firstOpen;
        }
    }

    struct RowShare {
        std::int32_t row;
        double weight;
    };

    PictureShape shape;
    ToneTable tone;
    AxisWeights across;
    AxisWeights down;
    std::size_t columns;
    Window window;
    LinearImage result;
    // The shares of source row y are shares[shareStarts[y]] up to
    // shares[shareStarts[y + 1]].
    std::vector<std::size_t> shareStarts;
    std::vector<RowShare> shares;
    std::int32_t next = 0; // the source row to come
    std::int32_t firstOpen = 0;
    std::deque<std::vector<double>> open;
    std::vector<std::vector<double>> spare;
    std::vector<float> light;
    std::vector<double> acrossRow;
};

Resampler::Resampler(const PictureShape& source, const ToneTable& tone, std::int32_t width,
                     std::int32_t height, Window window)
    : state_(std::make_unique<State>(source, tone, width, height, window))
{
}

Resampler::~Resampler() = default;

void Resampler::take(const std::uint8_t* row)
{
    // Each source row, resampled across, is added to every scaled row it
    // reaches with its weight there, the rows in order, so that every sum
    // is made in the same order whichever part is kept.
    State& s = *state_;
    const std::int32_t y = s.next++;
    const auto first = s.shareStarts[static_cast<std::size_t>(y)];
    const auto last = s.shareStarts[static_cast<std::size_t>(y) + 1];
    if (first != last) {
        rowLight(s.shape, row, s.tone, s.light);
        for (std::size_t j = 0; j < s.columns; ++j) {
            double sum = 0;
            for (const AxisWeights::Tap& tap : s.across.of(j)) {
                sum += tap.weight * s.light[static_cast<std::size_t>(tap.source)];
            }
            s.acrossRow[j] = sum;
        }
        for (std::size_t k = first; k < last; ++k) {
            const State::RowShare& share = s.shares[k];
            double* const target = s.sumsOf(share.row);
            for (std::size_t j = 0; j < s.columns; ++j) {
                target[j] += share.weight * s.acrossRow[j];
            }
        }
    }
    s.completeUpTo(y);
}

LinearImage& Resampler::result() noexcept
{
    return state_->result;
}

LinearImage resample(const Raster& source, const ToneTable& tone, std::int32_t width,
                     std::int32_t height)
{
    Resampler resampler(shapeOf(source), tone, width, height, {0, 0, width, height});
    for (std::int32_t y = 0; y < source.height(); ++y) {
        resampler.take(source.row(y));
    }
    return std::move(resampler.result());
}

} // namespace cli
