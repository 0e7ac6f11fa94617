// Palettes: a count and a copy of the entries, four bytes each.
#include <cstdlib>
#include <cstring>

#include "kernel/kernel_impl.h"

// Makes, reads and frees palettes, each a single heap block with room for 256 entries whatever its
// count. paletteCreate hands the block to the caller, who returns it through paletteFree; the
// readers rely on the stored count.
struct KrnPaletteObject {
    std::int32_t count;
    std::uint8_t entries[KRN_PALETTE_MAX_ENTRIES * KRN_PALETTE_ENTRY_SIZE];
};

namespace krn {

KrnPalette paletteCreate(const std::uint8_t* entries, std::int32_t count) noexcept
{
    // The upper limit keeps the copy inside entries: 256 * 4 fills its 1024 bytes exactly. Bad
    // arguments and lack of memory both give null.
    if (entries == nullptr || count < 1 || count > KRN_PALETTE_MAX_ENTRIES) {
        return nullptr;
    }
    // Zeroed, so slots past count hold no stray heap bytes.
    auto* palette = static_cast<KrnPaletteObject*>(std::calloc(1, sizeof(KrnPaletteObject)));
    if (palette == nullptr) {
        return nullptr;
    }
    palette->count = count;
    std::memcpy(palette->entries, entries,
                static_cast<std::size_t>(count) * KRN_PALETTE_ENTRY_SIZE);
    return palette;
}

std::int32_t paletteFree(KrnPalette palette) noexcept
{
    std::free(palette);
    return KRN_OK;
}

std::int32_t paletteCount(KrnPalette palette) noexcept
{
    return palette == nullptr ? KRN_ERR_ARGUMENT : palette->count;
}

std::int32_t paletteEntry(KrnPalette palette, std::int32_t index, std::uint8_t* entry) noexcept
{
    // The null test must precede the count test, which dereferences palette. With count 16, index
    // 15 copies bytes 60 to 63, while 16 fails and leaves entry untouched.
    if (palette == nullptr || entry == nullptr || index < 0 || index >= palette->count) {
        return KRN_ERR_ARGUMENT;
    }
    std::memcpy(entry, palette->entries + static_cast<std::size_t>(index) * KRN_PALETTE_ENTRY_SIZE,
                KRN_PALETTE_ENTRY_SIZE);
    return KRN_OK;
}

} // namespace krn
