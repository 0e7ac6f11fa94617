// TIFF through libtiff, the first image of the file. 1-bit grey images in
// strips, top or bottom row first (CCITT fax scans among them), stay
// bilevel; every other kind, and every other orientation, goes through
// libtiff's RGBA reader a strip or a row of tiles at a time and becomes
// grey, colour and alpha onto white worked out in light.
//
// The compressions read are those whose greatest expansion is known, so
// that the file can be weighed against what its header promises before
// anything is allocated: none (1:1), PackBits (64:1), LZW (3,641:1),
// deflate (1,032:1) and JPEG (1,024:1: a bit for each 8 x 8 block) in bytes
// of pixels for each byte of the file, and the CCITT codings, whose rows
// take at least a bit each. libtiff's own allocations are held to the same
// measure.
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "cli/errors.h"
#include "cli/picture/grey.h"
#include "cli/readers/image_input.h"
#include "cli/libraries/tiff_library.h"

namespace cli {
namespace {

constexpr std::size_t MESSAGE_CAPACITY = 200;
constexpr std::uint64_t BAND_BYTES = std::uint64_t{64} << 20;
constexpr std::uint64_t SMALLEST_ALLOCATION_CAP = std::uint64_t{64} << 20;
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

[[nodiscard]] Raster readBilevel(const TiffLibrary& library, TIFF* tiff, InputFile& file, TiffInput& input, std::int64_t width,
                                 std::int64_t height, bool oneBitsAreBlack, bool bottomRowFirst)
{
    Raster raster = Raster::bilevel(file.subject(), width, height, oneBitsAreBlack);
    for (std::int32_t stored = 0; stored < raster.height(); ++stored) {
        const std::int32_t y = bottomRowFirst ? raster.height() - 1 - stored : stored;
        if (library.readScanline(tiff, raster.row(y), static_cast<std::uint32_t>(stored), 0) < 0) {
            file.fail("unsupported or damaged TIFF: " + (input.message.empty()
                                                             ? std::string("a row cannot be read")
                                                             : input.message));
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

[[nodiscard]] Raster readThroughRgba(const TiffLibrary& library, TIFF* tiff, InputFile& file, TiffInput& input,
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

    // A band is a strip, or a row of tiles, so that each is decoded once.
    std::uint64_t bandRows = library.isTiled(tiff) != 0
                                 ? field<std::uint32_t>(library, tiff, TIFFTAG_TILELENGTH)
                                 : field<std::uint32_t>(library, tiff, TIFFTAG_ROWSPERSTRIP);
    const std::uint64_t rowBytes = static_cast<std::uint64_t>(width) * 4;
    bandRows = std::clamp<std::uint64_t>(bandRows, 1, static_cast<std::uint64_t>(height));
    bandRows = std::max<std::uint64_t>(1, std::min(bandRows, BAND_BYTES / rowBytes));

    Raster raster = Raster::grey(file.subject(), width, height);
    std::vector<std::uint32_t> band(
        static_cast<std::size_t>(bandRows * static_cast<std::uint64_t>(width)));
    for (std::int32_t top = 0; top < raster.height(); top += static_cast<std::int32_t>(bandRows)) {
        const auto rows = static_cast<std::uint32_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(bandRows), raster.height() - top));
        image.row_offset = top;
        image.col_offset = 0;
        if (library.rgbaImageGet(&image, band.data(), static_cast<std::uint32_t>(width), rows) == 0) {
            file.fail(
                "unsupported or damaged TIFF: " +
                (input.message.empty() ? std::string("the image cannot be read") : input.message));
        }
        for (std::uint32_t r = 0; r < rows; ++r) {
            std::uint8_t* const row = raster.row(top + static_cast<std::int32_t>(r));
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

} // namespace

Raster readTiff(InputFile& file)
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
    // to at the greatest expansion read (or a floor for the directory).
    const std::uint64_t cap = std::max(SMALLEST_ALLOCATION_CAP, file.size() * 4096);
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

    if (isFax(compression)) {
        if (static_cast<std::uint64_t>(height) > file.size() * 8) {
            refuseAsCutShort(file, width, height);
        }
    } else if (const std::optional<std::uint64_t> ratio = expansion(compression)) {
        const std::uint64_t rowBytes = (static_cast<std::uint64_t>(width) * samples * bits + 7) / 8;
        if (rowBytes * static_cast<std::uint64_t>(height) > file.size() * *ratio) {
            refuseAsCutShort(file, width, height);
        }
    } else {
        file.fail("unsupported TIFF: compression " + std::to_string(compression) +
                  " is not read (none, PackBits, LZW, deflate, JPEG and CCITT are)");
    }

    const auto orientation = field<std::uint16_t>(library, t, TIFFTAG_ORIENTATION);
    const bool bilevel =
        samples == 1 && bits == 1 && library.isTiled(t) == 0 &&
        (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK) &&
        (orientation == ORIENTATION_TOPLEFT || orientation == ORIENTATION_BOTLEFT);
    if (bilevel) {
        return readBilevel(library, t, file, input, width, height, photometric == PHOTOMETRIC_MINISWHITE,
                           orientation == ORIENTATION_BOTLEFT);
    }
    return readThroughRgba(library, t, file, input, width, height);
}

} // namespace cli
