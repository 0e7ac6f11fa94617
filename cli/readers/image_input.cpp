#include "cli/readers/image_input.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace cli {
namespace {

using namespace std::string_view_literals;

struct Signature {
    InputFormat format;
    std::string_view bytes;
};

// A WebP file is a RIFF container named "WEBP" at byte 8; Netpbm's are
// told by "P1" to "P6".
constexpr std::array<Signature, 9> SIGNATURES{
    Signature{InputFormat::png, "\x89PNG\r\n\x1a\n"sv},
    Signature{InputFormat::jpeg, "\xff\xd8\xff"sv},
    Signature{InputFormat::gif, "GIF87a"sv},
    Signature{InputFormat::gif, "GIF89a"sv},
    Signature{InputFormat::tiff, "II*\0"sv},
    Signature{InputFormat::tiff, "MM\0*"sv},
    Signature{InputFormat::tiff, "II+\0"sv}, // BigTIFF
    Signature{InputFormat::tiff, "MM\0+"sv},
    Signature{InputFormat::bmp, "BM"sv},
};

[[nodiscard]] bool hasAt(std::span<const std::uint8_t> head, std::size_t offset,
                         std::string_view bytes) noexcept
{
    return head.size() >= offset + bytes.size() &&
           std::equal(bytes.begin(), bytes.end(),
                      head.begin() + static_cast<std::ptrdiff_t>(offset),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

} // namespace

std::optional<InputFormat> formatOfHead(std::span<const std::uint8_t> head) noexcept
{
    if (head.size() >= 2 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6') {
        return InputFormat::pnm;
    }
    if (hasAt(head, 0, "RIFF"sv) && hasAt(head, 8, "WEBP"sv)) {
        return InputFormat::webp;
    }
    for (const Signature& signature : SIGNATURES) {
        if (hasAt(head, 0, signature.bytes)) {
            return signature.format;
        }
    }
    return std::nullopt;
}

Raster readImageFile(const std::string& path, const TemporaryFiles& temporaryFiles,
                     std::uint64_t memoryLimit)
{
    InputFile file(path);
    file.setMemoryLimit(memoryLimit);
    const std::optional<InputFormat> format = formatOfHead(file.head());
    if (!format.has_value()) {
        file.fail("not an image encode reads (PNG, PBM, PGM, PPM, JPEG, GIF, TIFF, WebP or BMP)");
    }
    file.makeSeekable(temporaryFiles);
    switch (*format) {
    case InputFormat::png:
        return readPng(file);
    case InputFormat::pnm:
        return readPnm(file);
    case InputFormat::jpeg:
        return readJpeg(file);
    case InputFormat::gif:
        return readGif(file);
    case InputFormat::tiff:
        return readTiff(file);
    case InputFormat::webp:
        return readWebp(file);
    case InputFormat::bmp:
        return readBmp(file);
    }
    file.fail("unknown format");
}

} // namespace cli
