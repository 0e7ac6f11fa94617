// PNG through libpng. Every bit depth and colour type is read, interlaced
// or not: 1-bit grey without transparency stays bilevel (its 1 bits white),
// everything else becomes grey, colour and alpha onto white worked out in
// the light of the curve that the gAMA or sRGB chunk gives. Each row is
// handed on as libpng decodes it; an interlaced file's passes each cover
// the whole picture, so its rows are all kept until the last pass.
//
// Before libpng sees the file, its chunks are walked: a chunk that claims
// more bytes than the file has left ends the read there, and the image data
// the header promises must fit what its IDAT chunks can inflate to, at most
// 1032 bytes for each byte of deflate, counting only the bytes before the
// file's trailing zeros (cli/readers/memory_bound.h). libpng skips every
// ancillary chunk but tRNS, gAMA and sRGB, so text and profiles are never
// inflated.
//
// libpng reports errors by longjmp to the last setjmp. A longjmp must not
// pass over a frame that has C++ objects to destroy, so every libpng call
// that may fail runs inside one of the small guarded functions below, whose
// frames hold only plain values; the C++ owners live in their callers.
//
// libpng is loaded for the file (cli/libraries/shared_library.h) and called through
// its table.
#include <png.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>

#include "cli/errors.h"
#include "cli/picture/grey.h"
#include "cli/readers/image_input.h"
#include "cli/readers/memory_bound.h"
#include "cli/libraries/shared_library.h"

namespace cli {
namespace {

// The functions of libpng the reader calls.
class PngLibrary {
public:
    // Throws std::runtime_error "PNG support needs libpng16.so.16: why".
    PngLibrary();

    // The jump target of the struct's errors (png.h's png_jmpbuf).
    [[nodiscard]] std::jmp_buf& jumpTarget(png_structp png) const
    {
        return *setLongjmpFn(png, std::longjmp, sizeof(std::jmp_buf));
    }

    decltype(&::png_create_read_struct) createReadStruct = nullptr;
    decltype(&::png_create_info_struct) createInfoStruct = nullptr;
    decltype(&::png_destroy_read_struct) destroyReadStruct = nullptr;
    decltype(&::png_set_read_fn) setReadFn = nullptr;
    decltype(&::png_set_longjmp_fn) setLongjmpFn = nullptr;
    decltype(&::png_longjmp) longjmp = nullptr;
    decltype(&::png_error) error = nullptr;
    decltype(&::png_set_keep_unknown_chunks) setKeepUnknownChunks = nullptr;
    decltype(&::png_read_info) readInfo = nullptr;
    decltype(&::png_get_color_type) getColorType = nullptr;
    decltype(&::png_get_bit_depth) getBitDepth = nullptr;
    decltype(&::png_get_valid) getValid = nullptr;
    decltype(&::png_get_sRGB) getSRGB = nullptr;
    decltype(&::png_get_gAMA) getGAMA = nullptr;
    decltype(&::png_set_palette_to_rgb) setPaletteToRgb = nullptr;
    decltype(&::png_set_expand_gray_1_2_4_to_8) setExpandGray1To8 = nullptr;
    decltype(&::png_set_tRNS_to_alpha) setTRNSToAlpha = nullptr;
    decltype(&::png_set_scale_16) setScale16 = nullptr;
    decltype(&::png_set_interlace_handling) setInterlaceHandling = nullptr;
    decltype(&::png_read_update_info) readUpdateInfo = nullptr;
    decltype(&::png_get_channels) getChannels = nullptr;
    decltype(&::png_get_rowbytes) getRowbytes = nullptr;
    decltype(&::png_get_image_width) getImageWidth = nullptr;
    decltype(&::png_get_image_height) getImageHeight = nullptr;
    decltype(&::png_read_row) readRow = nullptr;
    decltype(&::png_read_image) readImage = nullptr;
    decltype(&::png_read_end) readEnd = nullptr;

private:
    ImageLibrary library_;
};

PngLibrary::PngLibrary() : library_("PNG", MACPAINT_PNG_SONAME)
{
    library_.find(createReadStruct, "png_create_read_struct");
    library_.find(createInfoStruct, "png_create_info_struct");
    library_.find(destroyReadStruct, "png_destroy_read_struct");
    library_.find(setReadFn, "png_set_read_fn");
    library_.find(setLongjmpFn, "png_set_longjmp_fn");
    library_.find(longjmp, "png_longjmp");
    library_.find(error, "png_error");
    library_.find(setKeepUnknownChunks, "png_set_keep_unknown_chunks");
    library_.find(readInfo, "png_read_info");
    library_.find(getColorType, "png_get_color_type");
    library_.find(getBitDepth, "png_get_bit_depth");
    library_.find(getValid, "png_get_valid");
    library_.find(getSRGB, "png_get_sRGB");
    library_.find(getGAMA, "png_get_gAMA");
    library_.find(setPaletteToRgb, "png_set_palette_to_rgb");
    library_.find(setExpandGray1To8, "png_set_expand_gray_1_2_4_to_8");
    library_.find(setTRNSToAlpha, "png_set_tRNS_to_alpha");
    library_.find(setScale16, "png_set_scale_16");
    library_.find(setInterlaceHandling, "png_set_interlace_handling");
    library_.find(readUpdateInfo, "png_read_update_info");
    library_.find(getChannels, "png_get_channels");
    library_.find(getRowbytes, "png_get_rowbytes");
    library_.find(getImageWidth, "png_get_image_width");
    library_.find(getImageHeight, "png_get_image_height");
    library_.find(readRow, "png_read_row");
    library_.find(readImage, "png_read_image");
    library_.find(readEnd, "png_read_end");
}

constexpr std::size_t MESSAGE_CAPACITY = 200;
constexpr std::uint64_t DEFLATE_MAX_RATIO = 1032;
constexpr std::size_t SIGNATURE_BYTES = 8;
constexpr std::uint32_t MAX_CHUNK_LENGTH = 0x7FFFFFFF;
// zlib's inflate state and its 32 KiB window, with room to spare.
constexpr std::uint64_t INFLATE_BYTES = 65536;

// What libpng's callbacks share with the program: the file being read and
// the text of the error that ended a step.
struct PngContext {
    const PngLibrary* library = nullptr;
    InputFile* file = nullptr;
    char message[MESSAGE_CAPACITY] = {};
};

// libpng gives its callbacks only its struct, whose pointers to the context
// only libpng's functions read (png_get_error_ptr, png_get_io_ptr): the
// callbacks look them up in the library, which is loaded while they run.
[[nodiscard]] PngContext& contextOf(png_structp png, const char* accessor) noexcept
{
    const auto get = reinterpret_cast<decltype(&::png_get_io_ptr)>(
        SharedLibrary::loadedSymbol(MACPAINT_PNG_SONAME, accessor));
    return *static_cast<PngContext*>(get(png));
}

void onError(png_structp png, png_const_charp message)
{
    PngContext& context = contextOf(png, "png_get_error_ptr");
    std::snprintf(context.message, MESSAGE_CAPACITY, "%s", message);
    context.library->longjmp(png, 1);
}

void onWarning(png_structp /*png*/, png_const_charp /*message*/)
{
    // Warnings describe files libpng can still read; the program has
    // nothing to add.
}

void readInput(png_structp png, png_bytep out, std::size_t count)
{
    PngContext& context = contextOf(png, "png_get_io_ptr");
    bool whole = false;
    try {
        whole = context.file->read({out, count}) == count;
    } catch (const Failure& failure) {
        std::snprintf(context.message, MESSAGE_CAPACITY, "%s", failure.what());
    }
    if (!whole) {
        context.library->error(png, context.message[0] != '\0' ? context.message
                                                               : "the file is cut short");
    }
}

// What the header says, and how much deflated image data follows it.
struct PngHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bitDepth = 0;
    int colourType = 0;
    bool interlaced = false;
    std::uint64_t idatBytes = 0; // before the file's trailing zeros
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
    const std::uint64_t contentEnd = file.contentEnd();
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
        if (name == "IDAT" && contentEnd > file.position()) {
            header.idatBytes += std::min<std::uint64_t>(length, contentEnd - file.position());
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
        : library_(*context.library),
          png_(library_.createReadStruct(PNG_LIBPNG_VER_STRING, &context, onError, onWarning)),
          info_(png_ != nullptr ? library_.createInfoStruct(png_) : nullptr)
    {
        if (info_ == nullptr) {
            library_.destroyReadStruct(&png_, &info_, nullptr);
            throw std::bad_alloc();
        }
        library_.setReadFn(png_, &context, readInput);
    }
    ReadStructs(const ReadStructs&) = delete;
    ReadStructs& operator=(const ReadStructs&) = delete;
    ~ReadStructs() { library_.destroyReadStruct(&png_, &info_, nullptr); }

    [[nodiscard]] png_structp png() const noexcept { return png_; }
    [[nodiscard]] png_infop info() const noexcept { return info_; }

private:
    const PngLibrary& library_;
    png_structp png_;
    png_infop info_;
};

// The ancillary chunks the reader uses; libpng discards the rest unread.
constexpr png_byte KEPT_CHUNKS[] = {'t', 'R', 'N', 'S', 0,   'g', 'A', 'M',
                                    'A', 0,   's', 'R', 'G', 'B', 0};

// Reads the header and sets the transforms that bring every PNG to one of
// the layouts above.
[[nodiscard]] bool readLayout(const PngLibrary& library, png_structp png, png_infop info,
                              PngLayout* layout) noexcept
{
    if (setjmp(library.jumpTarget(png)) != 0) {
        return false;
    }
    library.setKeepUnknownChunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    library.setKeepUnknownChunks(png, PNG_HANDLE_CHUNK_AS_DEFAULT, KEPT_CHUNKS,
                              sizeof KEPT_CHUNKS / 5);
    library.readInfo(png, info);
    const int colourType = library.getColorType(png, info);
    const int bitDepth = library.getBitDepth(png, info);
    const bool transparency = library.getValid(png, info, PNG_INFO_tRNS) != 0;
    int intent = 0;
    layout->srgb = library.getSRGB(png, info, &intent) != 0;
    double gamma = 0;
    if (library.getGAMA(png, info, &gamma) != 0) {
        layout->gamma = gamma;
    }

    layout->bilevel = colourType == PNG_COLOR_TYPE_GRAY && bitDepth == 1 && !transparency;
    if (!layout->bilevel) {
        if (colourType == PNG_COLOR_TYPE_PALETTE) {
            library.setPaletteToRgb(png);
        }
        if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) {
            library.setExpandGray1To8(png);
        }
        if (transparency) {
            library.setTRNSToAlpha(png);
        }
        if (bitDepth == 16) {
            library.setScale16(png);
        }
    }
    layout->passes = library.setInterlaceHandling(png);
    library.readUpdateInfo(png, info);
    layout->channels = library.getChannels(png, info);
    layout->rowBytes = library.getRowbytes(png, info);
    return true;
}

[[nodiscard]] bool readRow(const PngLibrary& library, png_structp png, png_bytep row) noexcept
{
    if (setjmp(library.jumpTarget(png)) != 0) {
        return false;
    }
    library.readRow(png, row, nullptr);
    return true;
}

[[nodiscard]] bool readImage(const PngLibrary& library, png_structp png, png_bytepp rows) noexcept
{
    if (setjmp(library.jumpTarget(png)) != 0) {
        return false;
    }
    library.readImage(png, rows);
    return true;
}

[[nodiscard]] bool readEnd(const PngLibrary& library, png_structp png, png_infop info) noexcept
{
    if (setjmp(library.jumpTarget(png)) != 0) {
        return false;
    }
    library.readEnd(png, info);
    return true;
}

// A row as libpng delivers it handed on: a bilevel or grey one as it is,
// any other as its grey levels, through `grey`.
void handOnRow(const std::uint8_t* source, const PngLayout& layout, const GreyLevels& greys,
               std::span<std::uint8_t> grey, RowSink& rows)
{
    switch (layout.channels) {
    case 1:
        rows.take(source);
        return;
    case 2:
        for (std::size_t x = 0; x < grey.size(); ++x) {
            grey[x] = greys.overWhite(source[2 * x], source[2 * x + 1]);
        }
        break;
    case 3:
        greys.rowOf(source, grey);
        break;
    default:
        for (std::size_t x = 0; x < grey.size(); ++x) {
            const std::uint8_t* const pixel = source + 4 * x;
            grey[x] = greys.overWhite(greys.of(pixel[0], pixel[1], pixel[2]), pixel[3]);
        }
        break;
    }
    rows.take(grey.data());
}

} // namespace

void readPng(InputFile& file, RowSink& rows)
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

    const PngLibrary library = loadFor<PngLibrary>(file);
    PngContext context;
    context.library = &library;
    context.file = &file;
    const ReadStructs structs(context);
    const auto damaged = [&] {
        file.fail(std::string("unsupported or damaged PNG: ") + context.message);
    };
    PngLayout layout;
    if (!readLayout(library, structs.png(), structs.info(), &layout)) {
        damaged();
    }
    const png_uint_32 width = library.getImageWidth(structs.png(), structs.info());
    const png_uint_32 height = library.getImageHeight(structs.png(), structs.info());
    // The raster, the rows libpng delivers (all of them when interlaced),
    // libpng's own two rows and inflate's state.
    requireMemoryFor(file,
                     rasterBytes(layout.bilevel ? Raster::Kind::bilevel : Raster::Kind::grey,
                                 width, height) +
                         layout.rowBytes * (layout.passes == 1 ? 3 : std::uint64_t{height} + 2) +
                         INFLATE_BYTES,
                     width, height);
    PictureShape shape{layout.bilevel ? Raster::Kind::bilevel : Raster::Kind::grey,
                       static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), false,
                       std::nullopt};
    if (!layout.srgb && layout.gamma > 0) {
        shape.encodingGamma = layout.gamma;
    }
    rows.begin(shape);
    const GreyLevels greys(shape.encodingGamma);
    std::vector<std::uint8_t> grey(layout.bilevel ? 0 : shape.stride());

    if (layout.passes == 1) {
        std::vector<std::uint8_t> row(layout.rowBytes);
        for (std::int32_t y = 0; y < shape.height; ++y) {
            if (!readRow(library, structs.png(), row.data())) {
                damaged();
            }
            handOnRow(row.data(), layout, greys, grey, rows);
        }
    } else {
        // Interlaced: every pass touches every row, so all of them are kept.
        std::vector<std::uint8_t> pixels(layout.rowBytes * height);
        std::vector<png_bytep> rowPointers(height);
        for (std::size_t y = 0; y < height; ++y) {
            rowPointers[y] = pixels.data() + y * layout.rowBytes;
        }
        if (!readImage(library, structs.png(), rowPointers.data())) {
            damaged();
        }
        for (const png_bytep row : rowPointers) {
            handOnRow(row, layout, greys, grey, rows);
        }
    }
    if (!readEnd(library, structs.png(), structs.info())) {
        damaged();
    }
}

} // namespace cli
