// Bitmap descriptors: set-up at every depth, copies that own or share their
// pixels, freeing, access counting and row addressing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "tests/kernel/bitmap_helpers.h"

namespace {

using kernel_test::allDepths;
using kernel_test::Bitmap;
using kernel_test::pixel;
using kernel_test::setPixel;

// Every byte is 0xA5, so no field starts out zero or null. A later check for 0 or nullptr can
// therefore pass only if the kernel wrote that field. Pixels is a wild pointer here, so the
// descriptor must not be freed until a kernel call has set it.
[[nodiscard]] BitmapDescriptor garbage()
{
    BitmapDescriptor descriptor;
    std::memset(&descriptor, 0xA5, sizeof descriptor);
    return descriptor;
}

// The whole structure is compared byte for byte, so a change to any field counts, pointers
// included.
[[nodiscard]] bool sameBytes(const BitmapDescriptor& a, const BitmapDescriptor& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A pattern that differs from pixel to pixel within each depth's range.
void fillPattern(BitmapDescriptor& bitmap)
{
    for (std::int32_t y = 0; y < bitmap.Height; ++y) {
        for (std::int32_t x = 0; x < bitmap.Width; ++x) {
            // The product wraps modulo 2^32 and setPixel keeps only the low bits that fit the
            // depth. The multiplier is odd, so at 1 bit the pixel is the parity of the sum, which
            // gives a checkerboard: (0, 0) gives 5 and stores 1, (1, 0) gives 136 and stores 0.
            setPixel(bitmap, x, y, static_cast<std::uint32_t>(x * 131 + y * 71 + 5) * 2654435761u);
        }
    }
}

TEST(BitmapInit, SetsUpZeroedOwnedPixelsAtEveryDepth)
{
    for (const std::int32_t depth : allDepths) {
        for (const std::int32_t width : {1, 3, 7, 33, 576}) {
            SCOPED_TRACE("depth " + std::to_string(depth) + " width " + std::to_string(width));
            BitmapDescriptor descriptor = garbage();
            ASSERT_EQ(krnBitmapInit(&descriptor, width, 5, depth), KRN_OK);
            EXPECT_EQ(descriptor.StructSize, sizeof(BitmapDescriptor));
            EXPECT_EQ(descriptor.Width, width);
            EXPECT_EQ(descriptor.Height, 5);
            EXPECT_EQ(descriptor.BitsPerPixel, depth);
            // Rows are padded to whole 32-bit units, so the division must truncate before the
            // multiplication by 4. Width 33 at 1 bit gives 64 / 32 * 4 = 8 bytes; width 3 at 24
            // bits gives 103 / 32 * 4 = 12, of which 9 hold pixels.
            EXPECT_EQ(descriptor.BytesPerLine, (width * depth + 31) / 32 * 4);
            EXPECT_EQ(descriptor.BytesPerLine % 4, 0);
            // Only this one bit is tested, so other flags may be set beside it, whereas PixelFlags
            // below has to match exactly.
            EXPECT_NE(descriptor.Flags & BITMAP_FLAG_SET_UP, 0u);
            EXPECT_EQ(descriptor.Orientation, ORIENTATION_TOP_DOWN);
            EXPECT_EQ(descriptor.ColorCount, 0);
            EXPECT_EQ(descriptor.Palette, nullptr);
            EXPECT_EQ(descriptor.PixelFlags, static_cast<std::uint32_t>(KRN_PIXELS_OWNED));
            EXPECT_EQ(descriptor.AccessCount, 0);
            ASSERT_NE(descriptor.Pixels, nullptr);
            // Five full rows, including the padding at the end of each, must be zero.
            const std::size_t size = static_cast<std::size_t>(descriptor.BytesPerLine) * 5;
            for (std::size_t i = 0; i < size; ++i) {
                ASSERT_EQ(descriptor.Pixels[i], 0) << "byte " << i;
            }
            // A plain descriptor has no destructor to release its pixels, so each pass frees its
            // own.
            EXPECT_EQ(krnBitmapFree(&descriptor), KRN_OK);
        }
    }
    BitmapDescriptor macpaint{};
    ASSERT_EQ(krnBitmapInit(&macpaint, 576, 720, 1), KRN_OK);
    EXPECT_EQ(macpaint.BytesPerLine, 72);
    EXPECT_EQ(krnBitmapFree(&macpaint), KRN_OK);
}

TEST(BitmapInit, RefusesBadArgumentsAndLeavesTheDescriptorAlone)
{
    struct Case {
        std::int32_t width, height, depth, result;
    };
    // The last two cases have positive dimensions and a valid depth but are too large. INT32_MAX
    // pixels of 4 bytes overflow a 32-bit row length; 65536 rows of 65536 bytes make 2^32 bytes,
    // which would wrap to 0 in 32 bits.
    const Case cases[] = {
        {0, 10, 1, KRN_ERR_IMAGE_SIZE},       {10, 0, 8, KRN_ERR_IMAGE_SIZE},
        {-5, 10, 24, KRN_ERR_IMAGE_SIZE},     {10, -1, 32, KRN_ERR_IMAGE_SIZE},
        {10, 10, 0, KRN_ERR_BITS_PER_PIXEL},  {10, 10, 2, KRN_ERR_BITS_PER_PIXEL},
        {10, 10, 64, KRN_ERR_BITS_PER_PIXEL}, {INT32_MAX, 1, 32, KRN_ERR_IMAGE_SIZE},
        {65536, 65536, 8, KRN_ERR_IMAGE_SIZE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" +
                     std::to_string(c.depth));
        BitmapDescriptor descriptor = garbage();
        const BitmapDescriptor before = descriptor;
        EXPECT_EQ(krnBitmapInit(&descriptor, c.width, c.height, c.depth), c.result);
        // After a refusal the descriptor still holds its wild Pixels pointer, so it is not freed
        // here.
        EXPECT_TRUE(sameBytes(descriptor, before));
    }
    EXPECT_EQ(krnBitmapInit(nullptr, 10, 10, 1), KRN_ERR_ARGUMENT);
}

TEST(BitmapCopy, OwnsASeparateCopyOfThePixels)
{
    for (const std::int32_t depth : allDepths) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        Bitmap source(13, 9, depth);
        ASSERT_EQ(source.initResult(), KRN_OK);
        fillPattern(*source);
        source->Orientation = ORIENTATION_BOTTOM_UP;
        source->ColorOrder = KRN_COLOR_ORDER_BGR;
        // Taken after the orientation is changed, because pixels() reads rows through it. A
        // snapshot from before would list the 9 rows in the opposite order and not match the copy.
        const auto original = kernel_test::pixels(*source);

        // An empty Bitmap owns no pixels yet, so overwriting its descriptor with garbage leaks
        // nothing.
        Bitmap copy;
        *copy = garbage();
        ASSERT_EQ(krnBitmapCopy(copy.get(), source.get()), KRN_OK);
        EXPECT_NE(copy->Pixels, source->Pixels);
        EXPECT_EQ(copy->PixelFlags, static_cast<std::uint32_t>(KRN_PIXELS_OWNED));
        EXPECT_EQ(copy->Width, 13);
        EXPECT_EQ(copy->Height, 9);
        EXPECT_EQ(copy->BytesPerLine, source->BytesPerLine);
        EXPECT_EQ(copy->Orientation, ORIENTATION_BOTTOM_UP);
        EXPECT_EQ(copy->ColorOrder, KRN_COLOR_ORDER_BGR);
        EXPECT_EQ(kernel_test::pixels(*copy), original);

        // Flipping the lowest bit changes the pixel at every depth, even at 1 bit. The source is
        // compared only after this write and the free, so it would show either one reaching shared
        // memory.
        setPixel(*copy, 0, 0, pixel(*copy, 0, 0) ^ 1u);
        EXPECT_EQ(krnBitmapFree(copy.get()), KRN_OK);
        EXPECT_EQ(kernel_test::pixels(*source), original) << "the source is untouched";
    }
}

// Unlike a refused krnBitmapInit, a failed copy does write to its destination: it clears Pixels
// and the set-up flag, so a caller can free it without looking at the result.
TEST(BitmapCopy, FailsWithoutSourcePixelsAndLeavesTheDestinationEmpty)
{
    BitmapDescriptor empty{};
    BitmapDescriptor destination = garbage();
    EXPECT_EQ(krnBitmapCopy(&destination, &empty), KRN_ERR_NO_PIXELS);
    EXPECT_EQ(destination.Pixels, nullptr);
    EXPECT_EQ(destination.Flags & BITMAP_FLAG_SET_UP, 0u);
    EXPECT_EQ(krnBitmapFree(&destination), KRN_OK) << "freeing the failed copy is harmless";

    destination = garbage();
    EXPECT_EQ(krnBitmapCopy(&destination, nullptr), KRN_ERR_ARGUMENT);
    EXPECT_EQ(destination.Pixels, nullptr);

    // Copying onto itself is the exception to emptying the destination, since that would lose the
    // source's only pointer to its pixels.
    Bitmap source(4, 4, 8);
    EXPECT_EQ(krnBitmapCopy(source.get(), source.get()), KRN_ERR_ARGUMENT);
    EXPECT_NE(source->Pixels, nullptr) << "a copy onto itself leaves it as it was";
    EXPECT_EQ(krnBitmapCopy(nullptr, source.get()), KRN_ERR_ARGUMENT);
}

TEST(BitmapCopyDescriptor, SharesThePixelsAndFreeingItLeavesTheSourceIntact)
{
    for (const std::int32_t depth : allDepths) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        Bitmap source(10, 6, depth);
        fillPattern(*source);
        const auto original = kernel_test::pixels(*source);

        BitmapDescriptor shared = garbage();
        ASSERT_EQ(krnBitmapCopyDescriptor(&shared, source.get()), KRN_OK);
        EXPECT_EQ(shared.Pixels, source->Pixels);
        EXPECT_EQ(shared.PixelFlags & KRN_PIXELS_OWNED, 0u);
        EXPECT_EQ(shared.Width, 10);
        EXPECT_EQ(shared.BytesPerLine, source->BytesPerLine);

        EXPECT_EQ(krnBitmapFree(&shared), KRN_OK);
        EXPECT_EQ(shared.Pixels, nullptr);
        EXPECT_NE(source->Flags & BITMAP_FLAG_SET_UP, 0u);
        // Reading the pixels again after the free shows that the shared block was not released
        // along with the descriptor.
        EXPECT_EQ(kernel_test::pixels(*source), original);
    }
    BitmapDescriptor destination = garbage();
    EXPECT_EQ(krnBitmapCopyDescriptor(&destination, nullptr), KRN_ERR_ARGUMENT);
    EXPECT_EQ(destination.Pixels, nullptr);
}

TEST(BitmapFree, EmptiesTheDescriptorButKeepsItsPalette)
{
    const std::uint8_t entries[8] = {255, 255, 255, 0, 0, 0, 0, 0};
    const KrnPalette palette = krnPaletteCreate(entries, 2);
    BitmapDescriptor bitmap{};
    ASSERT_EQ(krnBitmapInit(&bitmap, 576, 720, 1), KRN_OK);
    // The palette fields are filled in after krnBitmapInit, which resets the count to 0 and the
    // palette to null.
    bitmap.ColorCount = 2;
    bitmap.Palette = palette;
    bitmap.ColorOrder = KRN_COLOR_ORDER_BGR;

    EXPECT_EQ(krnBitmapFree(&bitmap), KRN_OK);
    EXPECT_EQ(bitmap.Pixels, nullptr);
    EXPECT_EQ(bitmap.Width, 0);
    EXPECT_EQ(bitmap.Height, 0);
    EXPECT_EQ(bitmap.BytesPerLine, 0);
    EXPECT_EQ(bitmap.Flags & BITMAP_FLAG_SET_UP, 0u);
    EXPECT_EQ(bitmap.PixelFlags, 0u);
    EXPECT_EQ(bitmap.ColorCount, 2);
    EXPECT_EQ(bitmap.Palette, palette);
    EXPECT_EQ(bitmap.ColorOrder, KRN_COLOR_ORDER_BGR);
    EXPECT_EQ(krnPaletteCount(palette), 2) << "the palette outlives the bitmap";

    EXPECT_EQ(krnBitmapFree(&bitmap), KRN_OK) << "a second free is harmless";
    BitmapDescriptor empty{};
    EXPECT_EQ(krnBitmapFree(&empty), KRN_OK);
    EXPECT_EQ(krnBitmapFree(nullptr), KRN_ERR_ARGUMENT);
    // Freeing the bitmap leaves the palette alone, so whoever created it has to free it
    // separately.
    EXPECT_EQ(krnPaletteFree(palette), KRN_OK);
}

TEST(BitmapAccess, PairsWithReleaseAndAReleaseWithoutAccessIsHarmless)
{
    Bitmap bitmap(8, 8, 8);
    // A release at count 0 is refused and the count stays at 0 instead of going negative.
    EXPECT_EQ(krnBitmapRelease(bitmap.get()), KRN_ERR_STATE);
    EXPECT_EQ(bitmap->AccessCount, 0);

    EXPECT_EQ(krnBitmapAccess(bitmap.get()), KRN_OK);
    EXPECT_EQ(krnBitmapAccess(bitmap.get()), KRN_OK);
    EXPECT_EQ(bitmap->AccessCount, 2);
    EXPECT_EQ(krnBitmapResize(bitmap.get(), 4, 4, 0), KRN_ERR_STATE) << "pixels in use stay put";
    EXPECT_EQ(bitmap->Width, 8);
    // Accesses nest: two need two releases, and the third is refused.
    EXPECT_EQ(krnBitmapRelease(bitmap.get()), KRN_OK);
    EXPECT_EQ(krnBitmapRelease(bitmap.get()), KRN_OK);
    EXPECT_EQ(krnBitmapRelease(bitmap.get()), KRN_ERR_STATE);
    EXPECT_EQ(bitmap->AccessCount, 0);

    BitmapDescriptor empty{};
    EXPECT_EQ(krnBitmapAccess(&empty), KRN_ERR_NO_PIXELS);
    EXPECT_EQ(krnBitmapAccess(nullptr), KRN_ERR_ARGUMENT);
    EXPECT_EQ(krnBitmapRelease(nullptr), KRN_ERR_ARGUMENT);

    BitmapDescriptor copy{};
    // The source holds an access during the copy, so a count of 0 in the copy cannot simply have
    // been carried over.
    ASSERT_EQ(krnBitmapAccess(bitmap.get()), KRN_OK);
    ASSERT_EQ(krnBitmapCopy(&copy, bitmap.get()), KRN_OK);
    EXPECT_EQ(copy.AccessCount, 0) << "a copy starts with no access";
    EXPECT_EQ(krnBitmapRelease(bitmap.get()), KRN_OK);
    EXPECT_EQ(krnBitmapFree(&copy), KRN_OK);
}

TEST(BitmapRowAddress, FollowsTheOrientation)
{
    Bitmap bitmap(20, 5, 8);
    const std::uint8_t* storage = bitmap->Pixels;
    const auto stride = static_cast<std::size_t>(bitmap->BytesPerLine);
    EXPECT_EQ(krnBitmapRowAddress(bitmap.get(), 0), storage);
    EXPECT_EQ(krnBitmapRowAddress(bitmap.get(), 4), storage + 4 * stride);
    // Changing the orientation moves no pixels, only the mapping. With 5 rows of 20 bytes, row y
    // now starts at (4 - y) * 20: row 0 at byte 80, row 4 at byte 0.
    bitmap->Orientation = ORIENTATION_BOTTOM_UP;
    EXPECT_EQ(krnBitmapRowAddress(bitmap.get(), 0), storage + 4 * stride);
    EXPECT_EQ(krnBitmapRowAddress(bitmap.get(), 4), storage);
    bitmap->Orientation = 1;
    EXPECT_EQ(krnBitmapRowAddress(bitmap.get(), 0), storage) << "anything but 2 is top-down";

    // Valid rows are 0 to 4; the two nearest values outside give null rather than an address
    // beyond the pixels.
    EXPECT_EQ(krnBitmapRowAddress(bitmap.get(), -1), nullptr);
    EXPECT_EQ(krnBitmapRowAddress(bitmap.get(), 5), nullptr);
    EXPECT_EQ(krnBitmapRowAddress(nullptr, 0), nullptr);
    BitmapDescriptor empty{};
    EXPECT_EQ(krnBitmapRowAddress(&empty, 0), nullptr);
}

} // namespace
