// Resampling a bitmap to another size at the same depth.
//
// Grey and direct-colour pixels are resampled channel by channel, one axis at
// a time: along an axis that shrinks, each target pixel is the average of the
// source pixels it covers, weighted by the area covered (a box filter); along
// an axis that grows, it is interpolated linearly between the two nearest
// source pixel centres. The weights of a target pixel are fixed-point
// fractions that add up to exactly one, none is negative, and each target
// pixel draws on source pixels at or after those of its left neighbour, so a
// solid colour stays exact and a monotone ramp stays monotone. The sums keep
// every bit until the final rounding, so the result does not depend on which
// axis goes first.
//
// Palette indices, and 1- and 4-bit pixels, come from the nearest source
// pixel: an average of indices is no colour of the palette.
//
// Rows are taken in image order (by Orientation), so the result is the same
// whichever way the rows are stored.
//
// At the bitmap's own size every weight is one and every nearest pixel the
// pixel itself, so the rows are kept as they are rather than resampled: a
// host that saves a bitmap of the right size through a copy pays for the
// copy alone.
#include <algorithm>
#include <cstring>

#include "kernel/kernel_impl.h"
#include "kernel/storage.h"

namespace krn {
namespace {

constexpr int weightBits = 24;
constexpr std::uint32_t weightOne = 1u << weightBits;
// A channel value (at most 255) times the weights of both axes fits 56 bits.
constexpr std::uint64_t roundingHalf = std::uint64_t{1} << (2 * weightBits - 1);

[[nodiscard]] std::uint8_t* imageRow(const BitmapDescriptor& bitmap, std::int32_t row) noexcept
{
    return bitmap.Pixels + static_cast<std::size_t>(storageRow(bitmap, row)) *
                               static_cast<std::size_t>(bitmap.BytesPerLine);
}

// Which source pixels, with which weights, make each target pixel along one
// axis.
class AxisWeights {
public:
    [[nodiscard]] bool build(std::int32_t source, std::int32_t target) noexcept
    {
        taps_ = target < source ? source / target + 2 : 2;
        const std::uint64_t cells = static_cast<std::uint64_t>(target) * static_cast<std::uint64_t>(taps_);
        if (cells > SIZE_MAX) {
            return false;
        }
        first_ = allocateArray<std::int32_t>(static_cast<std::size_t>(target));
        count_ = allocateArray<std::int32_t>(static_cast<std::size_t>(target));
        weights_ = allocateArray<std::uint32_t>(static_cast<std::size_t>(cells));
        if (first_ == nullptr || count_ == nullptr || weights_ == nullptr) {
            return false;
        }
        for (std::int32_t i = 0; i < target; ++i) {
            if (target < source) {
                buildArea(i, source, target);
            } else {
                buildLinear(i, source, target);
            }
        }
        return true;
    }

    [[nodiscard]] std::int32_t first(std::int32_t i) const noexcept { return first_[index(i)]; }
    [[nodiscard]] std::int32_t count(std::int32_t i) const noexcept { return count_[index(i)]; }
    [[nodiscard]] std::uint32_t weight(std::int32_t i, std::int32_t k) const noexcept
    {
        return weightsOf(i)[index(k)];
    }
    [[nodiscard]] const std::uint32_t* weightsOf(std::int32_t i) const noexcept
    {
        return weights_.get() + index(i) * static_cast<std::size_t>(taps_);
    }

private:
    [[nodiscard]] static std::size_t index(std::int32_t i) noexcept
    {
        return static_cast<std::size_t>(i);
    }

    [[nodiscard]] std::uint32_t* weightsToFill(std::int32_t i) noexcept
    {
        return weights_.get() + index(i) * static_cast<std::size_t>(taps_);
    }

    // Target pixel i covers [i * source, (i + 1) * source) in units of which
    // each source pixel spans `target`; each weight is the overlap's share,
    // rounded down, and the largest takes what the rounding left over.
    void buildArea(std::int32_t i, std::int32_t source, std::int32_t target) noexcept
    {
        const std::int64_t start = static_cast<std::int64_t>(i) * source;
        const std::int64_t end = start + source;
        const auto j0 = static_cast<std::int32_t>(start / target);
        const auto j1 = static_cast<std::int32_t>((end - 1) / target);
        first_[index(i)] = j0;
        count_[index(i)] = j1 - j0 + 1;
        std::uint32_t* weights = weightsToFill(i);
        std::uint32_t sum = 0;
        std::size_t largest = 0;
        for (std::int32_t j = j0; j <= j1; ++j) {
            const std::int64_t low = std::max(static_cast<std::int64_t>(j) * target, start);
            const std::int64_t high = std::min(static_cast<std::int64_t>(j + 1) * target, end);
            const std::size_t k = index(j - j0);
            weights[k] = static_cast<std::uint32_t>(static_cast<std::uint64_t>(high - low) *
                                                    weightOne / static_cast<std::uint64_t>(source));
            sum += weights[k];
            if (weights[k] > weights[largest]) {
                largest = k;
            }
        }
        weights[largest] += weightOne - sum;
    }

    // The centre of target pixel i lies at (i + 1/2) * source / target - 1/2
    // in source pixels; in units of 1 / (2 * target) that is
    // (2i + 1) * source - target. Outside the outer centres the edge pixel
    // is repeated.
    void buildLinear(std::int32_t i, std::int32_t source, std::int32_t target) noexcept
    {
        const std::uint64_t centre =
            (2 * static_cast<std::uint64_t>(i) + 1) * static_cast<std::uint64_t>(source);
        const std::uint64_t unit = 2 * static_cast<std::uint64_t>(target);
        std::int32_t j0 = 0;
        std::uint32_t next = 0;
        if (centre > static_cast<std::uint64_t>(target)) {
            const std::uint64_t position = centre - static_cast<std::uint64_t>(target);
            j0 = static_cast<std::int32_t>(position / unit);
            if (j0 >= source - 1) {
                j0 = source - 1;
            } else {
                next = static_cast<std::uint32_t>(position % unit * weightOne / unit);
            }
        }
        first_[index(i)] = j0;
        count_[index(i)] = next == 0 ? 1 : 2;
        std::uint32_t* weights = weightsToFill(i);
        weights[0] = weightOne - next;
        weights[1] = next;
    }

    std::int32_t taps_ = 0;
    Array<std::int32_t> first_;
    Array<std::int32_t> count_;
    Array<std::uint32_t> weights_;
};

// How the pixels of a resampled depth split into channels.
struct ChannelLayout {
    std::int32_t channels;
    bool packed555;  // 16 bits: three 5-bit fields in a little-endian word
};

[[nodiscard]] ChannelLayout channelLayout(std::int32_t bitsPerPixel) noexcept
{
    switch (bitsPerPixel) {
    case 16:
        return {3, true};
    case 24:
        return {3, false};
    case 32:
        return {4, false};
    default:
        return {1, false};
    }
}

// One source row as a run of channel values, one byte each.
[[nodiscard]] const std::uint8_t* channelsOf(const std::uint8_t* row, std::int32_t width,
                                             ChannelLayout layout, std::uint8_t* scratch) noexcept
{
    if (!layout.packed555) {
        return row;
    }
    for (std::int32_t x = 0; x < width; ++x) {
        const auto at = static_cast<std::size_t>(x);
        const auto word = static_cast<std::uint32_t>(row[2 * at] | row[2 * at + 1] << 8);
        scratch[3 * at] = static_cast<std::uint8_t>(word >> 10 & 31u);
        scratch[3 * at + 1] = static_cast<std::uint8_t>(word >> 5 & 31u);
        scratch[3 * at + 2] = static_cast<std::uint8_t>(word & 31u);
    }
    return scratch;
}

void storeChannels(std::uint8_t* row, const std::uint64_t* sums, std::int32_t width,
                   ChannelLayout layout) noexcept
{
    const auto valueAt = [sums](std::size_t i) {
        return static_cast<std::uint32_t>((sums[i] + roundingHalf) >> (2 * weightBits));
    };
    const std::size_t channels = static_cast<std::size_t>(layout.channels);
    for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
        if (layout.packed555) {
            const std::uint32_t word =
                valueAt(3 * x) << 10 | valueAt(3 * x + 1) << 5 | valueAt(3 * x + 2);
            row[2 * x] = static_cast<std::uint8_t>(word & 0xFFu);
            row[2 * x + 1] = static_cast<std::uint8_t>(word >> 8);
        } else {
            for (std::size_t c = 0; c < channels; ++c) {
                row[channels * x + c] = static_cast<std::uint8_t>(valueAt(channels * x + c));
            }
        }
    }
}

[[nodiscard]] std::int32_t resample(const BitmapDescriptor& source,
                                    const BitmapDescriptor& target) noexcept
{
    const ChannelLayout layout = channelLayout(source.BitsPerPixel);
    const auto channels = static_cast<std::size_t>(layout.channels);
    const std::size_t targetValues = static_cast<std::size_t>(target.Width) * channels;
    AxisWeights across;
    AxisWeights down;
    if (!across.build(source.Width, target.Width) || !down.build(source.Height, target.Height)) {
        return KRN_ERR_NO_MEMORY;
    }
    // Consecutive target rows share at most one source row when shrinking and
    // use two neighbouring ones when growing, so two horizontally resampled
    // source rows, kept by the parity of their index, serve every target row.
    Array<std::uint32_t> across0 = allocateArray<std::uint32_t>(targetValues);
    Array<std::uint32_t> across1 = allocateArray<std::uint32_t>(targetValues);
    Array<std::uint64_t> sums = allocateArray<std::uint64_t>(targetValues);
    Array<std::uint8_t> scratch = allocateArray<std::uint8_t>(
        layout.packed555 ? static_cast<std::size_t>(source.Width) * channels : 0);
    if (across0 == nullptr || across1 == nullptr || sums == nullptr || scratch == nullptr) {
        return KRN_ERR_NO_MEMORY;
    }
    std::uint32_t* const cache[2] = {across0.get(), across1.get()};
    std::int32_t cachedRow[2] = {-1, -1};

    for (std::int32_t y = 0; y < target.Height; ++y) {
        std::fill_n(sums.get(), targetValues, std::uint64_t{0});
        for (std::int32_t k = 0; k < down.count(y); ++k) {
            const std::int32_t sourceY = down.first(y) + k;
            const auto slot = static_cast<std::size_t>(sourceY & 1);
            std::uint32_t* const resampled = cache[slot];
            if (cachedRow[slot] != sourceY) {
                const std::uint8_t* values =
                    channelsOf(imageRow(source, sourceY), source.Width, layout, scratch.get());
                for (std::int32_t x = 0; x < target.Width; ++x) {
                    std::uint32_t* out = resampled + static_cast<std::size_t>(x) * channels;
                    std::fill_n(out, channels, 0u);
                    const std::uint8_t* in =
                        values + static_cast<std::size_t>(across.first(x)) * channels;
                    const std::uint32_t* weights = across.weightsOf(x);
                    const auto taps = static_cast<std::size_t>(across.count(x));
                    for (std::size_t t = 0; t < taps; ++t, in += channels) {
                        for (std::size_t c = 0; c < channels; ++c) {
                            out[c] += weights[t] * in[c];
                        }
                    }
                }
                cachedRow[slot] = sourceY;
            }
            const std::uint64_t weight = down.weight(y, k);
            for (std::size_t i = 0; i < targetValues; ++i) {
                sums[i] += weight * resampled[i];
            }
        }
        storeChannels(imageRow(target, y), sums.get(), target.Width, layout);
    }
    return KRN_OK;
}

// The source index whose pixel centre is nearest to that of target index i.
[[nodiscard]] std::int32_t nearest(std::int32_t i, std::int32_t source, std::int32_t target) noexcept
{
    const std::uint64_t index = (2 * static_cast<std::uint64_t>(i) + 1) *
                                static_cast<std::uint64_t>(source) /
                                (2 * static_cast<std::uint64_t>(target));
    return static_cast<std::int32_t>(std::min<std::uint64_t>(index, static_cast<std::uint64_t>(source - 1)));
}

[[nodiscard]] std::int32_t pickNearest(const BitmapDescriptor& source,
                                       const BitmapDescriptor& target) noexcept
{
    Array<std::int32_t> columns = allocateArray<std::int32_t>(static_cast<std::size_t>(target.Width));
    if (columns == nullptr) {
        return KRN_ERR_NO_MEMORY;
    }
    for (std::int32_t x = 0; x < target.Width; ++x) {
        columns[static_cast<std::size_t>(x)] = nearest(x, source.Width, target.Width);
    }
    const auto pixelBytes = static_cast<std::size_t>(source.BitsPerPixel / 8);
    for (std::int32_t y = 0; y < target.Height; ++y) {
        const std::uint8_t* from = imageRow(source, nearest(y, source.Height, target.Height));
        std::uint8_t* to = imageRow(target, y);
        for (std::size_t x = 0; x < static_cast<std::size_t>(target.Width); ++x) {
            const auto sourceX = static_cast<std::size_t>(columns[x]);
            switch (source.BitsPerPixel) {
            case 1: {
                const unsigned bit = from[sourceX / 8] >> (7 - sourceX % 8) & 1u;
                to[x / 8] = static_cast<std::uint8_t>(to[x / 8] | bit << (7 - x % 8));
                break;
            }
            case 4: {
                const unsigned nibble = from[sourceX / 2] >> (sourceX % 2 == 0 ? 4 : 0) & 15u;
                to[x / 2] = static_cast<std::uint8_t>(to[x / 2] | nibble << (x % 2 == 0 ? 4 : 0));
                break;
            }
            default:
                std::memcpy(to + x * pixelBytes, from + sourceX * pixelBytes, pixelBytes);
                break;
            }
        }
    }
    return KRN_OK;
}

[[nodiscard]] bool takesNearest(const BitmapDescriptor& bitmap) noexcept
{
    return bitmap.BitsPerPixel < 8 || (bitmap.BitsPerPixel == 8 && bitmap.ColorCount > 0);
}

// Clears what the resampling never writes: the bits after a row's last pixel
// and, at 16 bits, the unused top bit of every word.
void clearUnusedBits(BitmapDescriptor& bitmap) noexcept
{
    const auto stride = static_cast<std::size_t>(bitmap.BytesPerLine);
    const std::size_t pixelBits =
        static_cast<std::size_t>(bitmap.Width) * static_cast<std::size_t>(bitmap.BitsPerPixel);
    const std::size_t wholeBytes = pixelBits / 8;
    const std::size_t partBits = pixelBits % 8;
    const bool padded = wholeBytes < stride;
    const bool words555 = bitmap.BitsPerPixel == 16;
    if (!padded && !words555) {
        return;
    }
    for (std::int32_t y = 0; y < bitmap.Height; ++y) {
        std::uint8_t* const row = bitmap.Pixels + static_cast<std::size_t>(y) * stride;
        if (padded) {
            std::size_t pad = wholeBytes;
            if (partBits != 0) {
                row[pad] = static_cast<std::uint8_t>(row[pad] & (0xFF00u >> partBits));
                ++pad;
            }
            std::memset(row + pad, 0, stride - pad);
        }
        if (words555) {
            for (std::size_t x = 0; x < static_cast<std::size_t>(bitmap.Width); ++x) {
                row[2 * x + 1] = static_cast<std::uint8_t>(row[2 * x + 1] & 0x7Fu);
            }
        }
    }
}

// A resize to the bitmap's own size, with rows already of the padded length:
// resampling would give every pixel back as it was, so the rows are only
// brought to the form that it writes, in place when the bitmap owns its
// pixels and in a copy of its own when it shares them.
[[nodiscard]] std::int32_t keepSize(BitmapDescriptor& bitmap) noexcept
{
    if ((bitmap.PixelFlags & KRN_PIXELS_OWNED) == 0) {
        const std::size_t bytes = storageBytes(bitmap);
        Array<std::uint8_t> pixels = allocateBytes(bytes);
        if (pixels == nullptr) {
            return KRN_ERR_NO_MEMORY;
        }
        std::memcpy(pixels.get(), bitmap.Pixels, bytes);
        bitmap.Pixels = pixels.release();
        bitmap.PixelFlags = KRN_PIXELS_OWNED;
    }
    clearUnusedBits(bitmap);
    return KRN_OK;
}

} // namespace

std::int32_t bitmapResize(BitmapDescriptor* bitmap, std::int32_t width, std::int32_t height,
                          std::uint32_t flags) noexcept
{
    if (bitmap == nullptr || flags != 0) {
        return KRN_ERR_ARGUMENT;
    }
    const std::int32_t usable = checkPixels(*bitmap);
    if (usable != KRN_OK) {
        return usable;
    }
    const std::int32_t geometry = checkGeometry(width, height, bitmap->BitsPerPixel);
    if (geometry != KRN_OK) {
        return geometry;
    }
    if (bitmap->AccessCount > 0) {
        return KRN_ERR_STATE;
    }
    if (width == bitmap->Width && height == bitmap->Height &&
        bitmap->BytesPerLine == rowBytes(width, bitmap->BitsPerPixel)) {
        return keepSize(*bitmap);
    }
    BitmapDescriptor resized = *bitmap;
    resized.Width = width;
    resized.Height = height;
    resized.BytesPerLine = static_cast<std::int32_t>(rowBytes(width, bitmap->BitsPerPixel));
    Array<std::uint8_t> pixels = allocateArray<std::uint8_t>(storageBytes(resized));
    if (pixels == nullptr) {
        return KRN_ERR_NO_MEMORY;
    }
    resized.Pixels = pixels.get();
    const std::int32_t result =
        takesNearest(*bitmap) ? pickNearest(*bitmap, resized) : resample(*bitmap, resized);
    if (result != KRN_OK) {
        return result;
    }
    if ((bitmap->PixelFlags & KRN_PIXELS_OWNED) != 0) {
        std::free(bitmap->Pixels);
    }
    resized.Pixels = pixels.release();
    resized.PixelFlags = KRN_PIXELS_OWNED;
    *bitmap = resized;
    return KRN_OK;
}

} // namespace krn
