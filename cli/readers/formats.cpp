/*
 * Tells a picture's format by its first bytes or by its name's extension, and leads the caller to
 * the function that reads it. Both searches walk one constant table from the top and return the
 * first row that matches, or null. The rows only point to the arrays of signatures and extensions
 * above them, which last as long as the program, so results stay valid.
 */
#include "cli/readers/formats.h"

#include <algorithm>
#include <array>

#include "cli/readers/image_input.h"

namespace cli {
namespace {

using namespace std::string_view_literals;

// The sv suffix keeps the full length of a literal, so the zero bytes in the TIFF signatures are
// compared too; made from a plain char pointer, a view would end at the first zero.
constexpr std::array PNG_SIGNATURES{Signature{"\x89PNG\r\n\x1a\n"sv}};
// Netpbm's formats are told by "P1" to "P6": plain, then raw.
constexpr std::array PBM_SIGNATURES{Signature{"P1"sv}, Signature{"P4"sv}};
constexpr std::array PGM_SIGNATURES{Signature{"P2"sv}, Signature{"P5"sv}};
constexpr std::array PPM_SIGNATURES{Signature{"P3"sv}, Signature{"P6"sv}};
constexpr std::array JPEG_SIGNATURES{Signature{"\xff\xd8\xff"sv}};
constexpr std::array GIF_SIGNATURES{Signature{"GIF87a"sv}, Signature{"GIF89a"sv}};
// Little and big endian, then the same for BigTIFF.
constexpr std::array TIFF_SIGNATURES{Signature{"II*\0"sv}, Signature{"MM\0*"sv},
                                     Signature{"II+\0"sv}, Signature{"MM\0+"sv}};
// A WebP file is a RIFF container whose form type, at byte 8, is "WEBP".
constexpr std::array WEBP_SIGNATURES{Signature{"RIFF"sv, 8, "WEBP"sv}};
constexpr std::array BMP_SIGNATURES{Signature{"BM"sv}};

// Extensions are compared exactly as written here, so a new one must be in lower case with its
// dot.
constexpr std::array PNG_EXTENSIONS{".png"sv};
constexpr std::array PBM_EXTENSIONS{".pbm"sv};
constexpr std::array PGM_EXTENSIONS{".pgm"sv};
constexpr std::array PPM_EXTENSIONS{".ppm"sv};
constexpr std::array JPEG_EXTENSIONS{".jpg"sv, ".jpeg"sv};
constexpr std::array GIF_EXTENSIONS{".gif"sv};
constexpr std::array TIFF_EXTENSIONS{".tif"sv, ".tiff"sv};
constexpr std::array WEBP_EXTENSIONS{".webp"sv};
constexpr std::array BMP_EXTENSIONS{".bmp"sv};

constexpr std::string_view NETPBM_NOTE = "raw or plain";

// Signatures are tried in row order, so a new one must not begin like that of an earlier row, or
// the earlier row takes its files.
constexpr std::array INPUT_FORMATS{
    InputFormat{"PNG", PNG_SIGNATURES, readPng, MACPAINT_PNG_SONAME, PNG_EXTENSIONS,
                "any bit depth and colour type, interlaced or not; its gAMA or sRGB chunk is "
                "honoured"},
    InputFormat{"PBM", PBM_SIGNATURES, readPnm, nullptr, PBM_EXTENSIONS, NETPBM_NOTE},
    InputFormat{"PGM", PGM_SIGNATURES, readPnm, nullptr, PGM_EXTENSIONS, NETPBM_NOTE},
    InputFormat{"PPM", PPM_SIGNATURES, readPnm, nullptr, PPM_EXTENSIONS, NETPBM_NOTE},
    InputFormat{"JPEG", JPEG_SIGNATURES, readJpeg, MACPAINT_JPEG_SONAME, JPEG_EXTENSIONS, ""},
    InputFormat{"GIF", GIF_SIGNATURES, readGif, MACPAINT_GIF_SONAME, GIF_EXTENSIONS,
                "its first image"},
    InputFormat{"TIFF", TIFF_SIGNATURES, readTiff, MACPAINT_TIFF_SONAME, TIFF_EXTENSIONS,
                "CCITT fax codings included"},
    InputFormat{"WebP", WEBP_SIGNATURES, readWebp, MACPAINT_WEBP_SONAME, WEBP_EXTENSIONS, ""},
    InputFormat{"BMP", BMP_SIGNATURES, readBmp, nullptr, BMP_EXTENSIONS, ""},
};

// The length is tested first, so a short head gives false and is not read past its end. The cast
// is needed where char is signed: '\x89' would be -119 there and never equal the byte 137.
[[nodiscard]] bool hasAt(std::span<const std::uint8_t> head, std::size_t offset,
                         std::string_view bytes) noexcept
{
    return head.size() >= offset + bytes.size() &&
           std::equal(bytes.begin(), bytes.end(),
                      head.begin() + static_cast<std::ptrdiff_t>(offset),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// A signature without a later part has an empty one at offset 0, which matches any head. WebP
// needs 8 + 4 = 12 bytes of head; with fewer, or with another form type, a RIFF file is not
// recognised.
[[nodiscard]] bool begins(std::span<const std::uint8_t> head, const Signature& signature) noexcept
{
    return hasAt(head, 0, signature.bytes) && hasAt(head, signature.laterOffset, signature.later);
}

} // namespace

std::span<const InputFormat> inputFormats() noexcept
{
    return INPUT_FORMATS;
}

// A head shorter than a signature cannot match it, so null can also mean that too few bytes were
// passed.
const InputFormat* inputFormatOfHead(std::span<const std::uint8_t> head) noexcept
{
    for (const InputFormat& format : INPUT_FORMATS) {
        for (const Signature& signature : format.signatures) {
            if (begins(head, signature)) {
                return &format;
            }
        }
    }
    return nullptr;
}

// The case is not folded: ".PNG" gives null, while ".jpg" and ".jpeg" give the same row.
const InputFormat* inputFormatOfExtension(std::string_view extension) noexcept
{
    for (const InputFormat& format : INPUT_FORMATS) {
        if (std::ranges::find(format.extensions, extension) != format.extensions.end()) {
            return &format;
        }
    }
    return nullptr;
}

} // namespace cli
