// GIF through giflib: the first image of the file, its colours as grey,
// its transparent colour (from the graphic control extension before it)
// white. The image is taken at its own size, without the logical screen
// around it.
//
// LZW codes are at least 3 bits long and none stands for more than 4,096
// pixels, so the file must have a byte for every 10,922 pixels the image
// descriptor promises before they are allocated
// (cli/readers/memory_bound.h).
//
// giflib is loaded for the file (cli/libraries/shared_library.h) and called through
// its table.
#include <gif_lib.h>

#include <array>
#include <vector>

#include "cli/errors.h"
#include "cli/picture/grey.h"
#include "cli/readers/image_input.h"
#include "cli/readers/memory_bound.h"
#include "cli/libraries/shared_library.h"

namespace cli {
namespace {

// The functions of giflib the reader calls.
class GifLibrary {
public:
    // Throws std::runtime_error "GIF support needs libgif.so.7: why".
    GifLibrary();

    decltype(&::DGifOpen) open = nullptr;
    decltype(&::DGifCloseFile) closeFile = nullptr;
    decltype(&::GifErrorString) errorString = nullptr;
    decltype(&::DGifGetRecordType) getRecordType = nullptr;
    decltype(&::DGifGetExtension) getExtension = nullptr;
    decltype(&::DGifGetExtensionNext) getExtensionNext = nullptr;
    decltype(&::DGifGetImageDesc) getImageDesc = nullptr;
    decltype(&::DGifGetLine) getLine = nullptr;

private:
    ImageLibrary library_;
};

GifLibrary::GifLibrary() : library_("GIF", MACPAINT_GIF_SONAME)
{
    library_.find(open, "DGifOpen");
    library_.find(closeFile, "DGifCloseFile");
    library_.find(errorString, "GifErrorString");
    library_.find(getRecordType, "DGifGetRecordType");
    library_.find(getExtension, "DGifGetExtension");
    library_.find(getExtensionNext, "DGifGetExtensionNext");
    library_.find(getImageDesc, "DGifGetImageDesc");
    library_.find(getLine, "DGifGetLine");
}

constexpr std::uint64_t PIXELS_PER_CODE = 4096;
constexpr std::uint64_t SHORTEST_CODE_BITS = 3;
constexpr std::uint64_t GIFLIB_TABLE_BYTES = 32768;
constexpr std::uint8_t WHITE = 255;

struct GifInput {
    InputFile* file = nullptr;
    std::string failure; // a read error, for the message
};

int readInput(GifFileType* gif, GifByteType* out, int count)
{
    auto* const input = static_cast<GifInput*>(gif->UserData);
    try {
        return static_cast<int>(
            input->file->read({out, static_cast<std::size_t>(count > 0 ? count : 0)}));
    } catch (const Failure& failure) {
        input->failure = failure.what();
        return 0;
    }
}

class GifFile {
public:
    GifFile(const GifLibrary& library, GifInput& input)
        : library_(library), gif_(library.open(&input, readInput, &openError_))
    {
    }
    GifFile(const GifFile&) = delete;
    GifFile& operator=(const GifFile&) = delete;
    ~GifFile()
    {
        if (gif_ != nullptr) {
            int ignored = 0;
            (void)library_.closeFile(gif_, &ignored);
        }
    }
    [[nodiscard]] GifFileType* get() const noexcept { return gif_; }
    [[nodiscard]] int openError() const noexcept { return openError_; }

private:
    const GifLibrary& library_;
    int openError_ = 0;
    GifFileType* gif_;
};

// The grey of each colour of a colour map, transparent white.
[[nodiscard]] std::array<std::uint8_t, 256> greyOfColours(const ColorMapObject* map,
                                                          int transparent)
{
    std::array<std::uint8_t, 256> grey{};
    if (map != nullptr) {
        for (int i = 0; i < map->ColorCount && i < 256; ++i) {
            const GifColorType& colour = map->Colors[i];
            grey[static_cast<std::size_t>(i)] = greyOf(colour.Red, colour.Green, colour.Blue);
        }
    }
    if (transparent >= 0 && transparent < 256) {
        grey[static_cast<std::size_t>(transparent)] = WHITE;
    }
    return grey;
}

// The rows of an interlaced image in the order they are stored: every
// eighth from 0, every eighth from 4, every fourth from 2, every second
// from 1.
[[nodiscard]] std::vector<std::int32_t> storedRowOrder(std::int32_t height, bool interlaced)
{
    std::vector<std::int32_t> order;
    order.reserve(static_cast<std::size_t>(height));
    if (!interlaced) {
        for (std::int32_t y = 0; y < height; ++y) {
            order.push_back(y);
        }
        return order;
    }
    constexpr std::array<std::int32_t, 4> starts{0, 4, 2, 1};
    constexpr std::array<std::int32_t, 4> steps{8, 8, 4, 2};
    for (std::size_t pass = 0; pass < starts.size(); ++pass) {
        for (std::int32_t y = starts[pass]; y < height; y += steps[pass]) {
            order.push_back(y);
        }
    }
    return order;
}

// The whole raster is made first: an interlaced image's rows come in four
// passes, each over the whole picture, and giflib reads the image whole.
[[nodiscard]] Raster gifRaster(InputFile& file)
{
    (void)file.seek(0);
    const GifLibrary library = loadFor<GifLibrary>(file);
    GifInput input;
    input.file = &file;
    const GifFile gif(library, input);
    const auto damaged = [&](int error) {
        if (!input.failure.empty()) {
            file.fail(input.failure);
        }
        if (error == D_GIF_ERR_READ_FAILED) {
            file.fail("the file is cut short");
        }
        const char* const reason = library.errorString(error);
        file.fail(std::string("unsupported or damaged GIF: ") +
                  (reason != nullptr ? reason : "unknown error"));
    };
    if (gif.get() == nullptr) {
        damaged(gif.openError());
    }
    GifFileType* const g = gif.get();
    int transparent = -1;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (library.getRecordType(g, &record) == GIF_ERROR) {
            damaged(g->Error);
        }
        if (record == TERMINATE_RECORD_TYPE) {
            file.fail("the GIF holds no image");
        }
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* extension = nullptr;
            if (library.getExtension(g, &code, &extension) == GIF_ERROR) {
                damaged(g->Error);
            }
            if (code == GRAPHICS_EXT_FUNC_CODE && extension != nullptr && extension[0] >= 4) {
                transparent = (extension[1] & 1) != 0 ? extension[4] : -1;
            }
            while (extension != nullptr) {
                if (library.getExtensionNext(g, &extension) == GIF_ERROR) {
                    damaged(g->Error);
                }
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) {
            continue;
        }
        if (library.getImageDesc(g) == GIF_ERROR) {
            damaged(g->Error);
        }
        break;
    }

    const std::int64_t width = g->Image.Width;
    const std::int64_t height = g->Image.Height;
    Raster::checkSize(file.subject(), width, height);
    const auto pixels = static_cast<std::uint64_t>(width * height);
    const std::uint64_t codes = (pixels + PIXELS_PER_CODE - 1) / PIXELS_PER_CODE;
    requireBytesFor(file, file.position(), (codes * SHORTEST_CODE_BITS + 7) / 8, Coding::compressed,
                    width, height);
    // The raster, a row of indices, the order of the rows and giflib's
    // tables of codes.
    requireMemoryFor(file,
                     rasterBytes(Raster::Kind::grey, width, height) +
                         static_cast<std::uint64_t>(width) +
                         static_cast<std::uint64_t>(height) * sizeof(std::int32_t) +
                         GIFLIB_TABLE_BYTES,
                     width, height);
    const std::array<std::uint8_t, 256> grey =
        greyOfColours(g->Image.ColorMap != nullptr ? g->Image.ColorMap : g->SColorMap, transparent);

    Raster raster = Raster::grey(file.subject(), width, height);
    std::vector<GifPixelType> indices(static_cast<std::size_t>(width));
    for (const std::int32_t y : storedRowOrder(raster.height(), g->Image.Interlace)) {
        if (library.getLine(g, indices.data(), static_cast<int>(width)) == GIF_ERROR) {
            damaged(g->Error);
        }
        std::uint8_t* const row = raster.row(y);
        for (std::int32_t x = 0; x < raster.width(); ++x) {
            row[x] = grey[indices[static_cast<std::size_t>(x)]];
        }
    }
    return raster;
}

} // namespace

void readGif(InputFile& file, RowSink& rows)
{
    handOn(gifRaster(file), rows);
}

} // namespace cli
