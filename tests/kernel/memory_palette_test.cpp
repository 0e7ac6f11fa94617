// Memory blocks and palettes.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "kernel/hostkrn.h"

namespace {

// A zero-sized request must give a real pointer, different for each live block, so callers can
// tell it from a failure and free it like any other. Freeing null succeeds and does nothing to
// check further.
TEST(MemoryBlocks, GiveWritableBlocksAndZeroSizedOnesOfTheirOwn)
{
    auto* block = static_cast<std::uint8_t*>(krnMemAlloc(60000));
    ASSERT_NE(block, nullptr);
    std::memset(block, 0x5A, 60000);
    void* empty1 = krnMemAlloc(0);
    void* empty2 = krnMemAlloc(0);
    EXPECT_NE(empty1, nullptr);
    EXPECT_NE(empty2, nullptr);
    EXPECT_NE(empty1, empty2);
    EXPECT_EQ(krnMemFree(block), KRN_OK);
    EXPECT_EQ(krnMemFree(empty1), KRN_OK);
    EXPECT_EQ(krnMemFree(empty2), KRN_OK);
    EXPECT_EQ(krnMemFree(nullptr), KRN_OK);
}

TEST(Palettes, KeepTheirOwnCopyOfTheEntries)
{
    std::array<std::uint8_t, 8> entries = {255, 255, 255, 0, 0, 0, 0, 0};
    const KrnPalette palette = krnPaletteCreate(entries.data(), 2);
    ASSERT_NE(palette, nullptr);
    // Overwrites the caller's array after creation; a palette that had kept the pointer would now
    // return sevens.
    entries.fill(7);
    EXPECT_EQ(krnPaletteCount(palette), 2);
    std::array<std::uint8_t, 4> entry{};
    ASSERT_EQ(krnPaletteEntry(palette, 0, entry.data()), KRN_OK);
    EXPECT_EQ(entry, (std::array<std::uint8_t, 4>{255, 255, 255, 0}));
    ASSERT_EQ(krnPaletteEntry(palette, 1, entry.data()), KRN_OK);
    EXPECT_EQ(entry, (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
    // With two entries the valid indices are 0 and 1, so the count itself is already out of range.
    EXPECT_EQ(krnPaletteEntry(palette, 2, entry.data()), KRN_ERR_ARGUMENT);
    EXPECT_EQ(krnPaletteEntry(palette, -1, entry.data()), KRN_ERR_ARGUMENT);
    EXPECT_EQ(krnPaletteEntry(palette, 0, nullptr), KRN_ERR_ARGUMENT);
    EXPECT_EQ(krnPaletteFree(palette), KRN_OK);
}

TEST(Palettes, HoldOneToTwoHundredFiftySixEntries)
{
    // Room for one entry more than the limit, so the refused count of 257 still describes memory
    // that exists.
    std::array<std::uint8_t, 257 * 4> entries{};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i] = static_cast<std::uint8_t>(i);
    }
    const KrnPalette full = krnPaletteCreate(entries.data(), 256);
    ASSERT_NE(full, nullptr);
    std::array<std::uint8_t, 4> last{};
    ASSERT_EQ(krnPaletteEntry(full, 255, last.data()), KRN_OK);
    // Entry 255 starts at byte 255 * 4 = 1020, and 1020 mod 256 is 252.
    EXPECT_EQ(last, (std::array<std::uint8_t, 4>{252, 253, 254, 255}));
    EXPECT_EQ(krnPaletteFree(full), KRN_OK);

    EXPECT_EQ(krnPaletteCreate(entries.data(), 257), nullptr);
    EXPECT_EQ(krnPaletteCreate(entries.data(), 0), nullptr);
    EXPECT_EQ(krnPaletteCreate(entries.data(), -1), nullptr);
    EXPECT_EQ(krnPaletteCreate(nullptr, 2), nullptr);
    // Null is an error when asking for the count but is accepted when freeing, as with memory
    // blocks.
    EXPECT_EQ(krnPaletteCount(nullptr), KRN_ERR_ARGUMENT);
    EXPECT_EQ(krnPaletteFree(nullptr), KRN_OK);
}

} // namespace
