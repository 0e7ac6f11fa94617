/*
 * Recognises a picture by its first bytes and passes the file to the reader for that format.
 * readImageFile looks at the head, makes the file seekable, then dispatches; requireBytesFor is
 * the length check for use before pixels are allocated.
 */
#include "cli/image_input.h"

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

constexpr std::array<Signature, 1> SIGNATURES{
    Signature{InputFormat::png, "\x89PNG\r\n\x1a\n"sv},
};

// The length test comes first, so a short head gives false instead of being read past its end. The
// cast matters where char is signed: 0x89 would be negative there and would not equal the byte
// 137.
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
    // P1 to P6 cover the plain and raw forms of PBM, PGM and PPM; P7 is not accepted.
    if (head.size() >= 2 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6') {
        return InputFormat::pnm;
    }
    for (const Signature& signature : SIGNATURES) {
        if (hasAt(head, 0, signature.bytes)) {
            return signature.format;
        }
    }
    return std::nullopt;
}

Raster readImageFile(const std::string& path)
{
    InputFile file(path);
    const std::optional<InputFormat> format = formatOfHead(file.head());
    if (!format.has_value()) {
        file.fail("not a PNG, PBM, PGM or PPM image");
    }
    file.makeSeekable();
    switch (*format) {
    case InputFormat::png:
        return readPng(file);
    case InputFormat::pnm:
        return readPnm(file);
    }
    file.fail("unknown format");
}

void requireBytesFor(const InputFile& file, std::uint64_t neededBytes, std::int64_t width,
                     std::int64_t height)
{
    // Exactly enough passes: with 100 bytes left, a need of 100 is accepted and 101 refused.
    if (neededBytes > file.remaining()) {
        file.fail("the file is cut short (" + std::to_string(file.size()) +
                  " bytes cannot hold a " + std::to_string(width) + " x " + std::to_string(height) +
                  " image)");
    }
}

} // namespace cli
