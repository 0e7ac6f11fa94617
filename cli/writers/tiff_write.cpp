/*
 * Codes a bilevel raster as a TIFF in memory, with libtiff calling back into a MemoryTiff instead
 * of a file. tiffFileBytes loads the library and encode sets the tags, feeds the rows and closes
 * the handle, which completes the bytes. Errors come back through the same MemoryTiff, whose
 * message decides at the end whether the coding succeeded.
 */
#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "cli/writers/tiff_write.h"
#include "cli/libraries/tiff_library.h"

namespace cli {
namespace {

constexpr float MACPAINT_DOTS_PER_INCH = 72;
constexpr std::size_t MESSAGE_CAPACITY = 200;

// The file libtiff writes, in memory: bytes and a position it seeks in.
struct MemoryTiff {
    std::vector<std::uint8_t> bytes;
    std::uint64_t position = 0;
    // The first error libtiff reports; empty means none so far.
    std::string message;
};

tmsize_t readNothing(thandle_t /*handle*/, void* /*out*/, tmsize_t /*count*/)
{
    return 0;
}

tmsize_t writeBytes(thandle_t handle, void* data, tmsize_t count)
{
    auto* const file = static_cast<MemoryTiff*>(handle);
    const auto size = static_cast<std::size_t>(count);
    const auto end = static_cast<std::size_t>(file->position) + size;
    // Grows only when the write passes the end: with 100 bytes held, 4 bytes written at position 4
    // replace old ones, while 50 at position 100 make it 150. A gap left by a seek is filled with
    // zeros.
    if (file->bytes.size() < end) {
        file->bytes.resize(end);
    }
    std::memcpy(file->bytes.data() + file->position, data, size);
    file->position = end;
    return count;
}

toff_t seekTo(thandle_t handle, toff_t offset, int whence)
{
    auto* const file = static_cast<MemoryTiff*>(handle);
    // An offset of any other whence counts from the start. Offsets are unsigned, so a negative one
    // wraps and the addition wraps back: -4 from position 100 gives 96.
    std::uint64_t target = offset;
    if (whence == SEEK_CUR) {
        target += file->position;
    } else if (whence == SEEK_END) {
        target += file->bytes.size();
    }
    // Seeking past the end adds no bytes; the next write does.
    file->position = target;
    return target;
}

int closeNothing(thandle_t /*handle*/)
{
    return 0;
}

toff_t sizeOf(thandle_t handle)
{
    return static_cast<MemoryTiff*>(handle)->bytes.size();
}

int mapNothing(thandle_t /*handle*/, void** /*base*/, toff_t* /*size*/)
{
    // Zero tells libtiff that the file cannot be mapped.
    return 0;
}

void unmapNothing(thandle_t /*handle*/, void* /*base*/, toff_t /*size*/) {}

int onError(TIFF* /*tiff*/, void* userData, const char* /*module*/, const char* format,
            va_list arguments)
{
    auto* const file = static_cast<MemoryTiff*>(userData);
    // Keeps the first error, the likeliest cause of those after it, cut to 199 characters and a
    // null.
    if (file->message.empty()) {
        char text[MESSAGE_CAPACITY] = {};
        std::vsnprintf(text, sizeof text, format, arguments);
        file->message = text;
    }
    // Nonzero marks the error as handled, so libtiff does not pass it on to its global handler,
    // which would print it.
    return 1;
}

// Drops warnings without touching the message, since encode takes any message for a failure.
int onWarning(TIFF* /*tiff*/, void* /*userData*/, const char* /*module*/, const char* /*format*/,
              va_list /*arguments*/)
{
    return 1;
}

[[nodiscard]] bool encode(const TiffLibrary& library, const Raster& raster, MemoryTiff& file)
{
    const TiffOptions options = library.newOptions();
    if (options == nullptr) {
        file.message = "out of memory";
        return false;
    }
    library.openOptionsSetErrorHandlerExtR(options.get(), onError, &file);
    library.openOptionsSetWarningHandlerExtR(options.get(), onWarning, &file);
    // Declared after the options, so on an early return the TIFF is closed first, while the
    // MemoryTiff it writes to still exists.
    TiffHandle tiff = library.own(
        library.clientOpenExt("output", "w", &file, readNothing, writeBytes, seekTo, closeNothing,
                          sizeOf, mapNothing, unmapNothing, options.get()));
    if (tiff == nullptr) {
        return false;
    }
    TIFF* const t = tiff.get();
    const auto width = static_cast<std::uint32_t>(raster.width());
    const auto height = static_cast<std::uint32_t>(raster.height());
    // The tags must be set before the first row is written, and the chain stops at the first one
    // refused. Rows per strip equal to the height make the whole image one strip.
    const bool fieldsSet = library.setField(t, TIFFTAG_IMAGEWIDTH, width) != 0 &&
                           library.setField(t, TIFFTAG_IMAGELENGTH, height) != 0 &&
                           library.setField(t, TIFFTAG_BITSPERSAMPLE, 1) != 0 &&
                           library.setField(t, TIFFTAG_SAMPLESPERPIXEL, 1) != 0 &&
                           library.setField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4) != 0 &&
                           library.setField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE) != 0 &&
                           library.setField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB) != 0 &&
                           library.setField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) != 0 &&
                           library.setField(t, TIFFTAG_ROWSPERSTRIP, height) != 0 &&
                           library.setField(t, TIFFTAG_XRESOLUTION, MACPAINT_DOTS_PER_INCH) != 0 &&
                           library.setField(t, TIFFTAG_YRESOLUTION, MACPAINT_DOTS_PER_INCH) != 0 &&
                           library.setField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) != 0;
    if (!fieldsSet) {
        return false;
    }
    // MinIsWhite's 1 bit is black; a raster of the other sense is turned round.
    std::vector<std::uint8_t> row(raster.stride());
    // Each row is copied to a buffer of its own, because writeScanline takes a writable one and
    // the raster is const.
    for (std::int32_t y = 0; y < raster.height(); ++y) {
        std::transform(
            raster.row(y), raster.row(y) + raster.stride(), row.begin(), [&](std::uint8_t byte) {
                return raster.oneBitsAreBlack() ? byte : static_cast<std::uint8_t>(~byte);
            });
        if (library.writeScanline(t, row.data(), static_cast<std::uint32_t>(y), 0) < 0) {
            return false;
        }
    }
    // Closing writes the strip and the directory; any failure shows in the
    // message.
    tiff.reset();
    // TIFFClose returns nothing, so the message is the only sign of an error while closing.
    return file.message.empty();
}

} // namespace

std::vector<std::uint8_t> tiffFileBytes(const Raster& raster)
{
    // Outlives encode, whose handles call into the library when they are released.
    const TiffLibrary library;
    MemoryTiff file;
    if (!encode(library, raster, file)) {
        throw std::runtime_error("libtiff cannot code the image" +
                                 (file.message.empty() ? std::string() : ": " + file.message));
    }
    // A member is not moved by a plain return; without std::move the whole file would be copied.
    return std::move(file.bytes);
}

} // namespace cli
