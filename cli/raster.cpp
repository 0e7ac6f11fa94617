/*
 * Makes the pixel buffers of pictures, one byte a pixel for grey and one bit for bilevel, and
 * centres a picture on a white canvas of a wanted ratio. The factory functions check the size
 * before they narrow it to 32 bits and allocate, so the constructor relies on sizes already
 * checked. The canvas is made by the same factories and is held to the same limits.
 */
#include "cli/raster.h"

#include <algorithm>

#include "cli/errors.h"

namespace cli {
namespace {

// The largest image the program takes in: a quarter of a gigapixel, so that
// a grey copy and the kernel's bitmap of it stay within reach of memory.
constexpr std::int64_t MAX_PIXELS = std::int64_t{1} << 28;
constexpr std::int64_t MAX_SIDE = std::int64_t{1} << 20;

constexpr std::uint8_t WHITE = 255;

} // namespace

void Raster::checkSize(const std::string& subject, std::int64_t width, std::int64_t height)
{
    if (width <= 0 || height <= 0) {
        throw Failure(subject, "the image has no pixels (" + std::to_string(width) + " x " +
                                   std::to_string(height) + ")");
    }
    // The sides are tested first, so the product is at most 2^40 and cannot overflow. Both limits
    // matter: 20,000 x 20,000 passes the side limit but, at 400,000,000 pixels, exceeds the
    // 268,435,456 allowed.
    if (width > MAX_SIDE || height > MAX_SIDE || width * height > MAX_PIXELS) {
        throw Failure(subject, "the image is too large (" + std::to_string(width) + " x " +
                                   std::to_string(height) + ")");
    }
}

// A bilevel row is rounded up to whole bytes: a width of 10 gives (10 + 7) / 8 = 2. The size of
// pixels_ is computed from stride_, so stride_ must be declared before it in the class.
Raster::Raster(Kind kind, std::int32_t width, std::int32_t height, bool oneBitsAreBlack,
               bool zeroed)
    : kind_(kind), width_(width), height_(height), oneBitsAreBlack_(oneBitsAreBlack),
      stride_(kind == Kind::bilevel ? (static_cast<std::size_t>(width) + 7) / 8
                                    : static_cast<std::size_t>(width)),
      pixels_(std::make_unique_for_overwrite<std::uint8_t[]>(stride_ *
                                                             static_cast<std::size_t>(height)))
{
    if (zeroed) {
        std::fill_n(pixels_.get(), stride_ * static_cast<std::size_t>(height), std::uint8_t{0});
    }
}

Raster Raster::bilevel(const std::string& subject, std::int64_t width, std::int64_t height,
                       bool oneBitsAreBlack)
{
    checkSize(subject, width, height);
    return Raster(Kind::bilevel, static_cast<std::int32_t>(width),
                  static_cast<std::int32_t>(height), oneBitsAreBlack, true);
}

// The pixels start out indeterminate, so the caller must write each byte before it is read, the
// spare bits at the row ends included if whole bytes are used.
Raster Raster::bilevelForOverwrite(const std::string& subject, std::int64_t width,
                                   std::int64_t height, bool oneBitsAreBlack)
{
    checkSize(subject, width, height);
    return Raster(Kind::bilevel, static_cast<std::int32_t>(width),
                  static_cast<std::int32_t>(height), oneBitsAreBlack, false);
}

Raster Raster::grey(const std::string& subject, std::int64_t width, std::int64_t height)
{
    checkSize(subject, width, height);
    return Raster(Kind::grey, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                  false, true);
}

// Both ratio numbers must be positive, as each may be a divisor. A 100 x 50 picture at 3:4
// compares 400 with 150, so the height grows to (400 + 1) / 3 = 133; top is 41, leaving 41 white
// rows above and 42 below. Throws Failure if the grown canvas is over the limits.
Raster placeOnWhite(const std::string& subject, const Raster& raster, std::int32_t ratioWidth,
                    std::int32_t ratioHeight)
{
    const std::int64_t width = raster.width();
    const std::int64_t height = raster.height();
    // Grow the side that is short for the ratio, rounding to the nearest pixel.
    std::int64_t canvasWidth = width;
    std::int64_t canvasHeight = height;
    // Compares the two ratios by cross products, so no fraction is lost. When they are equal the
    // other branch gives back the width unchanged.
    if (width * ratioHeight > height * ratioWidth) {
        canvasHeight = (width * ratioHeight + ratioWidth / 2) / ratioWidth;
    } else {
        canvasWidth = (height * ratioWidth + ratioHeight / 2) / ratioHeight;
    }
    canvasWidth = std::max(canvasWidth, width);
    canvasHeight = std::max(canvasHeight, height);
    const auto left = static_cast<std::int32_t>((canvasWidth - width) / 2);
    const auto top = static_cast<std::int32_t>((canvasHeight - height) / 2);

    if (raster.kind() == Raster::Kind::grey) {
        Raster canvas = Raster::grey(subject, canvasWidth, canvasHeight);
        // A new grey raster is all zero, which is black, so the margins have to be filled.
        for (std::int32_t y = 0; y < canvas.height(); ++y) {
            std::fill_n(canvas.row(y), canvas.stride(), WHITE);
        }
        for (std::int32_t y = 0; y < raster.height(); ++y) {
            std::copy_n(raster.row(y), raster.width(), canvas.row(top + y) + left);
        }
        return canvas;
    }

    // Bilevel: white is a 0 bit when 1 bits are black, a 1 bit otherwise.
    Raster canvas = Raster::bilevel(subject, canvasWidth, canvasHeight, raster.oneBitsAreBlack());
    const std::uint8_t whiteByte = raster.oneBitsAreBlack() ? 0x00 : 0xFF;
    for (std::int32_t y = 0; y < canvas.height(); ++y) {
        std::fill_n(canvas.row(y), canvas.stride(), whiteByte);
    }
    for (std::int32_t y = 0; y < raster.height(); ++y) {
        const std::uint8_t* const source = raster.row(y);
        std::uint8_t* const target = canvas.row(top + y);
        // Goes bit by bit because left need not be a multiple of 8. With left 6, pixel 3 comes
        // from bit 4 of source byte 0 and goes to column 9, mask 0x40 of target byte 1.
        for (std::int32_t x = 0; x < raster.width(); ++x) {
            const std::int32_t to = left + x;
            const auto mask = static_cast<std::uint8_t>(0x80u >> (to % 8));
            if (((source[x / 8] >> (7 - x % 8)) & 1) != 0) {
                target[to / 8] = static_cast<std::uint8_t>(target[to / 8] | mask);
            } else {
                // Clearing matters where white is a 1 bit: there the canvas is all ones, and a
                // black pixel would otherwise stay white.
                target[to / 8] = static_cast<std::uint8_t>(target[to / 8] & ~mask);
            }
        }
    }
    return canvas;
}

} // namespace cli
