// PNG through libpng. Every bit depth and colour type is read, interlaced
// or not: 1-bit grey without transparency stays bilevel (its 1 bits white),
// everything else becomes grey, colour and alpha onto white worked out in
// the light of the curve that the gAMA or sRGB chunk gives.
//
// Before libpng sees the file, its chunks are walked: a chunk that claims
// more bytes than the file has left ends the read there, and the image data
// the header promises must fit what its IDAT chunks can inflate to, at most
// 1032 bytes for each byte of deflate. libpng skips every ancillary chunk but
// tRNS, gAMA and sRGB, so text and profiles are never inflated.
//
// libpng reports errors by longjmp to the last setjmp. A longjmp must not
// pass over a frame that has C++ objects to destroy, so every libpng call
// that may fail runs inside one of the small guarded functions below, whose
// frames hold only plain values; the C++ owners live in their callers.
#include <png.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>

#include "cli/errors.h"
#include "cli/grey.h"
#include "cli/image_input.h"

namespace cli {
namespace {

constexpr std::size_t MESSAGE_CAPACITY = 200;
constexpr std::uint64_t DEFLATE_MAX_RATIO = 1032;
constexpr std::size_t SIGNATURE_BYTES = 8;
constexpr std::uint32_t MAX_CHUNK_LENGTH = 0x7FFFFFFF;

// What libpng's callbacks share with the program: the file being read and
// the text of the error that ended a step.
struct PngContext {
    InputFile* file = nullptr;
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
    bool whole = false;
    try {
        whole = context->file->read({out, count}) == count;
    } catch (const Failure& failure) {
        std::snprintf(context->message, MESSAGE_CAPACITY, "%s", failure.what());
    }
    if (!whole) {
        png_error(png, context->message[0] != '\0' ? context->message : "the file is cut short");
    }
}

// What the header says, and how much deflated image data follows it.
struct PngHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bitDepth = 0;
    int colourType = 0;
    bool interlaced = false;
    std::uint64_t idatBytes = 0;
};

[[nodiscard]] std::uint32_t bigEndian32(const std::uint8_t* bytes) noexcept
{
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

[[nodiscard]] std::string chunkName(const std::uint8_t* type)
{
    std::string name;
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<char>(type[i]);
        name += (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? c : '?';
    }
    return name;
}

// Walks the chunks from the signature to IEND (or the end of the file)
// without reading their data.
[[nodiscard]] PngHeader walkChunks(InputFile& file)
{
    PngHeader header;
    if (!file.seek(SIGNATURE_BYTES)) {
        file.fail("the file is cut short");
    }
    bool first = true;
    for (;;) {
        std::array<std::uint8_t, 8> lengthAndType{};
        if (file.read(lengthAndType) != lengthAndType.size()) {
            return header; // libpng says what is missing
        }
        const std::uint32_t length = bigEndian32(lengthAndType.data());
        const std::string name = chunkName(lengthAndType.data() + 4);
        if (length > MAX_CHUNK_LENGTH || std::uint64_t{length} + 4 > file.remaining()) {
            file.fail("the file is cut short (its " + name + " chunk claims " +
                      std::to_string(length) + " bytes; " + std::to_string(file.remaining()) +
                      " follow)");
        }
        const std::uint64_t next = file.position() + length + 4;
        if (first && name == "IHDR" && length == 13) {
            std::array<std::uint8_t, 13> ihdr{};
            file.readExactly(ihdr);
            header.width = bigEndian32(ihdr.data());
            header.height = bigEndian32(ihdr.data() + 4);
            header.bitDepth = ihdr[8];
            header.colourType = ihdr[9];
            header.interlaced = ihdr[12] != 0;
        }
        first = false;
        if (name == "IDAT") {
            header.idatBytes += length;
        }
        if (name == "IEND") {
            return header;
        }
        (void)file.seek(next);
    }
}

[[nodiscard]] std::uint64_t samplesPerPixel(int colourType) noexcept
{
    switch (colourType) {
    case PNG_COLOR_TYPE_RGB:
        return 3;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return 4;
    default:
        return 1;
    }
}

// The fewest bytes the inflated image data can have: every pixel's bits,
// and one filter byte a row when the image is not interlaced.
[[nodiscard]] std::uint64_t inflatedBytes(const PngHeader& header) noexcept
{
    const std::uint64_t bitsPerPixel =
        samplesPerPixel(header.colourType) * static_cast<std::uint64_t>(header.bitDepth);
    if (header.interlaced) {
        return (std::uint64_t{header.width} * header.height * bitsPerPixel + 7) / 8;
    }
    return std::uint64_t{header.height} *
           (1 + (std::uint64_t{header.width} * bitsPerPixel + 7) / 8);
}

// What the reader asked libpng to deliver.
struct PngLayout {
    bool bilevel = false; // packed 1-bit grey rows, 1 bits white
    int channels = 0;     // otherwise 8-bit samples: G, GA, RGB or RGBA
    int passes = 1;
    std::size_t rowBytes = 0;
    bool srgb = false;
    double gamma = 0; // the file's gAMA, 0 when it has none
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

// The ancillary chunks the reader uses; libpng discards the rest unread.
constexpr png_byte KEPT_CHUNKS[] = {'t', 'R', 'N', 'S', 0,   'g', 'A', 'M',
                                    'A', 0,   's', 'R', 'G', 'B', 0};

// Reads the header and sets the transforms that bring every PNG to one of
// the layouts above.
[[nodiscard]] bool readLayout(png_structp png, png_infop info, PngLayout* layout) noexcept
{
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_AS_DEFAULT, KEPT_CHUNKS,
                                sizeof KEPT_CHUNKS / 5);
    png_read_info(png, info);
    const int colourType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    int intent = 0;
    layout->srgb = png_get_sRGB(png, info, &intent) != 0;
    double gamma = 0;
    if (png_get_gAMA(png, info, &gamma) != 0) {
        layout->gamma = gamma;
    }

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
    layout->passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    layout->channels = png_get_channels(png, info);
    layout->rowBytes = png_get_rowbytes(png, info);
    return true;
}

[[nodiscard]] bool readRow(png_structp png, png_bytep row) noexcept
{
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_read_row(png, row, nullptr);
    return true;
}

[[nodiscard]] bool readImage(png_structp png, png_bytepp rows) noexcept
{
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_read_image(png, rows);
    return true;
}

[[nodiscard]] bool readEnd(png_structp png, png_infop info) noexcept
{
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_read_end(png, info);
    return true;
}

[[nodiscard]] std::uint8_t greyOfPixel(const std::uint8_t* pixel, int channels,
                                       const GreyLevels& greys) noexcept
{
    switch (channels) {
    case 1:
        return pixel[0];
    case 2:
        return greys.overWhite(pixel[0], pixel[1]);
    case 3:
        return greys.of(pixel[0], pixel[1], pixel[2]);
    default:
        return greys.overWhite(greys.of(pixel[0], pixel[1], pixel[2]), pixel[3]);
    }
}

void storeRow(Raster& raster, std::int32_t y, const std::uint8_t* source, const PngLayout& layout,
              const GreyLevels& greys)
{
    std::uint8_t* const target = raster.row(y);
    if (layout.bilevel) {
        std::copy_n(source, raster.stride(), target);
        return;
    }
    for (std::int32_t x = 0; x < raster.width(); ++x) {
        target[x] = greyOfPixel(source + static_cast<std::size_t>(x) *
                                             static_cast<std::size_t>(layout.channels),
                                layout.channels, greys);
    }
}

} // namespace

Raster readPng(InputFile& file)
{
    const PngHeader header = walkChunks(file);
    if (header.width != 0 || header.height != 0) {
        Raster::checkSize(file.subject(), header.width, header.height);
        if (inflatedBytes(header) > DEFLATE_MAX_RATIO * header.idatBytes) {
            file.fail("the file is cut short (" + std::to_string(header.idatBytes) +
                      " bytes of image data cannot hold a " + std::to_string(header.width) + " x " +
                      std::to_string(header.height) + " image)");
        }
    }
    (void)file.seek(0);

    PngContext context;
    context.file = &file;
    const ReadStructs structs(context);
    const auto damaged = [&] {
        file.fail(std::string("unsupported or damaged PNG: ") + context.message);
    };
    PngLayout layout;
    if (!readLayout(structs.png(), structs.info(), &layout)) {
        damaged();
    }
    const png_uint_32 width = png_get_image_width(structs.png(), structs.info());
    const png_uint_32 height = png_get_image_height(structs.png(), structs.info());
    Raster raster = layout.bilevel ? Raster::bilevel(file.subject(), width, height, false)
                                   : Raster::grey(file.subject(), width, height);
    if (!layout.srgb && layout.gamma > 0) {
        raster.setEncodingGamma(layout.gamma);
    }
    const GreyLevels greys(raster.encodingGamma());

    if (layout.passes == 1) {
        std::vector<std::uint8_t> row(layout.rowBytes);
        for (std::int32_t y = 0; y < raster.height(); ++y) {
            if (!readRow(structs.png(), row.data())) {
                damaged();
            }
            storeRow(raster, y, row.data(), layout, greys);
        }
    } else {
        // Interlaced: every pass touches every row, so all of them are kept.
        std::vector<std::uint8_t> pixels(layout.rowBytes * height);
        std::vector<png_bytep> rows(height);
        for (std::size_t y = 0; y < height; ++y) {
            rows[y] = pixels.data() + y * layout.rowBytes;
        }
        if (!readImage(structs.png(), rows.data())) {
            damaged();
        }
        for (std::int32_t y = 0; y < raster.height(); ++y) {
            storeRow(raster, y, rows[static_cast<std::size_t>(y)], layout, greys);
        }
    }
    if (!readEnd(structs.png(), structs.info())) {
        damaged();
    }
    return raster;
}

} // namespace cli
