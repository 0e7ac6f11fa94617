/*
 * Makes the pixel store behind an image and refuses sizes it will not hold. The factories that
 * take 64-bit sides run checkSize first, and only then narrow the sides to 32 bits and call a
 * private constructor, which checks nothing itself. adoptBilevel skips that check, so its caller
 * answers for the size and the buffer's length.
 */
#include "cli/picture/raster.h"

#include <algorithm>
#include <utility>

#include "cli/errors.h"

namespace cli {
namespace {

// The largest image the program takes in: a quarter of a gigapixel, so that
// a grey copy and the kernel's bitmap of it stay within reach of memory.
constexpr std::int64_t MAX_PIXELS = std::int64_t{1} << 28;
constexpr std::int64_t MAX_SIDE = std::int64_t{1} << 20;

} // namespace

void Raster::checkSize(const std::string& subject, std::int64_t width, std::int64_t height)
{
    if (width <= 0 || height <= 0) {
        throw Failure(subject, "the image has no pixels (" + std::to_string(width) + " x " +
                                   std::to_string(height) + ")");
    }
    // The sides are tested before the product, so the multiplication sees values of at most 2^20
    // and cannot overflow. 16384 x 16384 is exactly 2^28 and passes; 16385 x 16384 throws.
    if (width > MAX_SIDE || height > MAX_SIDE || width * height > MAX_PIXELS) {
        throw Failure(subject, "the image is too large (" + std::to_string(width) + " x " +
                                   std::to_string(height) + ")");
    }
}

Raster::Raster(Kind kind, std::int32_t width, std::int32_t height, bool oneBitsAreBlack,
               bool zeroed)
    : kind_(kind), width_(width), height_(height), oneBitsAreBlack_(oneBitsAreBlack),
      stride_(strideOf(kind, width)),
      // Left undefined, as make_unique_for_overwrite leaves them, which the
      // C++ library of the WebAssembly build lacks.
      pixels_(new std::uint8_t[stride_ * static_cast<std::size_t>(height)])
{
    // This clears the padding of bilevel rows too: 10 pixels take 2 bytes, 6 bits of them unused.
    if (zeroed) {
        std::fill_n(pixels_.get(), stride_ * static_cast<std::size_t>(height), std::uint8_t{0});
    }
}

// Allocates nothing, so it can be noexcept; the buffer must be laid out with the stride worked out
// here, 72 bytes for a width of 576.
Raster::Raster(std::int32_t width, std::int32_t height, bool oneBitsAreBlack,
               std::unique_ptr<std::uint8_t[]> pixels) noexcept
    : kind_(Kind::bilevel), width_(width), height_(height), oneBitsAreBlack_(oneBitsAreBlack),
      stride_((static_cast<std::size_t>(width) + 7) / 8), pixels_(std::move(pixels))
{
}

Raster Raster::adoptBilevel(std::int32_t width, std::int32_t height, bool oneBitsAreBlack,
                            std::unique_ptr<std::uint8_t[]> pixels) noexcept
{
    return Raster(width, height, oneBitsAreBlack, std::move(pixels));
}

Raster Raster::bilevel(const std::string& subject, std::int64_t width, std::int64_t height,
                       bool oneBitsAreBlack)
{
    checkSize(subject, width, height);
    return Raster(Kind::bilevel, static_cast<std::int32_t>(width),
                  static_cast<std::int32_t>(height), oneBitsAreBlack, true);
}

Raster Raster::bilevelForOverwrite(const std::string& subject, std::int64_t width,
                                   std::int64_t height, bool oneBitsAreBlack)
{
    checkSize(subject, width, height);
    return Raster(Kind::bilevel, static_cast<std::int32_t>(width),
                  static_cast<std::int32_t>(height), oneBitsAreBlack, false);
}

// The picture starts out black, and without an encoding gamma, so its levels count as sRGB's until
// one is set.
Raster Raster::grey(const std::string& subject, std::int64_t width, std::int64_t height)
{
    checkSize(subject, width, height);
    return Raster(Kind::grey, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                  false, true);
}

} // namespace cli
