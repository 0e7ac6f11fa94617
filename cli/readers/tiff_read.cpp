// TIFF through libtiff, the first image of the file. 1-bit grey images in
// strips or tiles, top or bottom row first (CCITT fax scans among them),
// stay bilevel, read a row or a tile at a time; every other kind, and every
// other orientation, goes through libtiff's RGBA reader a band of a strip
// or a row of tiles at a time and becomes grey, colour and alpha onto white
// worked out in light.
//
// The compressions read are those whose greatest expansion is known, so
// that the file can be weighed against what its header promises before
// anything is allocated: none (1:1), PackBits (64:1), LZW (3,641:1),
// deflate (1,032:1) and JPEG (1,024:1: a bit for each 8 x 8 block) in bytes
// of pixels for each byte of the file (before its trailing zeros, but for
// uncompressed pixels), and the CCITT codings, whose rows take at least a
// bit each. The raster, the band, and the strip or tile libtiff decodes into
// must fit the memory limit (cli/readers/memory_bound.h); libtiff's own
// allocations are held to the same measures.
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "cli/errors.h"
#include "cli/picture/grey.h"
#include "cli/readers/image_input.h"
#include "cli/readers/memory_bound.h"
#include "cli/libraries/tiff_library.h"

namespace cli {
namespace {

constexpr std::size_t MESSAGE_CAPACITY = 200;
constexpr std::uint64_t BAND_BYTES = std::uint64_t{4} << 20;
constexpr std::uint64_t SMALLEST_ALLOCATION_CAP = std::uint64_t{64} << 20;
// The RGBA reader's tables of colours and levels, and the directory.
constexpr std::uint64_t LIBRARY_BYTES = std::uint64_t{1} << 20;
constexpr std::uint8_t WHITE = 255;

struct TiffInput {
    InputFile* file = nullptr;
    std::string message; // libtiff's error, or the file's
};

tmsize_t readInput(thandle_t handle, void* out, tmsize_t count)
{
    auto* const input = static_cast<TiffInput*>(handle);
    try {
        return static_cast<tmsize_t>(input->file->read(
            {static_cast<std::uint8_t*>(out), static_cast<std::size_t>(count > 0 ? count : 0)}));
    } catch (const Failure& failure) {
        input->message = failure.what();
        return -1;
    }
}

tmsize_t writeNothing(thandle_t /*handle*/, void* /*bytes*/, tmsize_t /*count*/)
{
    return -1;
}

toff_t seekInput(thandle_t handle, toff_t offset, int whence)
{
    InputFile& file = *static_cast<TiffInput*>(handle)->file;
    std::uint64_t target = offset;
    if (whence == SEEK_CUR) {
        target += file.position();
    } else if (whence == SEEK_END) {
        target += file.size();
    }
    return file.seek(target) ? target : static_cast<toff_t>(-1);
}

int closeNothing(thandle_t /*handle*/)
{
    return 0;
}

toff_t sizeOfInput(thandle_t handle)
{
    return static_cast<TiffInput*>(handle)->file->size();
}

int mapNothing(thandle_t /*handle*/, void** /*base*/, toff_t* /*size*/)
{
    return 0;
}

void unmapNothing(thandle_t /*handle*/, void* /*base*/, toff_t /*size*/) {}

int onError(TIFF* /*tiff*/, void* userData, const char* /*module*/, const char* format,
            va_list arguments)
{
    auto* const input = static_cast<TiffInput*>(userData);
    if (input->message.empty()) {
        char text[MESSAGE_CAPACITY] = {};
        std::vsnprintf(text, sizeof text, format, arguments);
        input->message = text;
        // libtiff often starts with the file's name, which the report has.
        const std::string name = input->file->subject() + ": ";
        if (input->message.starts_with(name)) {
            input->message.erase(0, name.size());
        }
    }
    return 1;
}

int onWarning(TIFF* /*tiff*/, void* /*userData*/, const char* /*module*/, const char* /*format*/,
              va_list /*arguments*/)
{
    return 1; // unknown tags and the like: nothing to add
}

class RgbaReader {
public:
    explicit RgbaReader(const TiffLibrary& library) noexcept : library_(library) {}
    RgbaReader(const RgbaReader&) = delete;
    RgbaReader& operator=(const RgbaReader&) = delete;
    ~RgbaReader()
    {
        if (begun_) {
            library_.rgbaImageEnd(&image_);
        }
    }
    [[nodiscard]] bool begin(TIFF* tiff, char* message) noexcept
    {
        begun_ = library_.rgbaImageBegin(&image_, tiff, 1, message) != 0;
        return begun_;
    }
    [[nodiscard]] TIFFRGBAImage& image() noexcept { return image_; }

private:
    const TiffLibrary& library_;
    TIFFRGBAImage image_{};
    bool begun_ = false;
};

// Bytes of pixels one byte of the file can decode to, or nothing for a
// compression the reader does not take.
[[nodiscard]] std::optional<std::uint64_t> expansion(std::uint16_t compression) noexcept
{
    switch (compression) {
    case COMPRESSION_NONE:
        return 1;
    case COMPRESSION_PACKBITS:
        return 64;
    case COMPRESSION_LZW:
        return 3641;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
        return 1032;
    case COMPRESSION_JPEG:
    case COMPRESSION_OJPEG:
        return 1024;
    default:
        return std::nullopt;
    }
}

[[nodiscard]] bool isFax(std::uint16_t compression) noexcept
{
    return compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTRLEW ||
           compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4;
}

template <typename T>
[[nodiscard]] T field(const TiffLibrary& library, TIFF* tiff, ttag_t tag)
{
    T value{};
    (void)library.getFieldDefaulted(tiff, tag, &value);
    return value;
}

// Where the picture's layout puts its rows, and how big a piece libtiff
// decodes at a time.
struct TiffLayout {
    bool tiled = false;
    std::uint32_t tileWidth = 0;
    std::uint32_t tileLength = 0;
    std::uint64_t rowBytes = 0;   // of the whole width, every sample
    std::uint64_t pieceBytes = 0; // a tile, or the rows of a strip a band needs
    std::uint64_t bandRows = 0;   // for the RGBA reader
};

[[noreturn]] void failToRead(InputFile& file, const TiffInput& input, const char* what)
{
    file.fail("unsupported or damaged TIFF: " + (input.message.empty() ? std::string(what)
                                                                        : input.message));
}

// Stored row `stored` of a top- or bottom-first picture.
[[nodiscard]] std::int32_t rowOf(const Raster& raster, std::int32_t stored,
                                 bool bottomRowFirst) noexcept
{
    return bottomRowFirst ? raster.height() - 1 - stored : stored;
}

[[nodiscard]] Raster readBilevel(const TiffLibrary& library, TIFF* tiff, InputFile& file,
                                 TiffInput& input, const TiffLayout& layout, std::int64_t width,
                                 std::int64_t height, bool oneBitsAreBlack, bool bottomRowFirst)
{
    Raster raster = Raster::bilevel(file.subject(), width, height, oneBitsAreBlack);
    if (!layout.tiled) {
        for (std::int32_t stored = 0; stored < raster.height(); ++stored) {
            if (library.readScanline(tiff, raster.row(rowOf(raster, stored, bottomRowFirst)),
                                     static_cast<std::uint32_t>(stored), 0) < 0) {
                failToRead(file, input, "a row cannot be read");
            }
        }
        return raster;
    }
    // Tiles a multiple of 8 pixels wide start on a byte of the row (the
    // format asks for 16); the part of a tile past the picture's edge is
    // left out.
    const std::size_t tileRowBytes = layout.tileWidth / 8;
    std::vector<std::uint8_t> tile(static_cast<std::size_t>(layout.pieceBytes));
    const auto height32 = static_cast<std::uint32_t>(raster.height());
    const auto width32 = static_cast<std::uint32_t>(raster.width());
    for (std::uint32_t top = 0; top < height32; top += layout.tileLength) {
        const std::uint32_t rows = std::min(layout.tileLength, height32 - top);
        for (std::uint32_t left = 0; left < width32; left += layout.tileWidth) {
            if (library.readTile(tiff, tile.data(), left, top, 0, 0) < 0) {
                failToRead(file, input, "a tile cannot be read");
            }
            const std::size_t start = left / 8;
            const std::size_t count = std::min(tileRowBytes, raster.stride() - start);
            for (std::uint32_t r = 0; r < rows; ++r) {
                const auto stored = static_cast<std::int32_t>(top + r);
                std::copy_n(tile.data() + r * tileRowBytes, count,
                            raster.row(rowOf(raster, stored, bottomRowFirst)) + start);
            }
        }
    }
    return raster;
}

// A colour sample that the RGBA reader gives multiplied by its alpha (not
// 0), divided back out.
[[nodiscard]] std::uint8_t unmultiplied(std::uint32_t sample, std::uint32_t alpha) noexcept
{
    return static_cast<std::uint8_t>(
        std::min<std::uint32_t>(WHITE, (sample * WHITE + alpha / 2) / alpha));
}

[[nodiscard]] Raster readThroughRgba(const TiffLibrary& library, TIFF* tiff, InputFile& file,
                                     TiffInput& input, const TiffLayout& layout,
                                     std::int64_t width, std::int64_t height)
{
    char message[1024] = {};
    if (library.rgbaImageOK(tiff, message) == 0) {
        file.fail(std::string("unsupported TIFF: ") + message);
    }
    RgbaReader reader(library);
    if (!reader.begin(tiff, message)) {
        file.fail(std::string("unsupported or damaged TIFF: ") + message);
    }
    TIFFRGBAImage& image = reader.image();
    image.req_orientation = ORIENTATION_TOPLEFT;

    const std::uint64_t bandRows = layout.bandRows;
    Raster raster = Raster::grey(file.subject(), width, height);
    std::vector<std::uint32_t> band(
        static_cast<std::size_t>(bandRows * static_cast<std::uint64_t>(width)));
    // libtiff turns each band of a picture stored bottom row first the
    // right way up, but the bands themselves come in the order stored.
    const std::uint16_t stored = image.orientation;
    const bool bottomRowFirst = stored == ORIENTATION_BOTRIGHT || stored == ORIENTATION_BOTLEFT ||
                                stored == ORIENTATION_RIGHTBOT || stored == ORIENTATION_LEFTBOT;
    for (std::int32_t top = 0; top < raster.height(); top += static_cast<std::int32_t>(bandRows)) {
        const auto rows = static_cast<std::uint32_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(bandRows), raster.height() - top));
        const std::int32_t first =
            bottomRowFirst ? raster.height() - top - static_cast<std::int32_t>(rows) : top;
        image.row_offset = top;
        image.col_offset = 0;
        if (library.rgbaImageGet(&image, band.data(), static_cast<std::uint32_t>(width), rows) == 0) {
            failToRead(file, input, "the image cannot be read");
        }
        for (std::uint32_t r = 0; r < rows; ++r) {
            std::uint8_t* const row = raster.row(first + static_cast<std::int32_t>(r));
            const std::uint32_t* const pixels =
                band.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(width);
            for (std::int32_t x = 0; x < raster.width(); ++x) {
                const std::uint32_t pixel = pixels[x];
                const std::uint32_t alpha = TIFFGetA(pixel);
                row[x] = alpha == 0 ? WHITE
                                    : overWhite(greyOf(unmultiplied(TIFFGetR(pixel), alpha),
                                                       unmultiplied(TIFFGetG(pixel), alpha),
                                                       unmultiplied(TIFFGetB(pixel), alpha)),
                                                static_cast<std::uint8_t>(alpha));
            }
        }
    }
    return raster;
}

// The whole raster is made first: a file's orientation, or its tiles, may
// give its rows bottom to top or a band at a time.
[[nodiscard]] Raster tiffRaster(InputFile& file)
{
    (void)file.seek(0);
    const TiffLibrary library = loadFor<TiffLibrary>(file);
    TiffInput input;
    input.file = &file;
    const TiffOptions options = library.newOptions();
    if (options == nullptr) {
        throw std::bad_alloc();
    }
    library.openOptionsSetErrorHandlerExtR(options.get(), onError, &input);
    library.openOptionsSetWarningHandlerExtR(options.get(), onWarning, &input);
    // No single allocation of libtiff's can be more than the file decodes
    // to at the greatest expansion read (or a floor for the directory), nor
    // more than the memory limit.
    const std::uint64_t cap = std::min(
        file.memoryLimit(), std::max(SMALLEST_ALLOCATION_CAP, file.contentEnd() * 4096));
    library.openOptionsSetMaxSingleMemAlloc(
        options.get(), static_cast<tmsize_t>(std::min<std::uint64_t>(cap, INT64_MAX)));
    const TiffHandle tiff = library.own(
        library.clientOpenExt(file.subject().c_str(), "rm", &input, readInput, writeNothing, seekInput,
                          closeNothing, sizeOfInput, mapNothing, unmapNothing, options.get()));
    if (tiff == nullptr) {
        file.fail("unsupported or damaged TIFF: " +
                  (input.message.empty() ? std::string("no image directory") : input.message));
    }
    TIFF* const t = tiff.get();
    const std::int64_t width = field<std::uint32_t>(library, t, TIFFTAG_IMAGEWIDTH);
    const std::int64_t height = field<std::uint32_t>(library, t, TIFFTAG_IMAGELENGTH);
    Raster::checkSize(file.subject(), width, height);
    const auto compression = field<std::uint16_t>(library, t, TIFFTAG_COMPRESSION);
    const auto samples = field<std::uint16_t>(library, t, TIFFTAG_SAMPLESPERPIXEL);
    const auto bits = field<std::uint16_t>(library, t, TIFFTAG_BITSPERSAMPLE);
    const auto photometric = field<std::uint16_t>(library, t, TIFFTAG_PHOTOMETRIC);

    TiffLayout layout;
    layout.rowBytes = (static_cast<std::uint64_t>(width) * samples * bits + 7) / 8;
    if (isFax(compression)) {
        requireBytesFor(file, 0, (static_cast<std::uint64_t>(height) + 7) / 8, Coding::compressed,
                        width, height);
    } else if (const std::optional<std::uint64_t> ratio = expansion(compression)) {
        requireBytesFor(file, 0,
                        (layout.rowBytes * static_cast<std::uint64_t>(height) + *ratio - 1) / *ratio,
                        *ratio == 1 ? Coding::raw : Coding::compressed, width, height);
    } else {
        file.fail("unsupported TIFF: compression " + std::to_string(compression) +
                  " is not read (none, PackBits, LZW, deflate, JPEG and CCITT are)");
    }

    const auto orientation = field<std::uint16_t>(library, t, TIFFTAG_ORIENTATION);
    layout.tiled = library.isTiled(t) != 0;
    const auto rows = static_cast<std::uint64_t>(height);
    if (layout.tiled) {
        layout.tileWidth = field<std::uint32_t>(library, t, TIFFTAG_TILEWIDTH);
        layout.tileLength = field<std::uint32_t>(library, t, TIFFTAG_TILELENGTH);
        if (layout.tileWidth == 0 || layout.tileLength == 0) {
            file.fail("unsupported or damaged TIFF: tiles of " + std::to_string(layout.tileWidth) +
                      " x " + std::to_string(layout.tileLength));
        }
        layout.pieceBytes =
            (std::uint64_t{layout.tileWidth} * samples * bits + 7) / 8 * layout.tileLength;
        layout.bandRows = std::min<std::uint64_t>(layout.tileLength, rows);
    } else {
        // libtiff decodes a strip from its first row to the last a band
        // needs, so the band never passes a strip.
        const auto stripRows =
            std::clamp<std::uint64_t>(field<std::uint32_t>(library, t, TIFFTAG_ROWSPERSTRIP), 1, rows);
        layout.pieceBytes = stripRows * layout.rowBytes;
        layout.bandRows = stripRows;
    }
    const bool bilevel =
        samples == 1 && bits == 1 && (!layout.tiled || layout.tileWidth % 8 == 0) &&
        (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK) &&
        (orientation == ORIENTATION_TOPLEFT || orientation == ORIENTATION_BOTLEFT);
    if (bilevel) {
        // The raster, and a tile as decoded and as stored, or a row and the
        // stored strip libtiff decodes rows from (no more than the file).
        requireMemoryFor(file,
                         rasterBytes(Raster::Kind::bilevel, width, height) +
                             (layout.tiled ? 2 * layout.pieceBytes
                                           : std::min(layout.pieceBytes, file.size()) +
                                                 layout.rowBytes) +
                             LIBRARY_BYTES,
                         width, height);
        return readBilevel(library, t, file, input, layout, width, height,
                           photometric == PHOTOMETRIC_MINISWHITE,
                           orientation == ORIENTATION_BOTLEFT);
    }
    const std::uint64_t bandRowBytes = static_cast<std::uint64_t>(width) * 4;
    layout.bandRows = std::max<std::uint64_t>(1, std::min(layout.bandRows, BAND_BYTES / bandRowBytes));
    // The raster, the band of RGBA pixels, and the tile or strip libtiff
    // decodes them from.
    requireMemoryFor(file,
                     rasterBytes(Raster::Kind::grey, width, height) +
                         layout.bandRows * bandRowBytes + layout.pieceBytes + LIBRARY_BYTES,
                     width, height);
    return readThroughRgba(library, t, file, input, layout, width, height);
}

} // namespace

void readTiff(InputFile& file, RowSink& rows)
{
    handOn(tiffRaster(file), rows);
}

} // namespace cli
