// Resizing: sizes up and down at every depth, the resampling of grey and
// direct colour (exact solid colours, monotone ramps, area averages, linear
// steps), nearest neighbour for indices and 1- and 4-bit pixels, and failures
// that leave the bitmap as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/kernel/bitmap_helpers.h"

namespace {

using kernel_test::allDepths;
using kernel_test::Bitmap;
using kernel_test::pixel;
using kernel_test::setPixel;
using kernel_test::word555;

struct Size {
    std::int32_t width, height;
};

// From, to: shrinking, growing, both at once, to and from one pixel, odd sizes.
const std::pair<Size, Size> sizePairs[] = {
    {{100, 100}, {576, 720}}, {{1000, 800}, {576, 720}}, {{576, 720}, {576, 720}},
    {{1, 1}, {7, 5}},         {{7, 5}, {1, 1}},          {{1, 33}, {5, 3}},
    {{33, 1}, {3, 17}},       {{13, 11}, {5, 29}},       {{3, 3}, {2, 2}},
    {{2, 2}, {3, 3}},         {{577, 3}, {576, 720}},    {{9, 1}, {1, 9}},
};

// Labels a failure with its sizes and depth, such as "3x3 -> 2x2 at 8", since the loops run many
// combinations through the same assertions.
[[nodiscard]] std::string describe(const Size& from, const Size& to, std::int32_t depth)
{
    return std::to_string(from.width) + "x" + std::to_string(from.height) + " -> " +
           std::to_string(to.width) + "x" + std::to_string(to.height) + " at " +
           std::to_string(depth);
}

// Goes through setPixel, so it works at every depth but leaves the padding after each row alone.
void fill(BitmapDescriptor& bitmap, std::uint32_t value)
{
    for (std::int32_t y = 0; y < bitmap.Height; ++y) {
        for (std::int32_t x = 0; x < bitmap.Width; ++x) {
            setPixel(bitmap, x, y, value);
        }
    }
}

// Checks the descriptor and not the pixels: size and row length must be new, while depth,
// orientation and colour order must survive the resize.
TEST(BitmapResize, GivesTheNewSizeWithOwnedPaddedRowsAtEveryDepth)
{
    for (const std::int32_t depth : allDepths) {
        for (const auto& [from, to] : sizePairs) {
            SCOPED_TRACE(describe(from, to, depth));
            Bitmap bitmap(from.width, from.height, depth);
            ASSERT_EQ(bitmap.initResult(), KRN_OK);
            bitmap->Orientation = ORIENTATION_BOTTOM_UP;
            bitmap->ColorOrder = KRN_COLOR_ORDER_BGR;
            ASSERT_EQ(krnBitmapResize(bitmap.get(), to.width, to.height, 0), KRN_OK);
            EXPECT_EQ(bitmap->Width, to.width);
            EXPECT_EQ(bitmap->Height, to.height);
            EXPECT_EQ(bitmap->BitsPerPixel, depth);
            // Rows are rounded up to whole 32-bit words: 7 pixels at 24 bits are 168 bits, (168 +
            // 31) / 32 = 6 words, so 24 bytes.
            EXPECT_EQ(bitmap->BytesPerLine, (to.width * depth + 31) / 32 * 4);
            // Compares the whole field, so a leftover bit beside the ownership flag fails too.
            EXPECT_EQ(bitmap->PixelFlags, static_cast<std::uint32_t>(KRN_PIXELS_OWNED));
            EXPECT_EQ(bitmap->Orientation, ORIENTATION_BOTTOM_UP);
            EXPECT_EQ(bitmap->ColorOrder, KRN_COLOR_ORDER_BGR);
            EXPECT_NE(bitmap->Flags & BITMAP_FLAG_SET_UP, 0u);
        }
    }
}

// Catches weights that do not add up to exactly one: the smallest loss in either direction would
// turn 255 into 254 at some of the sizes.
TEST(BitmapResize, KeepsASolidColourExact)
{
    struct Colour {
        std::int32_t depth;
        std::uint32_t value;
    };
    // Besides the extremes, the channels within a value differ, so swapped or mixed channels show.
    const Colour colours[] = {
        {8, 0},   {8, 255}, {8, 137}, {16, word555(31, 0, 17)}, {16, word555(1, 30, 31)},
        {24, 0xFF8001}, {24, 0x0A0B0C}, {32, 0xFF00FF80}, {32, 0x01020304},
    };
    for (const Colour& colour : colours) {
        for (const auto& [from, to] : sizePairs) {
            SCOPED_TRACE(describe(from, to, colour.depth) + " colour " + std::to_string(colour.value));
            Bitmap bitmap(from.width, from.height, colour.depth);
            fill(*bitmap, colour.value);
            ASSERT_EQ(krnBitmapResize(bitmap.get(), to.width, to.height, 0), KRN_OK);
            const auto values = kernel_test::pixels(*bitmap);
            // Looks for the first wrong pixel and reports its index, instead of one failure for
            // each of up to 576 * 720 = 414720 pixels.
            const auto wrong = std::find_if(values.begin(), values.end(),
                                            [&](std::uint32_t v) { return v != colour.value; });
            EXPECT_EQ(wrong, values.end()) << "pixel " << (wrong - values.begin());
        }
    }
}

// One bitmap rises from left to right, the other falls from top to bottom. After the resize each
// must keep its direction and stay constant the other way, which shows overshoot, uneven rounding
// and leaks between rows and columns.
TEST(BitmapResize, KeepsAGreyRampMonotoneBothWays)
{
    for (const auto& [from, to] : sizePairs) {
        SCOPED_TRACE(describe(from, to, 8));
        Bitmap across(from.width, from.height, 8);
        Bitmap down(from.width, from.height, 8);
        for (std::int32_t y = 0; y < from.height; ++y) {
            for (std::int32_t x = 0; x < from.width; ++x) {
                // The max keeps a one-pixel side from dividing by zero; its single pixel then gets
                // the ramp's first value. For 13 pixels, x = 6 gives 6 * 255 / 12 = 127.
                setPixel(*across, x, y, static_cast<std::uint32_t>(x * 255 / std::max(1, from.width - 1)));
                setPixel(*down, x, y, static_cast<std::uint32_t>(255 - y * 255 / std::max(1, from.height - 1)));
            }
        }
        ASSERT_EQ(krnBitmapResize(across.get(), to.width, to.height, 0), KRN_OK);
        ASSERT_EQ(krnBitmapResize(down.get(), to.width, to.height, 0), KRN_OK);
        for (std::int32_t y = 0; y < to.height; ++y) {
            for (std::int32_t x = 1; x < to.width; ++x) {
                // Equal neighbours are allowed, because a ramp stretched over many more pixels
                // than it has steps must repeat values.
                ASSERT_LE(pixel(*across, x - 1, y), pixel(*across, x, y)) << x << "," << y;
                ASSERT_EQ(pixel(*down, x - 1, y), pixel(*down, x, y)) << "no change across";
            }
        }
        for (std::int32_t y = 1; y < to.height; ++y) {
            for (std::int32_t x = 0; x < to.width; ++x) {
                ASSERT_GE(pixel(*down, x, y - 1), pixel(*down, x, y)) << x << "," << y;
                ASSERT_EQ(pixel(*across, x, y - 1), pixel(*across, x, y)) << "no change down";
            }
        }
    }
}

// The lengths of the two lists are the old and the new width.
struct RowCase {
    const char* what;
    std::vector<std::uint32_t> from;
    std::vector<std::uint32_t> to;
};

// One grey row resized across, with the values worked out by hand.
TEST(BitmapResize, AveragesAreasWhenShrinkingAndInterpolatesWhenGrowing)
{
    // Shrinking weighs each source pixel by the part covered. Three to two covers 1.5 pixels each:
    // (0 + 90 / 2) / 1.5 = 30 and (90 / 2 + 180) / 1.5 = 150. Growing interpolates between pixel
    // centres: doubling samples at -0.25, 0.25, 0.75 and 1.25, held at the ends, which gives 0,
    // 63.75, 191.25 and 255 before rounding.
    const RowCase cases[] = {
        {"halving averages pairs", {10, 20, 30, 40}, {15, 35}},
        {"two to one rounds half up", {0, 255}, {128}},
        {"three to two splits the middle", {0, 90, 180}, {30, 150}},
        {"doubling steps by quarters", {0, 255}, {0, 64, 191, 255}},
        {"the same size is exact", {3, 1, 4, 1, 5}, {3, 1, 4, 1, 5}},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto width = static_cast<std::int32_t>(c.from.size());
        Bitmap bitmap(width, 1, 8);
        for (std::int32_t x = 0; x < width; ++x) {
            setPixel(*bitmap, x, 0, c.from[static_cast<std::size_t>(x)]);
        }
        ASSERT_EQ(krnBitmapResize(bitmap.get(), static_cast<std::int32_t>(c.to.size()), 1, 0), KRN_OK);
        EXPECT_EQ(kernel_test::pixels(*bitmap), c.to);
    }
}

TEST(BitmapResize, AveragesEachColourChannelOnItsOwn)
{
    Bitmap packed(2, 1, 16);
    // The three 5-bit fields must be averaged apart: 31 and 0 give 15.5, rounded up to 16, and 6
    // and 2 give 4. Averaging the words as plain numbers would carry halves from one field into
    // the next.
    setPixel(*packed, 0, 0, word555(31, 0, 6));
    setPixel(*packed, 1, 0, word555(0, 31, 2));
    ASSERT_EQ(krnBitmapResize(packed.get(), 1, 1, 0), KRN_OK);
    EXPECT_EQ(pixel(*packed, 0, 0), word555(16, 16, 4));

    // This pair lies one above the other, so the vertical pass is tested too: FF and 00 give 80,
    // 10 and 30 give 20, in hex.
    Bitmap rgb(1, 2, 24);
    setPixel(*rgb, 0, 0, 0xFF0010);
    setPixel(*rgb, 0, 1, 0x00FF30);
    ASSERT_EQ(krnBitmapResize(rgb.get(), 1, 1, 0), KRN_OK);
    EXPECT_EQ(pixel(*rgb, 0, 0), 0x808020u);

    // The fourth byte is averaged like the other three: 255 / 4 = 63.75 rounds to 64, hex 40.
    Bitmap rgba(2, 2, 32);
    setPixel(*rgba, 0, 0, 0xFF000000);
    setPixel(*rgba, 1, 0, 0x00FF0000);
    setPixel(*rgba, 0, 1, 0x0000FF00);
    setPixel(*rgba, 1, 1, 0x000000FF);
    ASSERT_EQ(krnBitmapResize(rgba.get(), 1, 1, 0), KRN_OK);
    EXPECT_EQ(pixel(*rgba, 0, 0), 0x40404040u);
}

TEST(BitmapResize, TakesTheNearestPixelForIndicesAndNarrowDepths)
{
    const std::uint8_t entries[16] = {0, 0, 0, 0, 85, 85, 85, 0, 170, 170, 170, 0, 255, 255, 255, 0};
    const KrnPalette palette = krnPaletteCreate(entries, 4);
    struct Case {
        std::int32_t depth;
        std::int32_t colours;  // ColorCount; 0 for none
    };
    // 8 bits appears with a colour count alone, since without one it is grey and gets averaged. At
    // 1 and 4 bits the nearest pixel is taken either way.
    for (const Case c : {Case{1, 0}, Case{1, 2}, Case{4, 0}, Case{4, 4}, Case{8, 4}}) {
        SCOPED_TRACE("depth " + std::to_string(c.depth) + " colours " + std::to_string(c.colours));
        // The largest value used: 1 at one bit, 3 at the other depths, which is also the last
        // index of the four-entry palette.
        const std::uint32_t top = (1u << std::min(c.depth, 2)) - 1;
        // Two by two blocks of four values grow to four by four.
        Bitmap bitmap(2, 2, c.depth);
        bitmap->ColorCount = c.colours;
        bitmap->Palette = c.colours > 0 ? palette : nullptr;
        setPixel(*bitmap, 0, 0, 0);
        setPixel(*bitmap, 1, 0, top);
        setPixel(*bitmap, 0, 1, top);
        setPixel(*bitmap, 1, 1, c.depth == 1 ? 0 : 2);
        const std::uint32_t br = c.depth == 1 ? 0 : 2;
        ASSERT_EQ(krnBitmapResize(bitmap.get(), 4, 4, 0), KRN_OK);
        // Each source pixel becomes a block of two by two; a blend would put values between them
        // at the block edges.
        const std::vector<std::uint32_t> grown = {
            0, 0, top, top, 0, 0, top, top, top, top, br, br, top, top, br, br};
        EXPECT_EQ(kernel_test::pixels(*bitmap), grown);
        EXPECT_EQ(bitmap->Palette, c.colours > 0 ? palette : nullptr);

        // A shrink by three picks the middle pixel of each three.
        Bitmap wide(9, 1, c.depth);
        wide->ColorCount = c.colours;
        // The middles are pixels 1, 4 and 7, holding 0, 0 and top. Taking the first of each three
        // would give top, 0, 1 instead.
        const std::uint32_t row[9] = {top, 0, top, 0, 0, 0, 1, top, 0};
        for (std::int32_t x = 0; x < 9; ++x) {
            setPixel(*wide, x, 0, row[x]);
        }
        ASSERT_EQ(krnBitmapResize(wide.get(), 3, 1, 0), KRN_OK);
        EXPECT_EQ(kernel_test::pixels(*wide), (std::vector<std::uint32_t>{0, 0, top}));
    }
    EXPECT_EQ(krnPaletteFree(palette), KRN_OK);
}

TEST(BitmapResize, IndexedPixelsGetNoNewValues)
{
    Bitmap bitmap(17, 13, 8);
    // The pixel values reach 200 with a count of 3: the resize has to carry indices over as they
    // are, without checking them against the count. A nonzero count is what marks the pixels as
    // indices.
    bitmap->ColorCount = 3;
    for (std::int32_t y = 0; y < 13; ++y) {
        for (std::int32_t x = 0; x < 17; ++x) {
            setPixel(*bitmap, x, y, static_cast<std::uint32_t>((x + y) % 3 * 100));
        }
    }
    const std::set<std::uint32_t> indices = {0, 100, 200};
    // The sizes follow one another on the same bitmap, each starting from the previous result, so
    // a new value would stay visible in later rounds.
    for (const Size to : {Size{576, 720}, Size{5, 4}, Size{1, 30}}) {
        ASSERT_EQ(krnBitmapResize(bitmap.get(), to.width, to.height, 0), KRN_OK);
        const auto values = kernel_test::pixels(*bitmap);
        const std::set<std::uint32_t> distinct(values.begin(), values.end());
        // Asks for a subset, not equality, because a small result may miss some of the three
        // values. The sets supply the sorted ranges that std::includes needs.
        EXPECT_TRUE(std::includes(indices.begin(), indices.end(), distinct.begin(), distinct.end()));
    }
}

// Draws the same picture into a top-down and a bottom-up bitmap. Rounding or pixel choice that
// followed storage order instead of image order would make the two differ.
TEST(BitmapResize, GivesTheSameImageWhicheverWayTheRowsAreStored)
{
    for (const std::int32_t depth : allDepths) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        Bitmap topDown(7, 9, depth);
        Bitmap bottomUp(7, 9, depth);
        bottomUp->Orientation = ORIENTATION_BOTTOM_UP;
        for (std::int32_t y = 0; y < 9; ++y) {
            for (std::int32_t x = 0; x < 7; ++x) {
                // The unsigned product wraps and spreads the small sum over all 32 bits. Both
                // bitmaps get the same value at the same place.
                const auto value = static_cast<std::uint32_t>(x * 37 + y * 101) * 2246822519u;
                setPixel(*topDown, x, y, value);
                setPixel(*bottomUp, x, y, value);
            }
        }
        for (const Size to : {Size{3, 4}, Size{11, 20}}) {
            ASSERT_EQ(krnBitmapResize(topDown.get(), to.width, to.height, 0), KRN_OK);
            ASSERT_EQ(krnBitmapResize(bottomUp.get(), to.width, to.height, 0), KRN_OK);
            EXPECT_EQ(kernel_test::pixels(*topDown), kernel_test::pixels(*bottomUp));
        }
    }
}

TEST(BitmapResize, ASharedDescriptorGetsPixelsOfItsOwnAndTheSourceStays)
{
    Bitmap source(8, 8, 24);
    fill(*source, 0x123456);
    BitmapDescriptor shared{};
    // The copy starts out on the source's pixels without owning them, so the resize must allocate
    // new ones and must not free the old.
    ASSERT_EQ(krnBitmapCopyDescriptor(&shared, source.get()), KRN_OK);
    ASSERT_EQ(krnBitmapResize(&shared, 4, 4, 0), KRN_OK);
    EXPECT_NE(shared.Pixels, source->Pixels);
    EXPECT_EQ(shared.PixelFlags, static_cast<std::uint32_t>(KRN_PIXELS_OWNED));
    EXPECT_EQ(source->Width, 8);
    EXPECT_EQ(pixel(*source, 7, 7), 0x123456u);
    EXPECT_EQ(pixel(shared, 3, 3), 0x123456u);
    // After the resize this descriptor owns its pixels and is freed apart from the source.
    EXPECT_EQ(krnBitmapFree(&shared), KRN_OK);
}

// The rows as the resampling writes them at the same size: every pixel as it
// was, the bits after a row's last pixel zero and, at 16 bits, the unused top
// bit of every word zero.
[[nodiscard]] std::vector<std::uint8_t> canonicalStorage(const BitmapDescriptor& bitmap)
{
    const auto stride = static_cast<std::size_t>(bitmap.BytesPerLine);
    const auto pixelBits = static_cast<std::size_t>(bitmap.Width) *
                           static_cast<std::size_t>(bitmap.BitsPerPixel);
    std::vector<std::uint8_t> bytes(bitmap.Pixels, bitmap.Pixels + stride * static_cast<std::size_t>(bitmap.Height));
    for (std::size_t row = 0; row < static_cast<std::size_t>(bitmap.Height); ++row) {
        std::uint8_t* const at = bytes.data() + row * stride;
        // Bits count from the top of each byte. For 13 pixels at 1 bit the row has 4 bytes: bits
        // 13 to 31 are cleared, so byte 1 keeps its upper five bits and bytes 2 and 3 become zero.
        for (std::size_t bit = pixelBits; bit < stride * 8; ++bit) {
            at[bit / 8] = static_cast<std::uint8_t>(at[bit / 8] & ~(0x80u >> bit % 8));
        }
        if (bitmap.BitsPerPixel == 16) {
            for (std::size_t x = 0; x < static_cast<std::size_t>(bitmap.Width); ++x) {
                // The words are stored low byte first, so the unused top bit sits in the second
                // byte.
                at[2 * x + 1] = static_cast<std::uint8_t>(at[2 * x + 1] & 0x7Fu);
            }
        }
    }
    return bytes;
}

// Copies the raw rows, padding included, which a comparison pixel by pixel would not see.
[[nodiscard]] std::vector<std::uint8_t> storage(const BitmapDescriptor& bitmap)
{
    return {bitmap.Pixels,
            bitmap.Pixels + static_cast<std::size_t>(bitmap.BytesPerLine) *
                                static_cast<std::size_t>(bitmap.Height)};
}

// Fills whole rows with noise and resizes to the same size, for every depth, with and without a
// colour count, for owned and shared pixels. The result must match canonicalStorage byte for byte,
// so even here the storage is written anew and not merely kept.
TEST(BitmapResize, ToItsOwnSizeChangesNoPixel)
{
    // A fixed seed makes the noise the same on each run. It must not be zero, as the shifts and
    // xors below would then give zero forever. The state carries on from case to case.
    std::uint32_t state = 0x2545F491u;
    const auto noise = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<std::uint8_t>(state);
    };
    for (const std::int32_t depth : allDepths) {
        for (const std::int32_t colours : {0, 2}) {
            for (const Size size : {Size{1, 1}, Size{13, 7}, Size{576, 720}}) {
                for (const bool shared : {false, true}) {
                    SCOPED_TRACE(describe(size, size, depth) + (colours != 0 ? " indexed" : "") +
                                 (shared ? " shared" : " owned"));
                    Bitmap source(size.width, size.height, depth);
                    ASSERT_EQ(source.initResult(), KRN_OK);
                    source->ColorCount = colours;
                    source->Orientation = ORIENTATION_BOTTOM_UP;
                    // Every byte, padding included, holds noise.
                    std::generate_n(source->Pixels,
                                    static_cast<std::size_t>(source->BytesPerLine) *
                                        static_cast<std::size_t>(size.height),
                                    noise);
                    // Both are taken before the resize, which may replace the source's own pixels.
                    const std::vector<std::uint8_t> before = storage(*source);
                    const std::vector<std::uint8_t> expected = canonicalStorage(*source);
                    BitmapDescriptor copy{};
                    ASSERT_EQ(krnBitmapCopyDescriptor(&copy, source.get()), KRN_OK);
                    // In the owned case the source itself is resized. The copy is then not used
                    // again, because its pointer still names the block from before.
                    BitmapDescriptor& resized = shared ? copy : *source;
                    ASSERT_EQ(krnBitmapResize(&resized, size.width, size.height, 0), KRN_OK);
                    EXPECT_EQ(resized.PixelFlags, static_cast<std::uint32_t>(KRN_PIXELS_OWNED));
                    EXPECT_EQ(resized.BytesPerLine, (size.width * depth + 31) / 32 * 4);
                    EXPECT_EQ(resized.Orientation, ORIENTATION_BOTTOM_UP);
                    // Comparing inside EXPECT_TRUE keeps a failure from printing the contents, up
                    // to 576 * 720 * 4 = 1658880 bytes.
                    EXPECT_TRUE(storage(resized) == expected);
                    if (shared) {
                        EXPECT_NE(copy.Pixels, source->Pixels);
                        // A shared resize has to leave the source's bytes alone, padding too.
                        EXPECT_TRUE(storage(*source) == before);
                        EXPECT_EQ(krnBitmapFree(&copy), KRN_OK);
                    }
                }
            }
        }
    }
}

TEST(BitmapResize, FailureLeavesTheBitmapAsItWas)
{
    struct Case {
        const char* what;
        std::int32_t width, height;
        std::uint32_t flags;
        std::int32_t result;
    };
    // 65536 * 65536 is 2 to the power 32, which wraps to 0 in 32 bits, so the size has to be
    // judged without such a product.
    const Case cases[] = {
        {"zero width", 0, 720, 0, KRN_ERR_IMAGE_SIZE},
        {"negative height", 576, -1, 0, KRN_ERR_IMAGE_SIZE},
        {"too large", 65536, 65536, 0, KRN_ERR_IMAGE_SIZE},
        {"unknown flag", 576, 720, 1, KRN_ERR_ARGUMENT},
    };
    Bitmap bitmap(10, 10, 24);
    fill(*bitmap, 0xABCDEF);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Copies the descriptor's fields, the pixel pointer among them but not the pixels, so the
        // comparison also catches a buffer that was swapped. The pixel check after it reads
        // through that pointer.
        const BitmapDescriptor before = *bitmap;
        EXPECT_EQ(krnBitmapResize(bitmap.get(), c.width, c.height, c.flags), c.result);
        EXPECT_EQ(std::memcmp(&before, bitmap.get(), sizeof before), 0);
        EXPECT_EQ(pixel(*bitmap, 9, 9), 0xABCDEFu);
    }
    // A valid target size on a descriptor without pixels gets an error of its own, and the new
    // width must not have been stored.
    BitmapDescriptor empty{};
    EXPECT_EQ(krnBitmapResize(&empty, 576, 720, 0), KRN_ERR_NO_PIXELS);
    EXPECT_EQ(empty.Width, 0);
    EXPECT_EQ(krnBitmapResize(nullptr, 576, 720, 0), KRN_ERR_ARGUMENT);
}

} // namespace
