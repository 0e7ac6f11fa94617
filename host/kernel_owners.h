// Small owners of what a call takes from the host kernel, for the module and
// its hosts alike (the palette and bitmap owners are the hosts'). Each gives
// back exactly what it holds, once, when it goes out of scope or is released
// early; a call declares its owners so that C++'s reverse destruction order
// is the release order its format requires.
#ifndef HOST_KERNEL_OWNERS_H
#define HOST_KERNEL_OWNERS_H

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "host/kernel.h"
#include "kernel/hostkrn.h"

namespace host {

// A kernel memory block, freed with krnMemFree.
class KernelBlock {
public:
    KernelBlock() noexcept = default;
    KernelBlock(const KernelBlock&) = delete;
    KernelBlock& operator=(const KernelBlock&) = delete;
    ~KernelBlock() { release(); }

    // Takes a new block; false when the kernel gives none.
    [[nodiscard]] bool allocate(std::uint32_t size) noexcept
    {
        block_ = static_cast<std::uint8_t*>(krnMemAlloc(size));
        return block_ != nullptr;
    }

    void release() noexcept
    {
        if (block_ != nullptr) {
            (void)krnMemFree(block_);
            block_ = nullptr;
        }
    }

    [[nodiscard]] std::uint8_t* data() const noexcept { return block_; }

private:
    std::uint8_t* block_ = nullptr;
};

// A file the call opened by name, closed with krnFileClose.
class KernelFile {
public:
    KernelFile() noexcept = default;
    KernelFile(const KernelFile&) = delete;
    KernelFile& operator=(const KernelFile&) = delete;
    ~KernelFile() { close(); }

    // A negative handle means the file was not opened.
    [[nodiscard]] bool open(const char* path, std::uint32_t flags, std::uint32_t mode) noexcept
    {
        handle_ = krnFileOpen(path, flags, mode);
        return handle_ >= 0;
    }

    void close() noexcept
    {
        if (handle_ >= 0) {
            (void)krnFileClose(handle_);
            handle_ = -1;
        }
    }

    [[nodiscard]] KrnFile handle() const noexcept { return handle_; }

private:
    KrnFile handle_ = -1;
};

// Pixels a bitmap owns, freed with krnBitmapFree.
class OwnedPixels {
public:
    OwnedPixels() noexcept = default;
    OwnedPixels(const OwnedPixels&) = delete;
    OwnedPixels& operator=(const OwnedPixels&) = delete;
    ~OwnedPixels()
    {
        if (bitmap_ != nullptr) {
            (void)krnBitmapFree(bitmap_);
        }
    }

    void own(BitmapDescriptor* bitmap) noexcept { bitmap_ = bitmap; }

private:
    BitmapDescriptor* bitmap_ = nullptr;
};

// Pixel access begun with krnBitmapAccess, ended with krnBitmapRelease.
class PixelAccess {
public:
    PixelAccess() noexcept = default;
    PixelAccess(const PixelAccess&) = delete;
    PixelAccess& operator=(const PixelAccess&) = delete;
    ~PixelAccess()
    {
        if (bitmap_ != nullptr) {
            (void)krnBitmapRelease(bitmap_);
        }
    }

    void begin(BitmapDescriptor* bitmap) noexcept
    {
        (void)krnBitmapAccess(bitmap);
        bitmap_ = bitmap;
    }

private:
    BitmapDescriptor* bitmap_ = nullptr;
};

// A palette a host made with krnPaletteCreate, or one the module's load
// handed over, freed with krnPaletteFree. (The module never frees one.)
class KernelPalette {
public:
    KernelPalette() noexcept = default;
    KernelPalette(const KernelPalette&) = delete;
    KernelPalette& operator=(const KernelPalette&) = delete;
    ~KernelPalette() { (void)krnPaletteFree(palette_); }

    // Entries of four bytes each (red, green, blue, 0); false when the kernel
    // makes none.
    [[nodiscard]] bool create(std::span<const std::uint8_t> entries) noexcept
    {
        adopt(krnPaletteCreate(entries.data(),
                               static_cast<std::int32_t>(entries.size() / KRN_PALETTE_ENTRY_SIZE)));
        return palette_ != nullptr;
    }

    // Takes over a palette that someone else made; null is fine.
    void adopt(KrnPalette palette) noexcept
    {
        if (palette != palette_) {
            (void)krnPaletteFree(palette_);
            palette_ = palette;
        }
    }

    [[nodiscard]] KrnPalette get() const noexcept { return palette_; }

private:
    KrnPalette palette_ = nullptr;
};

// A host's kernel bitmap. It starts empty (all members zero, not set up);
// its owned pixels, if any, are freed when it goes. The palette it names is
// not its own: keep the palette's owner alive longer than the bitmap.
class KernelBitmap {
public:
    KernelBitmap() noexcept = default;
    KernelBitmap(const KernelBitmap&) = delete;
    KernelBitmap& operator=(const KernelBitmap&) = delete;
    ~KernelBitmap() { (void)krnBitmapFree(&descriptor_); }

    // Sets the bitmap up with zeroed pixels; the kernel's result.
    [[nodiscard]] std::int32_t init(std::int32_t width, std::int32_t height,
                                    std::int32_t bitsPerPixel) noexcept
    {
        (void)krnBitmapFree(&descriptor_);
        return krnBitmapInit(&descriptor_, width, height, bitsPerPixel);
    }

    [[nodiscard]] BitmapDescriptor& descriptor() noexcept { return descriptor_; }
    [[nodiscard]] const BitmapDescriptor& descriptor() const noexcept { return descriptor_; }

private:
    BitmapDescriptor descriptor_{};
};

// The image row (0 the top row) that the module means by a row index of a
// bitmap: it walks a bottom-up bitmap from its last storage row.
[[nodiscard]] inline std::int32_t imageRowOfIndex(const BitmapDescriptor& bitmap,
                                                  std::int32_t index) noexcept
{
    return bitmap.Orientation == ORIENTATION_BOTTOM_UP ? bitmap.Height - 1 - index : index;
}

// How the 1 bits of a two-colour bitmap read, from its palette: true when
// index 1 is the darker colour; nothing when the palette is not two colours.
[[nodiscard]] inline std::optional<bool> oneBitsAreBlack(const BitmapDescriptor& bitmap) noexcept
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
    return brightness(one) < brightness(zero);
}

} // namespace host

#endif // HOST_KERNEL_OWNERS_H
