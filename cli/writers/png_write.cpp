// PNG written without libpng: the chunks are framed here and the rows
// compressed by libdeflate, loaded for the first PNG written
// (cli/libraries/shared_library.h).
#include "cli/writers/png_write.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>

#include "cli/libraries/shared_library.h"

namespace cli {
namespace {

// The PNG a raster is written as: signature, IHDR (grey, 1 bit for a
// bilevel raster and 8 for a grey one, no interlace), pHYs, one IDAT and
// IEND, nothing else. Every row takes filter type 0
// (none): the filters work on whole bytes, eight pixels here, and seldom
// help. The rows are compressed in one call, by libdeflate at the level
// asked for (png_write.h).
constexpr std::array<std::uint8_t, 8> PNG_SIGNATURE{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t IHDR_BYTES = 13;
// pHYs: pixels a unit across and down, and the unit, 1 for the metre. A
// Macintosh screen, and so every MacPaint picture, has 72 pixels an inch:
// 2,834.6 a metre, which the chunk's whole numbers round to 2,835.
constexpr std::size_t PHYS_BYTES = 9;
constexpr std::uint32_t PIXELS_A_METRE = 2835;
constexpr std::uint8_t UNIT_METRE = 1;
// A chunk's length, type and CRC around its data.
constexpr std::size_t CHUNK_FRAME_BYTES = 12;

// The libdeflate functions the writer calls.
class DeflateLibrary {
public:
    DeflateLibrary();

    decltype(&::libdeflate_alloc_compressor) allocCompressor = nullptr;
    decltype(&::libdeflate_free_compressor) freeCompressor = nullptr;
    decltype(&::libdeflate_zlib_compress_bound) zlibCompressBound = nullptr;
    decltype(&::libdeflate_zlib_compress) zlibCompress = nullptr;
    decltype(&::libdeflate_crc32) crc32 = nullptr;

private:
    ImageLibrary library_;
};

DeflateLibrary::DeflateLibrary() : library_("PNG", MACPAINT_DEFLATE_SONAME)
{
    library_.find(allocCompressor, "libdeflate_alloc_compressor");
    library_.find(freeCompressor, "libdeflate_free_compressor");
    library_.find(zlibCompressBound, "libdeflate_zlib_compress_bound");
    library_.find(zlibCompress, "libdeflate_zlib_compress");
    library_.find(crc32, "libdeflate_crc32");
}

struct CompressorDeleter {
    decltype(&::libdeflate_free_compressor) free;
    void operator()(libdeflate_compressor* compressor) const noexcept { free(compressor); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorDeleter>;

void putWord(std::uint8_t* at, std::uint32_t value) noexcept
{
    at[0] = static_cast<std::uint8_t>(value >> 24);
    at[1] = static_cast<std::uint8_t>(value >> 16);
    at[2] = static_cast<std::uint8_t>(value >> 8);
    at[3] = static_cast<std::uint8_t>(value);
}

// Frames the `length` data bytes already at chunk + 8 as a chunk of `type`;
// returns the chunk's size.
std::size_t frameChunk(const DeflateLibrary& deflate, std::uint8_t* chunk, const char (&type)[5],
                       std::size_t length) noexcept
{
    putWord(chunk, static_cast<std::uint32_t>(length));
    std::memcpy(chunk + 4, type, 4);
    putWord(chunk + 8 + length,
            static_cast<std::uint32_t>(deflate.crc32(0, chunk + 4, length + 4)));
    return length + CHUNK_FRAME_BYTES;
}

} // namespace

std::vector<std::uint8_t> pngFileBytes(const Raster& raster)
{
    return pngFileBytesAt(raster, PNG_LEVEL_DEFAULT);
}

std::vector<std::uint8_t> pngFileBytesAt(const Raster& raster, int level)
{
    const DeflateLibrary deflate;
    const std::size_t stride = raster.stride();
    const auto height = static_cast<std::size_t>(raster.height());

    // Each row behind its filter byte. A 1-bit grey PNG's 1 bit is white;
    // grey levels go as they are.
    const bool grey = raster.kind() == Raster::Kind::grey;
    const std::size_t filteredBytes = (stride + 1) * height;
    const auto filtered = std::make_unique_for_overwrite<std::uint8_t[]>(filteredBytes);
    const std::uint8_t flip = !grey && raster.oneBitsAreBlack() ? 0xFF : 0x00;
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* const source = raster.row(static_cast<std::int32_t>(y));
        std::uint8_t* const target = filtered.get() + y * (stride + 1);
        target[0] = 0;
        for (std::size_t x = 0; x < stride; ++x) {
            target[1 + x] = static_cast<std::uint8_t>(source[x] ^ flip);
        }
    }

    const Compressor compressor(deflate.allocCompressor(level),
                                CompressorDeleter{deflate.freeCompressor});
    if (compressor == nullptr) {
        throw std::bad_alloc();
    }
    const std::size_t bound = deflate.zlibCompressBound(compressor.get(), filteredBytes);
    const std::size_t capacity =
        PNG_SIGNATURE.size() + 4 * CHUNK_FRAME_BYTES + IHDR_BYTES + PHYS_BYTES + bound;
    const auto file = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    std::uint8_t* at = std::copy(PNG_SIGNATURE.begin(), PNG_SIGNATURE.end(), file.get());

    std::uint8_t* const header = at + 8;
    putWord(header, static_cast<std::uint32_t>(raster.width()));
    putWord(header + 4, static_cast<std::uint32_t>(raster.height()));
    header[8] = grey ? 8 : 1; // bit depth
    header[9] = 0;  // colour type: grey
    header[10] = 0; // compression: deflate
    header[11] = 0; // filter method: adaptive, by row
    header[12] = 0; // no interlace
    at += frameChunk(deflate, at, "IHDR", IHDR_BYTES);

    std::uint8_t* const density = at + 8;
    putWord(density, PIXELS_A_METRE);
    putWord(density + 4, PIXELS_A_METRE);
    density[8] = UNIT_METRE;
    at += frameChunk(deflate, at, "pHYs", PHYS_BYTES);

    const std::size_t compressed =
        deflate.zlibCompress(compressor.get(), filtered.get(), filteredBytes, at + 8, bound);
    at += frameChunk(deflate, at, "IDAT", compressed);
    at += frameChunk(deflate, at, "IEND", 0);

    return {file.get(), at};
}

} // namespace cli
