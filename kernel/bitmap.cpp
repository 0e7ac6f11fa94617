// Bitmap descriptors: set-up, copies, access counting, freeing, row lookup.
#include <cstring>

#include "kernel/kernel_impl.h"
#include "kernel/storage.h"

namespace krn {

// Every field is overwritten, the pixel pointer included, and nothing is freed, so a descriptor
// that still owns pixels must go through bitmapFree first.
void bitmapMakeEmpty(BitmapDescriptor& bitmap) noexcept
{
    bitmap = BitmapDescriptor{};
}

// The new descriptor is built in a local and stored only at the end, so a refused geometry or a
// failed allocation leaves the caller's descriptor as it was.
std::int32_t bitmapInit(BitmapDescriptor* bitmap, std::int32_t width, std::int32_t height,
                        std::int32_t bitsPerPixel) noexcept
{
    if (bitmap == nullptr) {
        return KRN_ERR_ARGUMENT;
    }
    const std::int32_t geometry = checkGeometry(width, height, bitsPerPixel);
    if (geometry != KRN_OK) {
        return geometry;
    }
    BitmapDescriptor fresh{};
    fresh.StructSize = sizeof(BitmapDescriptor);
    fresh.Width = width;
    fresh.Height = height;
    fresh.BitsPerPixel = bitsPerPixel;
    fresh.BytesPerLine = static_cast<std::int32_t>(rowBytes(width, bitsPerPixel));
    // The size is worked out from the descriptor, so its geometry has to be filled in before this
    // call.
    Array<std::uint8_t> pixels = allocateArray<std::uint8_t>(storageBytes(fresh));
    if (pixels == nullptr) {
        return KRN_ERR_NO_MEMORY;
    }
    fresh.Pixels = pixels.release();
    fresh.Flags = BITMAP_FLAG_SET_UP;
    fresh.Orientation = ORIENTATION_TOP_DOWN;
    fresh.ColorOrder = KRN_COLOR_ORDER_RGB;
    fresh.PixelFlags = KRN_PIXELS_OWNED;
    *bitmap = fresh;
    return KRN_OK;
}

// A copy onto itself is refused before anything is written, because emptying the destination would
// wipe the source. A later failure leaves the destination empty, and bitmapFree then finds nothing
// to free.
std::int32_t bitmapCopy(BitmapDescriptor* destination, const BitmapDescriptor* source) noexcept
{
    if (destination == nullptr || destination == source) {
        return KRN_ERR_ARGUMENT;
    }
    if (source == nullptr) {
        bitmapMakeEmpty(*destination);
        return KRN_ERR_ARGUMENT;
    }
    const std::int32_t usable = checkPixels(*source);
    if (usable != KRN_OK) {
        bitmapMakeEmpty(*destination);
        return usable;
    }
    Array<std::uint8_t> pixels = allocateBytes(storageBytes(*source));
    if (pixels == nullptr) {
        bitmapMakeEmpty(*destination);
        return KRN_ERR_NO_MEMORY;
    }
    std::memcpy(pixels.get(), source->Pixels, storageBytes(*source));
    *destination = *source;
    destination->Pixels = pixels.release();
    // Set even when the source only shares its pixels, since this block belongs to the copy alone.
    destination->PixelFlags = KRN_PIXELS_OWNED;
    destination->AccessCount = 0;
    return KRN_OK;
}

std::int32_t bitmapCopyDescriptor(BitmapDescriptor* destination,
                                  const BitmapDescriptor* source) noexcept
{
    if (destination == nullptr || destination == source) {
        return KRN_ERR_ARGUMENT;
    }
    if (source == nullptr) {
        bitmapMakeEmpty(*destination);
        return KRN_ERR_ARGUMENT;
    }
    *destination = *source;
    // With the owned bit clear, bitmapFree on this descriptor leaves the shared block alone;
    // otherwise the block would be freed twice. The pointer is good only while the owner keeps its
    // pixels.
    destination->PixelFlags = 0;
    destination->AccessCount = 0;
    return KRN_OK;
}

std::int32_t bitmapAccess(BitmapDescriptor* bitmap) noexcept
{
    if (bitmap == nullptr) {
        return KRN_ERR_ARGUMENT;
    }
    if (bitmap->Pixels == nullptr) {
        return KRN_ERR_NO_PIXELS;
    }
    // One more increment at INT32_MAX would overflow a signed integer.
    if (bitmap->AccessCount < 0 || bitmap->AccessCount == INT32_MAX) {
        return KRN_ERR_STATE;
    }
    ++bitmap->AccessCount;
    return KRN_OK;
}

std::int32_t bitmapRelease(BitmapDescriptor* bitmap) noexcept
{
    if (bitmap == nullptr) {
        return KRN_ERR_ARGUMENT;
    }
    if (bitmap->AccessCount <= 0) {
        return KRN_ERR_STATE;
    }
    --bitmap->AccessCount;
    return KRN_OK;
}

// Open accesses do not hold this back; their count is simply reset. A second call finds the owned
// bit clear and frees nothing.
std::int32_t bitmapFree(BitmapDescriptor* bitmap) noexcept
{
    if (bitmap == nullptr) {
        return KRN_ERR_ARGUMENT;
    }
    if ((bitmap->PixelFlags & KRN_PIXELS_OWNED) != 0) {
        std::free(bitmap->Pixels);
    }
    bitmap->Width = 0;
    bitmap->Height = 0;
    bitmap->BitsPerPixel = 0;
    bitmap->BytesPerLine = 0;
    bitmap->Pixels = nullptr;
    bitmap->Flags &= ~static_cast<std::uint32_t>(BITMAP_FLAG_SET_UP);
    bitmap->PixelFlags = 0;
    bitmap->AccessCount = 0;
    return KRN_OK;
}

std::uint8_t* bitmapRowAddress(const BitmapDescriptor* bitmap, std::int32_t row) noexcept
{
    if (bitmap == nullptr || checkPixels(*bitmap) != KRN_OK || row < 0 || row >= bitmap->Height) {
        return nullptr;
    }
    // Widened before multiplying, so the product is not limited to 32 bits. With 72 bytes a line,
    // stored row 10 starts at byte 720.
    return bitmap->Pixels + static_cast<std::size_t>(storageRow(*bitmap, row)) *
                                static_cast<std::size_t>(bitmap->BytesPerLine);
}

} // namespace krn
