// BMP, read here: no Debian library reads it alone. The file header, then
// an OS/2 1.x (12-byte) or Windows (40 to 124-byte) information header;
// uncompressed pixels of 1, 4, 8, 16, 24 or 32 bits, or 16 and 32 bits with
// channel masks (BI_BITFIELDS, BI_ALPHABITFIELDS); rows bottom to top
// unless the height is negative, each padded to four bytes; or run-length
// coded pixels of 8 (BI_RLE8) or 4 bits (BI_RLE4), bottom row first. 1-bit
// pictures whose two colours are black and white stay bilevel; the rest
// become grey, alpha (where a mask gives it) composed onto white. The pixel
// rows must all be in the file before they are allocated; run-length codes
// can skip pixels by the thousand (a delta, the end of the picture), so for
// them the raster is bounded by the picture's size and the memory limit,
// and decoding stores no pixel outside the size the header states.
#include <algorithm>
#include <array>
#include <bit>
#include <vector>

#include "cli/errors.h"
#include "cli/picture/grey.h"
#include "cli/readers/image_input.h"
#include "cli/readers/memory_bound.h"

namespace cli {
namespace {

constexpr std::size_t FILE_HEADER_BYTES = 14;
constexpr std::uint32_t CORE_HEADER_BYTES = 12;
constexpr std::uint32_t INFO_HEADER_BYTES = 40;
constexpr std::uint32_t LARGEST_HEADER_BYTES = 124;
constexpr std::uint32_t BI_RGB = 0;
constexpr std::uint32_t BI_RLE8 = 1;
constexpr std::uint32_t BI_RLE4 = 2;
constexpr std::uint32_t BI_BITFIELDS = 3;
constexpr std::uint32_t BI_ALPHABITFIELDS = 6;

[[nodiscard]] std::uint32_t little32(const std::uint8_t* bytes) noexcept
{
    return std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) |
           (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24);
}

[[nodiscard]] std::uint16_t little16(const std::uint8_t* bytes) noexcept
{
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

// One channel of a packed pixel: where its mask sits and how wide it is.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t maximum = 0;

    Channel() noexcept = default;
    explicit Channel(std::uint32_t m) noexcept
        : mask(m), shift(m != 0 ? std::countr_zero(m) : 0), maximum(m >> shift)
    {
    }
    [[nodiscard]] std::uint8_t level(std::uint32_t pixel) const noexcept
    {
        if (maximum == 0) {
            return 0;
        }
        const std::uint64_t value = (pixel & mask) >> shift;
        return static_cast<std::uint8_t>((value * 255 + maximum / 2) / maximum);
    }
};

struct BmpHeader {
    std::uint32_t dataOffset = 0;
    std::uint32_t headerBytes = 0;
    std::int64_t width = 0;
    std::int64_t height = 0; // positive: bottom row first
    std::uint16_t bitsPerPixel = 0;
    std::uint32_t compression = 0;
    std::uint32_t colours = 0;
    std::array<std::uint32_t, 4> masks{}; // red, green, blue, alpha
};

[[nodiscard]] BmpHeader readHeader(InputFile& file)
{
    std::array<std::uint8_t, FILE_HEADER_BYTES + LARGEST_HEADER_BYTES> bytes{};
    const std::size_t got = file.read(bytes);
    if (got < FILE_HEADER_BYTES + 4) {
        file.fail("the file is cut short");
    }
    BmpHeader header;
    header.dataOffset = little32(bytes.data() + 10);
    header.headerBytes = little32(bytes.data() + FILE_HEADER_BYTES);
    const std::uint8_t* const info = bytes.data() + FILE_HEADER_BYTES;
    if (header.headerBytes != CORE_HEADER_BYTES &&
        (header.headerBytes < INFO_HEADER_BYTES || header.headerBytes > LARGEST_HEADER_BYTES)) {
        file.fail("unsupported BMP: an information header of " +
                  std::to_string(header.headerBytes) + " bytes");
    }
    if (got < FILE_HEADER_BYTES + header.headerBytes) {
        file.fail("the file is cut short");
    }
    if (header.headerBytes == CORE_HEADER_BYTES) {
        header.width = little16(info + 4);
        header.height = little16(info + 6);
        header.bitsPerPixel = little16(info + 10);
        return header;
    }
    header.width = static_cast<std::int32_t>(little32(info + 4));
    header.height = static_cast<std::int32_t>(little32(info + 8));
    header.bitsPerPixel = little16(info + 14);
    header.compression = little32(info + 16);
    header.colours = little32(info + 32);
    // Masks: in the header from version 2 (52 bytes) on, else just after it.
    const std::size_t maskCount = header.compression == BI_ALPHABITFIELDS ? 4 : 3;
    if (header.compression == BI_BITFIELDS || header.compression == BI_ALPHABITFIELDS) {
        if (header.headerBytes == INFO_HEADER_BYTES) {
            std::array<std::uint8_t, 16> masks{};
            (void)file.seek(FILE_HEADER_BYTES + INFO_HEADER_BYTES);
            file.readExactly({masks.data(), maskCount * 4});
            for (std::size_t i = 0; i < maskCount; ++i) {
                header.masks[i] = little32(masks.data() + 4 * i);
            }
        } else {
            for (std::size_t i = 0; i < 3; ++i) {
                header.masks[i] = little32(info + 40 + 4 * i);
            }
        }
    }
    if (header.headerBytes >= 56 && header.compression != BI_RGB) {
        header.masks[3] = little32(info + 52);
    }
    return header;
}

// The palette's colours as grey, and whether they are exactly black then
// white (or white then black, `blackIsOne`).
struct Palette {
    std::vector<std::uint8_t> grey;
    bool blackAndWhite = false;
    bool blackIsOne = false;
};

[[nodiscard]] Palette readPalette(InputFile& file, const BmpHeader& header)
{
    Palette palette;
    const std::uint32_t largest = 1u << header.bitsPerPixel;
    const std::uint32_t count =
        header.colours == 0 || header.colours > largest ? largest : header.colours;
    const std::size_t entryBytes = header.headerBytes == CORE_HEADER_BYTES ? 3 : 4;
    std::uint64_t start = FILE_HEADER_BYTES + header.headerBytes;
    if (header.compression == BI_BITFIELDS && header.headerBytes == INFO_HEADER_BYTES) {
        start += 12;
    }
    std::vector<std::uint8_t> entries(count * entryBytes);
    if (!file.seek(start) || file.read(entries) != entries.size()) {
        file.fail("the file is cut short (in the palette)");
    }
    std::vector<std::array<std::uint8_t, 3>> colours;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* const entry = entries.data() + i * entryBytes;
        palette.grey.push_back(greyOf(entry[2], entry[1], entry[0])); // stored blue, green, red
        colours.push_back({entry[2], entry[1], entry[0]});
    }
    palette.grey.resize(largest, 0);
    if (header.bitsPerPixel == 1 && count == 2) {
        constexpr std::array<std::uint8_t, 3> black{0, 0, 0};
        constexpr std::array<std::uint8_t, 3> white{255, 255, 255};
        palette.blackAndWhite = (colours[0] == black && colours[1] == white) ||
                                (colours[0] == white && colours[1] == black);
        palette.blackIsOne = colours[1] == black;
    }
    return palette;
}

// Run-length codes, two bytes each: a count and a colour (for 4 bits, two
// that alternate), or 0 and an escape: 0 the row's end, 1 the picture's
// end, 2 a move right and up by the next two bytes, 3 or more that many
// pixels stored as they are, padded to a whole number of 16-bit words.
// Pixels the codes skip are colour 0.
void readRunLengths(InputFile& file, bool fourBits, const Palette& palette, Raster& raster)
{
    const std::int64_t width = raster.width();
    const std::int64_t height = raster.height();
    for (std::int32_t y = 0; y < raster.height(); ++y) {
        std::fill_n(raster.row(y), raster.width(), palette.grey[0]);
    }
    std::int64_t x = 0;
    std::int64_t stored = 0; // rows from the bottom
    const auto next = [&file] {
        const int byte = file.next();
        if (byte < 0) {
            file.fail("the file is cut short (in the run-length codes)");
        }
        return static_cast<std::uint8_t>(byte);
    };
    const auto put = [&](std::uint8_t index) {
        if (x < width && stored < height) {
            raster.row(static_cast<std::int32_t>(height - 1 - stored))[x] = palette.grey[index];
        }
        ++x;
    };
    while (stored < height) {
        const std::uint8_t count = next();
        const std::uint8_t value = next();
        if (count > 0) {
            for (int i = 0; i < count; ++i) {
                put(fourBits ? static_cast<std::uint8_t>(i % 2 == 0 ? value >> 4 : value & 0xF) : value);
            }
            continue;
        }
        switch (value) {
        case 0:
            x = 0;
            ++stored;
            break;
        case 1:
            return;
        case 2:
            x += next();
            stored += next();
            break;
        default: {
            const int bytes = fourBits ? (value + 1) / 2 : value;
            int left = value;
            for (int i = 0; i < bytes; ++i) {
                const std::uint8_t byte = next();
                if (fourBits) {
                    put(static_cast<std::uint8_t>(byte >> 4));
                    if (--left > 0) {
                        put(static_cast<std::uint8_t>(byte & 0xF));
                    }
                    --left;
                } else {
                    put(byte);
                }
            }
            if (bytes % 2 != 0) {
                (void)next();
            }
        }
        }
    }
}

// The whole raster is made first: most files store their bottom row first,
// and run-length codes may skip about the picture.
[[nodiscard]] Raster bmpRaster(InputFile& file)
{
    (void)file.seek(0);
    const BmpHeader header = readHeader(file);
    const std::int64_t width = header.width;
    const std::int64_t height = header.height < 0 ? -header.height : header.height;
    Raster::checkSize(file.subject(), width, height);
    const std::uint16_t bits = header.bitsPerPixel;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        file.fail("unsupported BMP: " + std::to_string(bits) + " bits a pixel");
    }
    const bool masked =
        header.compression == BI_BITFIELDS || header.compression == BI_ALPHABITFIELDS;
    const bool runLengths = (header.compression == BI_RLE8 && bits == 8) ||
                            (header.compression == BI_RLE4 && bits == 4);
    if (header.compression != BI_RGB && !runLengths && !(masked && (bits == 16 || bits == 32))) {
        file.fail("unsupported BMP: compression " + std::to_string(header.compression) +
                  " with " + std::to_string(bits) +
                  " bits a pixel (uncompressed, run-length and bit-field pixels are read)");
    }
    if (runLengths) {
        if (header.height < 0) {
            file.fail("unsupported BMP: run-length pixels stored top row first");
        }
        const Palette palette = readPalette(file, header);
        requireMemoryFor(file, rasterBytes(Raster::Kind::grey, width, height), width, height);
        Raster raster = Raster::grey(file.subject(), width, height);
        if (!file.seek(header.dataOffset)) {
            file.fail("the file is cut short");
        }
        readRunLengths(file, bits == 4, palette, raster);
        return raster;
    }
    const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
    if (!file.seek(std::min<std::uint64_t>(header.dataOffset, file.size()))) {
        file.fail("the file is cut short");
    }
    requireBytesFor(file, file.position(), stride * static_cast<std::uint64_t>(height), Coding::raw,
                    width, height);

    const Palette palette = bits <= 8 ? readPalette(file, header) : Palette{};
    std::array<Channel, 4> channels{};
    if (masked) {
        for (std::size_t i = 0; i < 4; ++i) {
            channels[i] = Channel(header.masks[i]);
        }
    } else if (bits == 16) {
        channels = {Channel(0x7C00), Channel(0x03E0), Channel(0x001F), Channel(0)};
    } else if (bits == 32) {
        channels = {Channel(0xFF0000), Channel(0xFF00), Channel(0xFF), Channel(0)};
    }
    const bool bilevel = bits == 1 && palette.blackAndWhite;
    // The raster and a row as stored.
    requireMemoryFor(file,
                     rasterBytes(bilevel ? Raster::Kind::bilevel : Raster::Kind::grey, width,
                                 height) +
                         stride,
                     width, height);
    Raster raster = bilevel ? Raster::bilevel(file.subject(), width, height, palette.blackIsOne)
                            : Raster::grey(file.subject(), width, height);

    (void)file.seek(header.dataOffset);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(stride));
    for (std::int32_t stored = 0; stored < raster.height(); ++stored) {
        file.readExactly(row);
        const std::int32_t y = header.height < 0 ? stored : raster.height() - 1 - stored;
        std::uint8_t* const target = raster.row(y);
        if (bilevel) {
            std::copy_n(row.begin(), raster.stride(), target);
            continue;
        }
        for (std::int32_t x = 0; x < raster.width(); ++x) {
            const auto ux = static_cast<std::size_t>(x);
            switch (bits) {
            case 1:
                target[x] = palette.grey[(row[ux / 8] >> (7 - ux % 8)) & 1];
                break;
            case 4:
                target[x] = palette.grey[(row[ux / 2] >> (ux % 2 == 0 ? 4 : 0)) & 0xF];
                break;
            case 8:
                target[x] = palette.grey[row[ux]];
                break;
            case 24:
                target[x] = greyOf(row[3 * ux + 2], row[3 * ux + 1], row[3 * ux]);
                break;
            default: {
                const std::uint32_t pixel =
                    bits == 16 ? little16(row.data() + 2 * ux) : little32(row.data() + 4 * ux);
                const std::uint8_t grey = greyOf(channels[0].level(pixel), channels[1].level(pixel),
                                                 channels[2].level(pixel));
                target[x] =
                    channels[3].mask != 0 ? overWhite(grey, channels[3].level(pixel)) : grey;
            }
            }
        }
    }
    return raster;
}

} // namespace

void readBmp(InputFile& file, RowSink& rows)
{
    handOn(bmpRaster(file), rows);
}

} // namespace cli
