/*
 * Builds small image files in memory whose headers promise far more data than follows, each paired
 * with the text of the complaint expected for it. Low-level helpers append integers in either byte
 * order, and chunk(), ihdr() and tiff() assemble format structures from them. hostileInputs()
 * joins these pieces, or spells out the bytes directly, for PNG, Netpbm, JPEG, GIF, TIFF, WebP and
 * BMP. Nothing is written to disk here.
 */
#include "hostile_inputs.h"

#include <zlib.h>

#include <cstdint>
#include <initializer_list>
#include <optional>

namespace clitest {
namespace {

// As a 16-bit number this is 0x4000, which appears as 0x40 and 0 in the hand-written JPEG and GIF
// bytes. A square of this side has 268435456 pixels.
constexpr std::uint32_t SIDE = 16384;
// The parenthesis is left open because the detail after it differs by format; most entries give
// only this beginning.
const std::string CUT_SHORT = "the file is cut short (";

void bigEndian32(std::string& bytes, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes += static_cast<char>((value >> shift) & 0xFF);
    }
}

// Writes the lowest byte first, so 16384 in two bytes is 00 40. Count may be at most 4, the width
// of the value.
void little(std::string& bytes, std::uint32_t value, int count)
{
    for (int i = 0; i < count; ++i) {
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

// Lets zero bytes stand among the others, where a string built from a plain literal would end at
// the first one.
[[nodiscard]] std::string bytesOf(std::initializer_list<int> values)
{
    std::string bytes;
    for (const int value : values) {
        bytes += static_cast<char>(value);
    }
    return bytes;
}

// A PNG chunk with its CRC; `claimedLength` replaces the true length.
[[nodiscard]] std::string chunk(const std::string& type, const std::string& data,
                                std::optional<std::uint32_t> claimedLength = std::nullopt)
{
    std::string bytes;
    bigEndian32(bytes, claimedLength.value_or(static_cast<std::uint32_t>(data.size())));
    const std::string typed = type + data;
    bytes += typed;
    // A PNG CRC covers type and data but not the length, so it still matches the bytes present
    // when the length is a false claim.
    bigEndian32(bytes,
                static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()),
                                                 static_cast<uInt>(typed.size()))));
    return bytes;
}

[[nodiscard]] std::string ihdr(std::uint32_t width, std::uint32_t height, int bitDepth,
                               int colourType)
{
    std::string data;
    bigEndian32(data, width);
    bigEndian32(data, height);
    // The three zeros are deflate compression, the standard filter method and no interlacing.
    data += bytesOf({bitDepth, colourType, 0, 0, 0});
    return chunk("IHDR", data);
}

[[nodiscard]] std::string deflatedZeros(std::size_t size)
{
    const std::string zeros(size, '\0');
    // compress2 needs room for the worst case and then sets length to the size really used, to
    // which the string is trimmed.
    uLongf length = compressBound(static_cast<uLong>(size));
    std::string out(length, '\0');
    (void)compress2(reinterpret_cast<Bytef*>(out.data()), &length,
                    reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uLong>(size), 9);
    out.resize(length);
    return out;
}

const std::string PNG_SIGNATURE = "\x89PNG\r\n\x1a\n";

// A PNG of one 1 x 1 grey pixel with a chunk of `type` that claims 2^31
// bytes before its image data.
[[nodiscard]] HostileInput pngWithHugeChunk(const std::string& name, const std::string& type)
{
    return {name,
            PNG_SIGNATURE + ihdr(1, 1, 8, 0) + chunk(type, "", 1u << 31) +
                chunk("IDAT", deflatedZeros(2)) + chunk("IEND", ""),
            "the file is cut short (its " + type + " chunk claims 2147483648 bytes; "};
}

// A little-endian TIFF of one strip with these fields (tag, type, value).
[[nodiscard]] std::string tiff(std::uint32_t rows, int bitsPerSample, int compression,
                               int photometric)
{
    struct Entry {
        int tag;
        int type; // 3 SHORT, 4 LONG
        std::uint32_t value;
    };
    // An 8-byte header, a 2-byte count, ten 12-byte entries and a 4-byte link put the strip at
    // 134. Adding an entry changes this sum and the count written below.
    const std::uint32_t dataOffset = 8 + 2 + 10 * 12 + 4;
    // TIFF wants the entries in ascending order of tag.
    const Entry entries[] = {
        {256, 4, SIDE},
        {257, 4, rows},
        {258, 3, static_cast<std::uint32_t>(bitsPerSample)},
        {259, 3, static_cast<std::uint32_t>(compression)},
        {262, 3, static_cast<std::uint32_t>(photometric)},
        {273, 4, dataOffset},
        {277, 3, 1},
        {278, 4, rows},
        {279, 4, 16},
        {284, 3, 1},
    };
    std::string bytes = "II*";
    // Appended apart, since a zero inside the literal would end it; with the '*' it forms the
    // number 42.
    bytes += '\0';
    little(bytes, 8, 4);
    little(bytes, 10, 2);
    for (const Entry& entry : entries) {
        little(bytes, static_cast<std::uint32_t>(entry.tag), 2);
        little(bytes, static_cast<std::uint32_t>(entry.type), 2);
        little(bytes, 1, 4);
        // A SHORT can be written as four bytes too: in little-endian order its value comes first
        // and the rest is padding.
        little(bytes, entry.value, 4);
    }
    little(bytes, 0, 4);
    return bytes + std::string(16, '\0');
}

} // namespace

std::vector<HostileInput> hostileInputs()
{
    std::vector<HostileInput> inputs{
        pngWithHugeChunk("text.png", "tEXt"),
        pngWithHugeChunk("ztext.png", "zTXt"),
        pngWithHugeChunk("itext.png", "iTXt"),
        pngWithHugeChunk("palette.png", "sPLT"),
    };
    // Colour type 6 is RGBA, so the header calls for 1 GiB of pixels while the stream inflates to
    // 16 bytes.
    inputs.push_back({"rgba.png",
                      PNG_SIGNATURE + ihdr(SIDE, SIDE, 8, 6) + chunk("IDAT", deflatedZeros(16)) +
                          chunk("IEND", ""),
                      CUT_SHORT});
    // The header takes 3 + 12 + 4 = 19 bytes, and ten more make the 29 in the message. Changing
    // either string means changing that number.
    inputs.push_back({"raw.pgm", "P5\n16384 16384\n255\n" + std::string(10, '\0'),
                      CUT_SHORT + "29 bytes cannot hold a 16384 x 16384 image)"});
    inputs.push_back({"raw.ppm", "P6 16384 16384 65535\n" + std::string(100, '\0'), CUT_SHORT});
    inputs.push_back({"raw.pbm", "P4 16384 16384\n" + std::string(100, '\0'), CUT_SHORT});
    // Without spaces the hundred digits read as one number in P2, whereas P1 takes each digit as a
    // pixel.
    inputs.push_back({"plain.pgm", "P2 16384 16384 255\n" + std::string(100, '0'), CUT_SHORT});
    inputs.push_back({"plain.pbm", "P1 16384 16384\n" + std::string(100, '0'), CUT_SHORT});

    // JPEG: a baseline frame of one component, a scan, a few bytes of it.
    inputs.push_back({"frame.jpg",
                      bytesOf({0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0x40, 0, 0x40, 0,    1, 1,
                               0x11, 0,    0xFF, 0xDA, 0, 8,  1, 1,    0, 0,    0x3F, 0}) +
                          std::string(64, '\0'),
                      CUT_SHORT});
    // GIF: a two-colour screen and an image descriptor, then a little LZW.
    inputs.push_back(
        {"image.gif",
         "GIF89a" + bytesOf({0, 0x40, 0, 0x40, 0x80, 0, 0,    0, 0, 0, 255,  255,  255, 0x2C, 0,
                             0, 0,    0, 0,    0x40, 0, 0x40, 0, 2, 2, 0x4C, 0x01, 0,   0x3B}) +
             std::string(64, '\0'),
         CUT_SHORT});
    inputs.push_back({"grey.tif", tiff(SIDE, 8, 1, 1), CUT_SHORT});
    // Compression 4 is Group 4 fax coding at one bit a pixel, so the size is known only by
    // decoding.
    inputs.push_back({"fax.tif", tiff(SIDE, 1, 4, 0), CUT_SHORT});
    // WebP: a lossless header of 16383 x 16383, the format's largest.
    std::string webp = "RIFF";
    little(webp, 4 + 8 + 5 + 75, 4);
    webp += "WEBPVP8L";
    little(webp, 5 + 75, 4);
    webp += bytesOf({0x2F});
    // Width and height are stored less one in 14 bits each, so 16382 stands for 16383.
    little(webp, 16382u | (16382u << 14), 4);
    webp += std::string(76, '\0');
    inputs.push_back({"lossless.webp", webp, CUT_SHORT});
    // BMP: 24-bit, bottom row first.
    std::string bmp = "BM";
    // 54 bytes of headers and 46 of pixels; the size is true to the file, and only the dimensions
    // ask for more.
    little(bmp, 54 + 46, 4);
    little(bmp, 0, 4);
    little(bmp, 54, 4);
    little(bmp, 40, 4);
    little(bmp, SIDE, 4);
    // A positive height is what makes the bottom row come first.
    little(bmp, SIDE, 4);
    little(bmp, 1, 2);
    little(bmp, 24, 2);
    bmp += std::string(24, '\0');
    inputs.push_back({"truecolour.bmp", bmp + std::string(46, '\0'), CUT_SHORT});
    return inputs;
}

} // namespace clitest
