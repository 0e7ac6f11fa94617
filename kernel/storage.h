// Pixel storage shared by the bitmap services: the row stride of a depth, the
// checks on a descriptor's geometry, and owned blocks from the C heap.
#ifndef KERNEL_STORAGE_H
#define KERNEL_STORAGE_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <type_traits>

#include "kernel/hostkrn.h"

namespace krn {

struct FreeDeleter {
    void operator()(void* block) const noexcept { std::free(block); }
};

// A zeroed heap array of plain values; null when there is no memory.
template <typename T>
using Array = std::unique_ptr<T[], FreeDeleter>;

template <typename T>
[[nodiscard]] Array<T> allocateArray(std::size_t count) noexcept
{
    static_assert(std::is_trivial_v<T>);
    if (count > SIZE_MAX / sizeof(T)) {
        return nullptr;
    }
    return Array<T>(static_cast<T*>(std::calloc(count == 0 ? 1 : count, sizeof(T))));
}

// Uninitialised storage, for bytes that are all written at once (a copy);
// null when there is no memory.
[[nodiscard]] inline Array<std::uint8_t> allocateBytes(std::size_t count) noexcept
{
    return Array<std::uint8_t>(static_cast<std::uint8_t*>(std::malloc(count == 0 ? 1 : count)));
}

// The largest pixel storage of one bitmap, so that every offset and size fits
// a signed 32-bit value on every build.
inline constexpr std::int64_t maxStorageBytes = INT32_MAX;

[[nodiscard]] constexpr bool validDepth(std::int32_t bitsPerPixel) noexcept
{
    return bitsPerPixel == 1 || bitsPerPixel == 4 || bitsPerPixel == 8 || bitsPerPixel == 16 ||
           bitsPerPixel == 24 || bitsPerPixel == 32;
}

// Bytes of one row, padded to a multiple of 4.
[[nodiscard]] constexpr std::int64_t rowBytes(std::int32_t width, std::int32_t bitsPerPixel) noexcept
{
    return (static_cast<std::int64_t>(width) * bitsPerPixel + 31) / 32 * 4;
}

// KRN_OK when a bitmap of this size and depth can be stored.
[[nodiscard]] constexpr std::int32_t checkGeometry(std::int32_t width, std::int32_t height,
                                                   std::int32_t bitsPerPixel) noexcept
{
    if (!validDepth(bitsPerPixel)) {
        return KRN_ERR_BITS_PER_PIXEL;
    }
    if (width <= 0 || height <= 0) {
        return KRN_ERR_IMAGE_SIZE;
    }
    // Both factors are below 2^34, so the product cannot overflow.
    if (rowBytes(width, bitsPerPixel) * height > maxStorageBytes) {
        return KRN_ERR_IMAGE_SIZE;
    }
    return KRN_OK;
}

// KRN_OK when the descriptor has pixels that the services can read: a valid
// size and depth, and a stride of at least the padded row.
[[nodiscard]] constexpr std::int32_t checkPixels(const BitmapDescriptor& bitmap) noexcept
{
    if (bitmap.Pixels == nullptr) {
        return KRN_ERR_NO_PIXELS;
    }
    if (!validDepth(bitmap.BitsPerPixel)) {
        return KRN_ERR_BITS_PER_PIXEL;
    }
    if (bitmap.Width <= 0 || bitmap.Height <= 0) {
        return KRN_ERR_IMAGE_SIZE;
    }
    // With a stride of at least the padded row, the padded rows fit whenever
    // the strides do: checkGeometry's size test is implied. Every row access
    // goes through here, so it tests nothing twice.
    if (bitmap.BytesPerLine < rowBytes(bitmap.Width, bitmap.BitsPerPixel) ||
        static_cast<std::int64_t>(bitmap.BytesPerLine) * bitmap.Height > maxStorageBytes) {
        return KRN_ERR_IMAGE_SIZE;
    }
    return KRN_OK;
}

[[nodiscard]] constexpr std::size_t storageBytes(const BitmapDescriptor& bitmap) noexcept
{
    return static_cast<std::size_t>(bitmap.BytesPerLine) * static_cast<std::size_t>(bitmap.Height);
}

// The storage row that holds image row `row` (0 the top row).
[[nodiscard]] constexpr std::int32_t storageRow(const BitmapDescriptor& bitmap,
                                                std::int32_t row) noexcept
{
    return bitmap.Orientation == ORIENTATION_BOTTOM_UP ? bitmap.Height - 1 - row : row;
}

} // namespace krn

#endif // KERNEL_STORAGE_H
