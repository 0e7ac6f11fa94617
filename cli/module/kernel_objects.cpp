/*
 * Holds the parts of the kernel owners that replace what they hold, and the test for which bit
 * value of a two-colour bitmap is dark. Both owners free the old object when a new one takes its
 * place, so they can be set up repeatedly.
 */
#include "cli/module/kernel_objects.h"

#include <array>

namespace cli {

bool KernelPalette::create(std::span<const std::uint8_t> entries) noexcept
{
    // The division drops an incomplete last entry. A null result is adopted too, so a failed
    // create also gives up the earlier palette.
    adopt(krnPaletteCreate(entries.data(),
                           static_cast<std::int32_t>(entries.size() / KRN_PALETTE_ENTRY_SIZE)));
    return palette_ != nullptr;
}

void KernelPalette::adopt(KrnPalette palette) noexcept
{
    // Adopting the palette already held must do nothing, or it would be freed and then kept.
    if (palette != palette_) {
        (void)krnPaletteFree(palette_);
        palette_ = palette;
    }
}

std::int32_t KernelBitmap::init(std::int32_t width, std::int32_t height,
                                std::int32_t bitsPerPixel) noexcept
{
    (void)krnBitmapFree(&descriptor_);
    return krnBitmapInit(&descriptor_, width, height, bitsPerPixel);
}

std::optional<bool> oneBitsAreBlack(const BitmapDescriptor& bitmap) noexcept
{
    if (bitmap.ColorCount != 2 || krnPaletteCount(bitmap.Palette) != 2) {
        return std::nullopt;
    }
    std::array<std::uint8_t, KRN_PALETTE_ENTRY_SIZE> zero{};
    std::array<std::uint8_t, KRN_PALETTE_ENTRY_SIZE> one{};
    if (krnPaletteEntry(bitmap.Palette, 0, zero.data()) != KRN_OK ||
        krnPaletteEntry(bitmap.Palette, 1, one.data()) != KRN_OK) {
        return std::nullopt;
    }
    const auto brightness = [](const std::array<std::uint8_t, KRN_PALETTE_ENTRY_SIZE>& entry) {
        return entry[0] + entry[1] + entry[2];
    };
    // White at index 0 (765) and black at 1 (0) give true; equal sums give false.
    return brightness(one) < brightness(zero);
}

} // namespace cli
