// Owners of what the program takes from the host kernel: bitmaps, palettes
// and open files. Each gives back what it holds exactly once.
#ifndef CLI_KERNEL_OBJECTS_H
#define CLI_KERNEL_OBJECTS_H

#include <cstdint>
#include <optional>
#include <span>

#include "kernel/hostkrn.h"

namespace cli {

// A palette made by krnPaletteCreate, or handed over by the module's load.
class KernelPalette {
public:
    KernelPalette() noexcept = default;
    KernelPalette(const KernelPalette&) = delete;
    KernelPalette& operator=(const KernelPalette&) = delete;
    ~KernelPalette() { (void)krnPaletteFree(palette_); }

    // Entries of four bytes each (red, green, blue, 0); false when the kernel
    // makes none.
    [[nodiscard]] bool create(std::span<const std::uint8_t> entries) noexcept;

    // Takes over a palette that someone else made; null is fine.
    void adopt(KrnPalette palette) noexcept;

    [[nodiscard]] KrnPalette get() const noexcept { return palette_; }

private:
    KrnPalette palette_ = nullptr;
};

// A kernel bitmap. It starts empty (all members zero, not set up); its owned
// pixels, if any, are freed when it goes. The palette it names is not its
// own: keep the palette's owner alive longer than the bitmap.
class KernelBitmap {
public:
    KernelBitmap() noexcept = default;
    KernelBitmap(const KernelBitmap&) = delete;
    KernelBitmap& operator=(const KernelBitmap&) = delete;
    ~KernelBitmap() { (void)krnBitmapFree(&descriptor_); }

    // Sets the bitmap up with zeroed pixels; the kernel's result.
    [[nodiscard]] std::int32_t init(std::int32_t width, std::int32_t height,
                                    std::int32_t bitsPerPixel) noexcept;

    [[nodiscard]] BitmapDescriptor& descriptor() noexcept { return descriptor_; }
    [[nodiscard]] const BitmapDescriptor& descriptor() const noexcept { return descriptor_; }

private:
    BitmapDescriptor descriptor_{};
};

// Image row `row` (0 the top row) of a bitmap, as the kernel lays it out;
// null when there is no such row.
[[nodiscard]] inline std::uint8_t* imageRow(const BitmapDescriptor& bitmap,
                                            std::int32_t row) noexcept
{
    return krnBitmapRowAddress(&bitmap, row);
}

// The storage row the module means by a row index of a bitmap (it walks a
// bottom-up bitmap from its last storage row), as an image row.
[[nodiscard]] inline std::int32_t imageRowOfIndex(const BitmapDescriptor& bitmap,
                                                  std::int32_t index) noexcept
{
    return bitmap.Orientation == ORIENTATION_BOTTOM_UP ? bitmap.Height - 1 - index : index;
}

// How the 1 bits of a two-colour bitmap read, from its palette: true when
// index 1 is the darker colour; nothing when the palette is not two colours.
[[nodiscard]] std::optional<bool> oneBitsAreBlack(const BitmapDescriptor& bitmap) noexcept;

} // namespace cli

#endif // CLI_KERNEL_OBJECTS_H
