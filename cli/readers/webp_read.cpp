// WebP through libwebp, lossy or lossless, alpha composed onto white. An
// animated file is refused.
//
// Neither coding has a greatest expansion (a lossless picture of one
// colour takes no bits a pixel), so the file is held to a fixed one: a
// picture of up to 4 megapixels is always read, a larger one needs a byte
// of the file for every 8,256 pixels (deflate's 1,032:1 at one bit a pixel)
// before the pixels are allocated. The header is read from the file's
// first bytes, so that the memory limit is weighed before the whole file is
// read in: the file, the RGBA picture libwebp decodes, the raster, and for a
// lossless picture (or a lossy one's alpha) the picture libwebp keeps as it
// decodes (cli/readers/memory_bound.h).
//
// libwebp is loaded for the file (cli/libraries/shared_library.h) and called through
// its table.
#include <webp/decode.h>

#include <algorithm>
#include <vector>

#include "cli/errors.h"
#include "cli/picture/grey.h"
#include "cli/readers/image_input.h"
#include "cli/readers/memory_bound.h"
#include "cli/libraries/shared_library.h"

namespace cli {
namespace {

// The functions of libwebp the reader calls.
class WebpLibrary {
public:
    // Throws std::runtime_error "WebP support needs libwebp.so.7: why".
    WebpLibrary();

    // decode.h's inline WebPInitDecoderConfig and WebPGetFeatures: the
    // header's ABI version, which the library checks against its own.
    [[nodiscard]] int initDecoderConfig(WebPDecoderConfig* config) const
    {
        return initDecoderConfigOfVersion(config, WEBP_DECODER_ABI_VERSION);
    }
    [[nodiscard]] VP8StatusCode getFeatures(const std::uint8_t* data, std::size_t size,
                                            WebPBitstreamFeatures* features) const
    {
        return getFeaturesOfVersion(data, size, features, WEBP_DECODER_ABI_VERSION);
    }

    decltype(&::WebPInitDecoderConfigInternal) initDecoderConfigOfVersion = nullptr;
    decltype(&::WebPGetFeaturesInternal) getFeaturesOfVersion = nullptr;
    decltype(&::WebPDecode) decode = nullptr;
    decltype(&::WebPFreeDecBuffer) freeDecBuffer = nullptr;

private:
    ImageLibrary library_;
};

WebpLibrary::WebpLibrary() : library_("WebP", MACPAINT_WEBP_SONAME)
{
    library_.find(initDecoderConfigOfVersion, "WebPInitDecoderConfigInternal");
    library_.find(getFeaturesOfVersion, "WebPGetFeaturesInternal");
    library_.find(decode, "WebPDecode");
    library_.find(freeDecBuffer, "WebPFreeDecBuffer");
}

constexpr std::uint64_t PIXELS_ALWAYS_READ = std::uint64_t{1} << 22;
constexpr std::uint64_t PIXELS_PER_BYTE = 8256;
constexpr std::size_t RGBA = 4;
// Enough for the headers of every file but one with large metadata first.
constexpr std::size_t HEADER_BYTES = 65536;
// libwebp's rows of macroblocks and caches of a lossy picture, a column.
constexpr std::uint64_t LIBRARY_BYTES_PER_COLUMN = 512;
constexpr int LOSSY = 1; // WebPBitstreamFeatures::format

[[nodiscard]] std::string statusText(VP8StatusCode status)
{
    switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
        return "out of memory";
    case VP8_STATUS_INVALID_PARAM:
        return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR:
        return "bad bitstream";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
        return "unsupported feature";
    case VP8_STATUS_SUSPENDED:
        return "suspended";
    case VP8_STATUS_USER_ABORT:
        return "aborted";
    default:
        return "status " + std::to_string(static_cast<int>(status));
    }
}

// Frees what libwebp allocated for an output buffer, if anything.
class DecoderConfig {
public:
    explicit DecoderConfig(const WebpLibrary& library) : library_(library)
    {
        if (library.initDecoderConfig(&config_) == 0) {
            throw std::bad_alloc();
        }
    }
    DecoderConfig(const DecoderConfig&) = delete;
    DecoderConfig& operator=(const DecoderConfig&) = delete;
    ~DecoderConfig() { library_.freeDecBuffer(&config_.output); }
    [[nodiscard]] WebPDecoderConfig& get() noexcept { return config_; }

private:
    const WebpLibrary& library_;
    WebPDecoderConfig config_{};
};

// The whole raster is made first: libwebp decodes the whole picture in one
// call.
[[nodiscard]] Raster webpRaster(InputFile& file)
{
    (void)file.seek(0);
    std::vector<std::uint8_t> bytes(
        static_cast<std::size_t>(std::min<std::uint64_t>(file.size(), HEADER_BYTES)));
    file.readExactly(bytes);
    const auto readTheRest = [&] {
        const std::size_t read = bytes.size();
        bytes.resize(static_cast<std::size_t>(file.size()));
        file.readExactly({bytes.data() + read, bytes.size() - read});
    };

    const WebpLibrary library = loadFor<WebpLibrary>(file);
    DecoderConfig decoder(library);
    WebPDecoderConfig& config = decoder.get();
    VP8StatusCode features = library.getFeatures(bytes.data(), bytes.size(), &config.input);
    if (features == VP8_STATUS_NOT_ENOUGH_DATA && bytes.size() < file.size()) {
        // Metadata before the picture's own header: the file is read whole
        // to find it, as large as the input limit lets it be.
        readTheRest();
        features = library.getFeatures(bytes.data(), bytes.size(), &config.input);
    }
    if (features == VP8_STATUS_NOT_ENOUGH_DATA) {
        file.fail("the file is cut short");
    }
    if (features != VP8_STATUS_OK) {
        file.fail("unsupported or damaged WebP: " + statusText(features));
    }
    if (config.input.has_animation != 0) {
        file.fail("unsupported WebP: an animation");
    }
    const std::int64_t width = config.input.width;
    const std::int64_t height = config.input.height;
    Raster::checkSize(file.subject(), width, height);
    const auto pixels = static_cast<std::uint64_t>(width * height);
    if (pixels > PIXELS_ALWAYS_READ) {
        requireBytesFor(file, 0, (pixels + PIXELS_PER_BYTE - 1) / PIXELS_PER_BYTE,
                        Coding::compressed, width, height);
    }
    const bool keepsArgb = config.input.format != LOSSY || config.input.has_alpha != 0;
    requireMemoryFor(file,
                     file.size() + pixels * (RGBA + 1 + (keepsArgb ? RGBA : 0)) +
                         static_cast<std::uint64_t>(width) * LIBRARY_BYTES_PER_COLUMN,
                     width, height);
    readTheRest();

    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(pixels) * RGBA);
    config.output.colorspace = MODE_RGBA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = rgba.data();
    config.output.u.RGBA.stride = static_cast<int>(width * static_cast<std::int64_t>(RGBA));
    config.output.u.RGBA.size = rgba.size();
    const VP8StatusCode decoded = library.decode(bytes.data(), bytes.size(), &config);
    if (decoded == VP8_STATUS_NOT_ENOUGH_DATA) {
        file.fail("the file is cut short");
    }
    if (decoded != VP8_STATUS_OK) {
        file.fail("unsupported or damaged WebP: " + statusText(decoded));
    }

    Raster raster = Raster::grey(file.subject(), width, height);
    const GreyLevels& greys = srgbGreyLevels();
    for (std::int32_t y = 0; y < raster.height(); ++y) {
        const std::uint8_t* source =
            rgba.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * RGBA;
        std::uint8_t* const row = raster.row(y);
        for (std::int32_t x = 0; x < raster.width(); ++x, source += RGBA) {
            row[x] = greys.overWhite(greys.of(source[0], source[1], source[2]), source[3]);
        }
    }
    return raster;
}

} // namespace

void readWebp(InputFile& file, RowSink& rows)
{
    handOn(webpRaster(file), rows);
}

} // namespace cli
