// Bitmaps for the kernel's tests: an owner that frees what it holds, and
// pixel access at every depth in the kernel's documented formats.
#ifndef TESTS_KERNEL_BITMAP_HELPERS_H
#define TESTS_KERNEL_BITMAP_HELPERS_H

#include <cstdint>
#include <vector>

#include "kernel/hostkrn.h"

namespace kernel_test {

inline constexpr std::int32_t allDepths[] = {1, 4, 8, 16, 24, 32};

// A descriptor set up by the kernel and freed with it.
class Bitmap {
public:
    Bitmap() = default;
    Bitmap(std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel)
    {
        result_ = krnBitmapInit(&descriptor_, width, height, bitsPerPixel);
    }
    ~Bitmap() { static_cast<void>(krnBitmapFree(&descriptor_)); }
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    [[nodiscard]] std::int32_t initResult() const { return result_; }
    [[nodiscard]] BitmapDescriptor& operator*() { return descriptor_; }
    [[nodiscard]] BitmapDescriptor* operator->() { return &descriptor_; }
    [[nodiscard]] BitmapDescriptor* get() { return &descriptor_; }

private:
    BitmapDescriptor descriptor_{};
    std::int32_t result_ = 0;
};

// The raw value of a pixel: an index or grey level at 1, 4 and 8 bits, the
// 16-bit word, and the bytes of 24- and 32-bit pixels first byte highest.
[[nodiscard]] inline std::uint32_t pixelIn(const std::uint8_t* row, std::int32_t bitsPerPixel,
                                           std::int32_t x)
{
    const auto at = static_cast<std::size_t>(x);
    switch (bitsPerPixel) {
    case 1:
        return row[at / 8] >> (7 - at % 8) & 1u;
    case 4:
        return row[at / 2] >> (at % 2 == 0 ? 4 : 0) & 15u;
    case 8:
        return row[at];
    case 16:
        return static_cast<std::uint32_t>(row[2 * at] | row[2 * at + 1] << 8);
    case 24:
        return static_cast<std::uint32_t>(row[3 * at] << 16 | row[3 * at + 1] << 8 |
                                          row[3 * at + 2]);
    default:
        return static_cast<std::uint32_t>(row[4 * at]) << 24 |
               static_cast<std::uint32_t>(row[4 * at + 1] << 16 | row[4 * at + 2] << 8 |
                                          row[4 * at + 3]);
    }
}

[[nodiscard]] inline std::uint32_t pixel(const BitmapDescriptor& bitmap, std::int32_t x,
                                         std::int32_t y)
{
    return pixelIn(krnBitmapRowAddress(&bitmap, y), bitmap.BitsPerPixel, x);
}

inline void setPixel(BitmapDescriptor& bitmap, std::int32_t x, std::int32_t y, std::uint32_t value)
{
    std::uint8_t* row = krnBitmapRowAddress(&bitmap, y);
    const auto at = static_cast<std::size_t>(x);
    const auto byte = [](std::uint32_t v, int shift) {
        return static_cast<std::uint8_t>(v >> shift & 0xFFu);
    };
    switch (bitmap.BitsPerPixel) {
    case 1: {
        const auto mask = static_cast<std::uint8_t>(0x80u >> at % 8);
        row[at / 8] = static_cast<std::uint8_t>((row[at / 8] & ~mask) | ((value & 1u) != 0 ? mask : 0));
        break;
    }
    case 4: {
        const int shift = at % 2 == 0 ? 4 : 0;
        row[at / 2] = static_cast<std::uint8_t>((row[at / 2] & ~(15u << shift)) | (value & 15u) << shift);
        break;
    }
    case 8:
        row[at] = byte(value, 0);
        break;
    case 16:
        row[2 * at] = byte(value, 0);
        row[2 * at + 1] = byte(value, 8);
        break;
    case 24:
        row[3 * at] = byte(value, 16);
        row[3 * at + 1] = byte(value, 8);
        row[3 * at + 2] = byte(value, 0);
        break;
    default:
        row[4 * at] = byte(value, 24);
        row[4 * at + 1] = byte(value, 16);
        row[4 * at + 2] = byte(value, 8);
        row[4 * at + 3] = byte(value, 0);
        break;
    }
}

// A 16-bit pixel from its three 5-bit fields, highest first.
[[nodiscard]] constexpr std::uint32_t word555(std::uint32_t high, std::uint32_t middle,
                                              std::uint32_t low)
{
    return high << 10 | middle << 5 | low;
}

// Every image row's pixels, top row first.
[[nodiscard]] inline std::vector<std::uint32_t> pixels(const BitmapDescriptor& bitmap)
{
    std::vector<std::uint32_t> values;
    values.reserve(static_cast<std::size_t>(bitmap.Width) * static_cast<std::size_t>(bitmap.Height));
    for (std::int32_t y = 0; y < bitmap.Height; ++y) {
        const std::uint8_t* row = krnBitmapRowAddress(&bitmap, y);
        for (std::int32_t x = 0; x < bitmap.Width; ++x) {
            values.push_back(pixelIn(row, bitmap.BitsPerPixel, x));
        }
    }
    return values;
}

} // namespace kernel_test

#endif // TESTS_KERNEL_BITMAP_HELPERS_H
