// The page's own calls into the WebAssembly program. The page's script calls
// the host library (macpaint.h) as it is for every probe and load; these add
// what `macpaint encode` does before its save: a picture the browser decoded
// made grey as the command's readers make it, placed, scaled and dithered by
// the command's own page work (cli/picture/), and saved through the library,
// MacBinary II or plain, under a Mac name made as the command makes it.
//
// Each call is noexcept: an exception reaching the script would leave the
// program's state unknown.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "cli/errors.h"
#include "cli/picture/grey.h"
#include "cli/picture/page.h"
#include "libmacpaint/include/macpaint/macpaint.h"
#include "libmacpaint/src/mac_roman.h"

// The records the script reads field by field, at these offsets (app.js,
// FILE_INFO and PROBE_REPORT).
static_assert(offsetof(macpaint_file_info, layout) == 0);
static_assert(offsetof(macpaint_file_info, version) == 4);
static_assert(offsetof(macpaint_file_info, mac_name) == 8);
static_assert(offsetof(macpaint_file_info, type) == 264);
static_assert(offsetof(macpaint_file_info, creator) == 269);
static_assert(offsetof(macpaint_file_info, macbinary) == 276);
static_assert(offsetof(macpaint_file_info, created) == 280);
static_assert(offsetof(macpaint_file_info, modified) == 288);
static_assert(sizeof(macpaint_file_info) == 296);
static_assert(offsetof(macpaint_probe_report, format) == 0);
static_assert(offsetof(macpaint_probe_report, width) == 4);
static_assert(offsetof(macpaint_probe_report, height) == 8);
static_assert(offsetof(macpaint_probe_report, bits_per_pixel) == 12);
static_assert(offsetof(macpaint_probe_report, size_in_bytes) == 16);
static_assert(offsetof(macpaint_probe_report, compression) == 20);
static_assert(sizeof(macpaint_probe_report) == 36);

// A picture as the browser decoded it, made grey: what a reader of the
// command hands to its page work.
struct web_picture {
    cli::Raster raster;
};

// What an encode made: the file's bytes, or why there are none; and the
// command's warning about the Mac name, when it has one.
struct web_encoding {
    std::int32_t result = MACPAINT_OK;
    std::string message;
    std::string warning;
    std::uint8_t* data = nullptr;
    std::size_t size = 0;

    web_encoding() = default;
    web_encoding(const web_encoding&) = delete;
    web_encoding& operator=(const web_encoding&) = delete;
    ~web_encoding() { macpaint_free(data); }
};

namespace {

// The options as the page's form gives them, the command's words for each.
enum class PagePlacement : std::int32_t { automatic, fit, stretch, scale };
enum class PageDither : std::int32_t { floydSteinberg, atkinson, ordered, threshold };

struct EncodeRequest {
    std::int32_t placement;
    std::int32_t scale;
    bool offset;
    std::int32_t offsetX;
    std::int32_t offsetY;
    std::int32_t dither;
    std::int32_t threshold;
    std::int32_t black;
    std::int32_t white;
    double gamma;
    bool invert;
};

[[nodiscard]] bool within(std::int32_t value, std::int32_t low, std::int32_t high) noexcept
{
    return value >= low && value <= high;
}

// The page options of a request, or a message saying what the command
// would refuse in it.
[[nodiscard]] std::string pageOptionsOf(const EncodeRequest& request, cli::PageOptions& options)
{
    using cli::Levels;
    using cli::PageLayout;
    switch (static_cast<PagePlacement>(request.placement)) {
    case PagePlacement::automatic: options.layout.placement = cli::Placement::automatic; break;
    case PagePlacement::fit: options.layout.placement = cli::Placement::fit; break;
    case PagePlacement::stretch: options.layout.placement = cli::Placement::stretch; break;
    case PagePlacement::scale:
        if (!within(request.scale, 1, PageLayout::MAX_SCALE)) {
            return "the scale is a whole number from 1 to " +
                   std::to_string(PageLayout::MAX_SCALE);
        }
        options.layout.placement = cli::Placement::scale;
        options.layout.scale = request.scale;
        break;
    default: return "no such placement";
    }
    if (request.offset) {
        if (!within(request.offsetX, -PageLayout::MAX_OFFSET, PageLayout::MAX_OFFSET) ||
            !within(request.offsetY, -PageLayout::MAX_OFFSET, PageLayout::MAX_OFFSET)) {
            return "the offset is within " + std::to_string(PageLayout::MAX_OFFSET) +
                   " pixels of the page";
        }
        options.layout.offset = cli::PageOffset{request.offsetX, request.offsetY};
    }
    switch (static_cast<PageDither>(request.dither)) {
    case PageDither::floydSteinberg: options.dither.method = cli::DitherMethod::floydSteinberg; break;
    case PageDither::atkinson: options.dither.method = cli::DitherMethod::atkinson; break;
    case PageDither::ordered: options.dither.method = cli::DitherMethod::ordered; break;
    case PageDither::threshold:
        if (!within(request.threshold, 0, Levels::MAX_LEVEL)) {
            return "the threshold is a level from 0 to 255";
        }
        options.dither.method = cli::DitherMethod::threshold;
        options.dither.threshold = static_cast<std::uint8_t>(request.threshold);
        break;
    default: return "no such dither";
    }
    if (!within(request.black, 0, Levels::MAX_LEVEL) ||
        !within(request.white, 0, Levels::MAX_LEVEL) || request.black >= request.white) {
        return "the levels are black below white, each from 0 to 255";
    }
    if (!(request.gamma >= Levels::MIN_GAMMA) || !(request.gamma <= Levels::MAX_GAMMA)) {
        return "the gamma is from 0.1 to 10";
    }
    options.adjustments.levels = Levels{request.black, request.white, request.gamma};
    options.adjustments.invert = request.invert;
    return "";
}

} // namespace

extern "C" {

// A grey picture of width x height pixels, its rows to come from
// web_picture_put_rgba; NULL when it is too large to hold or has no pixels.
[[nodiscard]] EMSCRIPTEN_KEEPALIVE web_picture* web_picture_new(std::int32_t width, std::int32_t height) noexcept
{
    try {
        return new web_picture{cli::Raster::grey("picture", width, height)};
    } catch (const cli::Failure&) {
        return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Rows first to first + count - 1 of the picture, given as the browser
// decodes them: red, green, blue and alpha bytes in sRGB, the alpha not
// multiplied in. Each pixel is made grey as the command's readers make a
// colour pixel with alpha: its light (BT.709) over white.
EMSCRIPTEN_KEEPALIVE void web_picture_put_rgba(web_picture* picture, std::int32_t first,
                                               std::int32_t count,
                                               const std::uint8_t* rgba) noexcept
{
    cli::Raster& raster = picture->raster;
    const cli::GreyLevels& greys = cli::srgbGreyLevels();
    for (std::int32_t y = first; y < first + count && y < raster.height(); ++y) {
        std::uint8_t* const row = raster.row(y);
        for (std::int32_t x = 0; x < raster.width(); ++x, rgba += 4) {
            row[x] = greys.overWhite(greys.of(rgba[0], rgba[1], rgba[2]), rgba[3]);
        }
    }
}

EMSCRIPTEN_KEEPALIVE void web_picture_free(web_picture* picture) noexcept
{
    delete picture;
}

// The picture made into a MacPaint file, as `macpaint encode` makes it of
// the same picture with the same options, its output named fileName (UTF-8;
// the Mac name is made of it). subject names the picture in messages.
// Always an encoding, NULL only when there is no memory for one; the caller
// frees it with web_encoding_free.
[[nodiscard]] EMSCRIPTEN_KEEPALIVE web_encoding* web_encode(
    const macpaint_module* module, const web_picture* picture, const char* subject,
    const char* fileName, std::int32_t plain, std::int32_t placement, std::int32_t scale,
    std::int32_t offset, std::int32_t offsetX, std::int32_t offsetY, std::int32_t dither,
    std::int32_t threshold, std::int32_t black, std::int32_t white, double gamma,
    std::int32_t invert, double modified) noexcept
{
    std::unique_ptr<web_encoding> encoding(new (std::nothrow) web_encoding);
    if (!encoding) {
        return nullptr;
    }
    try {
        cli::PageOptions options;
        const EncodeRequest request{placement, scale,  offset != 0, offsetX, offsetY,
                                    dither,    threshold, black,    white,   gamma,
                                    invert != 0};
        encoding->message = pageOptionsOf(request, options);
        if (!encoding->message.empty()) {
            encoding->result = MACPAINT_ERR_ARGUMENT;
            return encoding.release();
        }
        if (fileName[0] == '\0') {
            encoding->result = MACPAINT_ERR_NAME;
            encoding->message = "the file needs a name";
            return encoding.release();
        }
        const macpaint::MacName macName = macpaint::macNameOf(fileName);
        const std::string name = macpaint::fromMacRoman(macName.bytes);
        if (macName.replaced != 0 && plain == 0) {
            encoding->warning = std::to_string(macName.replaced) +
                                " character(s) of the name have no Mac OS Roman form; the Mac "
                                "name is '" + name + "'";
        }
        const cli::Raster page = cli::makePage(subject, picture->raster, options);

        macpaint_save_options save{};
        macpaint_save_options_init(&save);
        save.layout = plain != 0 ? MACPAINT_LAYOUT_PLAIN : MACPAINT_LAYOUT_MACBINARY;
        save.mac_name = name.c_str();
        save.white_is_one = page.oneBitsAreBlack() ? 0 : 1;
        // Dated as the command dates its outputs, by the source's
        // modification time, taken to the nearer end of what the header's
        // 32-bit field holds.
        const double last = static_cast<double>(MACPAINT_MAC_EPOCH + std::int64_t{0xFFFFFFFF});
        const double date = std::isfinite(modified)
                                ? std::clamp(modified, static_cast<double>(MACPAINT_MAC_EPOCH), last)
                                : static_cast<double>(MACPAINT_MAC_EPOCH);
        save.created = static_cast<std::int64_t>(date);
        save.modified = save.created;
        encoding->result = macpaint_save_memory(module, page.row(0), page.stride(), &save,
                                                &encoding->data, &encoding->size);
        if (encoding->result != MACPAINT_OK) {
            encoding->message = std::string("cannot save: ") + macpaint_message(encoding->result);
        }
    } catch (const cli::Failure& failure) {
        encoding->result = MACPAINT_ERR_ARGUMENT;
        encoding->message = failure.what();
    } catch (const std::bad_alloc&) {
        encoding->result = MACPAINT_ERR_NO_MEMORY;
        encoding->message = macpaint_message(MACPAINT_ERR_NO_MEMORY);
    }
    return encoding.release();
}

[[nodiscard]] EMSCRIPTEN_KEEPALIVE std::int32_t web_encoding_result(const web_encoding* encoding) noexcept
{
    return encoding->result;
}

// Why there is no file, "" when there is one.
[[nodiscard]] EMSCRIPTEN_KEEPALIVE const char* web_encoding_message(const web_encoding* encoding) noexcept
{
    return encoding->message.c_str();
}

// The Mac name's warning, "" when there is none.
[[nodiscard]] EMSCRIPTEN_KEEPALIVE const char* web_encoding_warning(const web_encoding* encoding) noexcept
{
    return encoding->warning.c_str();
}

[[nodiscard]] EMSCRIPTEN_KEEPALIVE const std::uint8_t* web_encoding_data(const web_encoding* encoding) noexcept
{
    return encoding->data;
}

[[nodiscard]] EMSCRIPTEN_KEEPALIVE std::size_t web_encoding_size(const web_encoding* encoding) noexcept
{
    return encoding->size;
}

EMSCRIPTEN_KEEPALIVE void web_encoding_free(web_encoding* encoding) noexcept
{
    delete encoding;
}

} // extern "C"
