// libpng reports errors by longjmp to the last setjmp. A longjmp must not
// pass over a frame that has C++ objects to destroy, so every libpng call
// that may fail runs inside one of the small guarded functions below, whose
// frames hold only plain values; the C++ owners live in their callers.
#include "cli/png_io.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>

#include "cli/errors.h"
#include "cli/grey.h"

namespace cli {
namespace {

constexpr std::size_t MESSAGE_CAPACITY = 200;

// What libpng's callbacks share with the program: the bytes being read and
// the text of the error that ended a step.
struct PngContext {
    std::span<const std::uint8_t> input;
    std::size_t position = 0;
    char message[MESSAGE_CAPACITY] = {};
};

void onError(png_structp png, png_const_charp message)
{
    auto* const context = static_cast<PngContext*>(png_get_error_ptr(png));
    std::snprintf(context->message, MESSAGE_CAPACITY, "%s", message);
    png_longjmp(png, 1);
}

void onWarning(png_structp /*png*/, png_const_charp /*message*/)
{
    // Warnings describe files libpng can still read; the program has
    // nothing to add.
}

void readInput(png_structp png, png_bytep out, std::size_t count)
{
    auto* const context = static_cast<PngContext*>(png_get_io_ptr(png));
    if (context->input.size() - context->position < count) {
        png_error(png, "the file is cut short");
    }
    std::memcpy(out, context->input.data() + context->position, count);
    context->position += count;
}

// What the reader asked libpng to deliver.
struct PngLayout {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    bool bilevel = false; // packed 1-bit grey rows, 1 bits white
    int channels = 0;     // otherwise 8-bit samples: G, GA, RGB or RGBA
    std::size_t rowBytes = 0;
};

class ReadStructs {
public:
    explicit ReadStructs(PngContext& context)
        : png_(png_create_read_struct(PNG_LIBPNG_VER_STRING, &context, onError, onWarning)),
          info_(png_ != nullptr ? png_create_info_struct(png_) : nullptr)
    {
        if (info_ == nullptr) {
            png_destroy_read_struct(&png_, &info_, nullptr);
            throw std::bad_alloc();
        }
        png_set_read_fn(png_, &context, readInput);
    }
    ReadStructs(const ReadStructs&) = delete;
    ReadStructs& operator=(const ReadStructs&) = delete;
    ~ReadStructs() { png_destroy_read_struct(&png_, &info_, nullptr); }

    [[nodiscard]] png_structp png() const noexcept { return png_; }
    [[nodiscard]] png_infop info() const noexcept { return info_; }

private:
    png_structp png_;
    png_infop info_;
};

class WriteStructs {
public:
    explicit WriteStructs(PngContext& context)
        : png_(png_create_write_struct(PNG_LIBPNG_VER_STRING, &context, onError, onWarning)),
          info_(png_ != nullptr ? png_create_info_struct(png_) : nullptr)
    {
        if (info_ == nullptr) {
            png_destroy_write_struct(&png_, &info_);
            throw std::bad_alloc();
        }
    }
    WriteStructs(const WriteStructs&) = delete;
    WriteStructs& operator=(const WriteStructs&) = delete;
    ~WriteStructs() { png_destroy_write_struct(&png_, &info_); }

    [[nodiscard]] png_structp png() const noexcept { return png_; }
    [[nodiscard]] png_infop info() const noexcept { return info_; }

private:
    png_structp png_;
    png_infop info_;
};

// Reads the header and sets the transforms that bring every PNG to one of
// the layouts above.
[[nodiscard]] bool readLayout(png_structp png, png_infop info, PngLayout* layout) noexcept
{
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_read_info(png, info);
    layout->width = png_get_image_width(png, info);
    layout->height = png_get_image_height(png, info);
    const int colourType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;

    layout->bilevel = colourType == PNG_COLOR_TYPE_GRAY && bitDepth == 1 && !transparency;
    if (!layout->bilevel) {
        if (colourType == PNG_COLOR_TYPE_PALETTE) {
            png_set_palette_to_rgb(png);
        }
        if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) {
            png_set_expand_gray_1_2_4_to_8(png);
        }
        if (transparency) {
            png_set_tRNS_to_alpha(png);
        }
        if (bitDepth == 16) {
            png_set_scale_16(png);
        }
    }
    (void)png_set_interlace_handling(png);
    png_read_update_info(png, info);
    layout->channels = png_get_channels(png, info);
    layout->rowBytes = png_get_rowbytes(png, info);
    return true;
}

[[nodiscard]] bool readRows(png_structp png, png_infop info, png_bytepp rows) noexcept
{
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_read_image(png, rows);
    png_read_end(png, info);
    return true;
}

[[nodiscard]] bool writeRows(png_structp png, png_infop info, std::FILE* stream, png_uint_32 width,
                             png_uint_32 height, png_bytepp rows) noexcept
{
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_init_io(png, stream);
    png_set_IHDR(png, info, width, height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

[[nodiscard]] std::vector<png_bytep> rowPointers(std::vector<std::uint8_t>& pixels,
                                                 std::size_t rowBytes, std::size_t height)
{
    std::vector<png_bytep> rows(height);
    for (std::size_t y = 0; y < height; ++y) {
        rows[y] = pixels.data() + y * rowBytes;
    }
    return rows;
}

[[nodiscard]] std::uint8_t greyOfPixel(const std::uint8_t* pixel, int channels) noexcept
{
    switch (channels) {
    case 1:
        return pixel[0];
    case 2:
        return overWhite(pixel[0], pixel[1]);
    case 3:
        return greyOf(pixel[0], pixel[1], pixel[2]);
    default:
        return overWhite(greyOf(pixel[0], pixel[1], pixel[2]), pixel[3]);
    }
}

} // namespace

bool looksLikePng(std::span<const std::uint8_t> bytes) noexcept
{
    constexpr std::size_t SIGNATURE_BYTES = 8;
    return bytes.size() >= SIGNATURE_BYTES && png_sig_cmp(bytes.data(), 0, SIGNATURE_BYTES) == 0;
}

Raster readPng(const std::string& subject, std::span<const std::uint8_t> bytes)
{
    PngContext context;
    context.input = bytes;
    const ReadStructs structs(context);
    PngLayout layout;
    if (!readLayout(structs.png(), structs.info(), &layout)) {
        throw Failure(subject, std::string("unsupported or damaged PNG: ") + context.message);
    }
    Raster raster = layout.bilevel ? Raster::bilevel(subject, layout.width, layout.height, false)
                                   : Raster::grey(subject, layout.width, layout.height);

    std::vector<std::uint8_t> pixels(layout.rowBytes * layout.height);
    std::vector<png_bytep> rows = rowPointers(pixels, layout.rowBytes, layout.height);
    if (!readRows(structs.png(), structs.info(), rows.data())) {
        throw Failure(subject, std::string("unsupported or damaged PNG: ") + context.message);
    }

    for (std::int32_t y = 0; y < raster.height(); ++y) {
        const std::uint8_t* const source = rows[static_cast<std::size_t>(y)];
        std::uint8_t* const target = raster.row(y);
        if (layout.bilevel) {
            std::copy_n(source, raster.stride(), target);
            continue;
        }
        for (std::int32_t x = 0; x < raster.width(); ++x) {
            target[x] = greyOfPixel(source + static_cast<std::size_t>(x * layout.channels),
                                    layout.channels);
        }
    }
    return raster;
}

bool writePng(const Raster& raster, std::FILE* stream, std::string& error)
{
    // A 1-bit grey PNG's 1 bit is white.
    std::vector<std::uint8_t> pixels(raster.stride() * static_cast<std::size_t>(raster.height()));
    for (std::int32_t y = 0; y < raster.height(); ++y) {
        std::transform(raster.row(y), raster.row(y) + raster.stride(),
                       pixels.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) *
                                                                    raster.stride()),
                       [&](std::uint8_t byte) {
                           return raster.oneBitsAreBlack() ? static_cast<std::uint8_t>(~byte)
                                                           : byte;
                       });
    }
    std::vector<png_bytep> rows =
        rowPointers(pixels, raster.stride(), static_cast<std::size_t>(raster.height()));

    PngContext context;
    const WriteStructs structs(context);
    if (!writeRows(structs.png(), structs.info(), stream, static_cast<png_uint_32>(raster.width()),
                   static_cast<png_uint_32>(raster.height()), rows.data())) {
        error = context.message;
        return false;
    }
    return true;
}

} // namespace cli
