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

namespace cli {
namespace {

constexpr std::size_t MESSAGE_CAPACITY = 200;

// What libpng's callbacks share with the program: the text of the error
// that ended a step.
struct PngContext {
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

} // namespace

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
