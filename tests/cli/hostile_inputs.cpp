#include "hostile_inputs.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>

namespace clitest {
namespace {

constexpr std::uint32_t SIDE = 16384;
const std::string CUT_SHORT = "the file is cut short (";
const std::string OVER_LIMIT = "the image needs more memory than --memory-limit allows (";
// What encode may take on a file refused by its header alone, and on a
// file of the table of claims that a file's bytes could hold.
constexpr int REFUSED_MEGABYTES = 50;
constexpr int BOUND_MEGABYTES = 64;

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

// Deflate of `size` zero bytes, made a piece at a time.
[[nodiscard]] std::string streamedZeros(std::size_t size)
{
    z_stream stream{};
    (void)deflateInit(&stream, 9);
    const std::string zeros(65536, '\0');
    std::string out;
    std::string piece(65536, '\0');
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        const std::size_t step = std::min(size, zeros.size());
        size -= step;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        stream.avail_in = static_cast<uInt>(step);
        do {
            stream.next_out = reinterpret_cast<Bytef*>(piece.data());
            stream.avail_out = static_cast<uInt>(piece.size());
            status = deflate(&stream, size == 0 ? Z_FINISH : Z_NO_FLUSH);
            out.append(piece.data(), piece.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    (void)deflateEnd(&stream);
    return out;
}

// Bytes that follow no pattern a coder would make, the same every run.
[[nodiscard]] std::string junk(std::size_t size)
{
    std::string bytes(size, '\0');
    std::uint32_t state = 0x12345678;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

const std::string PNG_SIGNATURE = "\x89PNG\r\n\x1a\n";

// A PNG of one 1 x 1 grey pixel with a chunk of `type` that claims 2^31
// bytes before its image data.
[[nodiscard]] HostileInput pngWithHugeChunk(const std::string& name, const std::string& type)
{
    return {name,
            PNG_SIGNATURE + ihdr(1, 1, 8, 0) + chunk(type, "", 1u << 31) +
                chunk("IDAT", deflatedZeros(2)) + chunk("IEND", ""),
            "the file is cut short (its " + type + " chunk claims 2147483648 bytes; ",
            REFUSED_MEGABYTES};
}

// The header of a little-endian TIFF of one strip of `stripBytes` that
// follow it, with these fields (tag, type, value).
[[nodiscard]] std::string tiffHeader(std::uint32_t rows, int bitsPerSample, int compression,
                                     int photometric, std::uint32_t stripBytes)
{
    struct Entry {
        int tag;
        int type; // 3 SHORT, 4 LONG
        std::uint32_t value;
    };
    const std::uint32_t dataOffset = 8 + 2 + 10 * 12 + 4;
    const Entry entries[] = {
        {256, 4, SIDE},
        {257, 4, rows},
        {258, 3, static_cast<std::uint32_t>(bitsPerSample)},
        {259, 3, static_cast<std::uint32_t>(compression)},
        {262, 3, static_cast<std::uint32_t>(photometric)},
        {273, 4, dataOffset},
        {277, 3, 1},
        {278, 4, rows},
        {279, 4, stripBytes},
        {284, 3, 1},
    };
    std::string bytes = "II*";
    bytes += '\0';
    little(bytes, 8, 4);
    little(bytes, 10, 2);
    for (const Entry& entry : entries) {
        little(bytes, static_cast<std::uint32_t>(entry.tag), 2);
        little(bytes, static_cast<std::uint32_t>(entry.type), 2);
        little(bytes, 1, 4);
        little(bytes, entry.value, 4);
    }
    little(bytes, 0, 4);
    return bytes;
}

// The same with 16 bytes of zeros for the strip.
[[nodiscard]] std::string tiff(std::uint32_t rows, int bitsPerSample, int compression,
                               int photometric)
{
    return tiffHeader(rows, bitsPerSample, compression, photometric, 16) + std::string(16, '\0');
}

// A lossless WebP header of 16383 x 16383, the format's largest, then
// `data` (the bitstream after the header's five bytes).
[[nodiscard]] std::string losslessWebp(const std::string& data)
{
    std::string webp = "RIFF";
    little(webp, static_cast<std::uint32_t>(4 + 8 + 5 + data.size()), 4);
    webp += "WEBPVP8L";
    little(webp, static_cast<std::uint32_t>(5 + data.size()), 4);
    webp += bytesOf({0x2F});
    little(webp, 16382u | (16382u << 14), 4);
    return webp + data;
}

// A progressive JPEG of one 16384 x 16384 component up to its first scan's
// data: a quantisation table, the frame, a DC Huffman table of one code and
// the scan's header.
[[nodiscard]] std::string progressiveJpeg()
{
    std::string jpeg = bytesOf({0xFF, 0xD8, 0xFF, 0xDB, 0, 67, 0});
    jpeg += std::string(64, '\1');
    jpeg += bytesOf({0xFF, 0xC2, 0, 11, 8, 0x40, 0, 0x40, 0, 1, 1, 0x11, 0});
    jpeg += bytesOf({0xFF, 0xC4, 0, 20, 0x00, 1});
    jpeg += std::string(15, '\0') + bytesOf({0});
    jpeg += bytesOf({0xFF, 0xDA, 0, 8, 1, 1, 0x00, 0, 0, 0});
    return jpeg;
}

// A claim of 16384 x 16384 pixels (WebP: 16383) that the file's bytes could
// hold by their number alone: `file` makes it around `dataBytes` of zeros,
// which count for nothing, or of junk, which the memory limit refuses.
template <typename MakeFile>
void addClaims(std::vector<HostileInput>& inputs, const std::string& stem,
               const std::string& extension, std::size_t dataBytes, MakeFile file)
{
    inputs.push_back({stem + "-zeros." + extension, file(std::string(dataBytes, '\0')), CUT_SHORT,
                      BOUND_MEGABYTES});
    inputs.push_back(
        {stem + "-junk." + extension, file(junk(dataBytes)), OVER_LIMIT, BOUND_MEGABYTES});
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
    inputs.push_back({"rgba.png",
                      PNG_SIGNATURE + ihdr(SIDE, SIDE, 8, 6) + chunk("IDAT", deflatedZeros(16)) +
                          chunk("IEND", ""),
                      CUT_SHORT, REFUSED_MEGABYTES});
    inputs.push_back({"raw.pgm", "P5\n16384 16384\n255\n" + std::string(10, '\0'),
                      CUT_SHORT + "29 bytes cannot hold a 16384 x 16384 image)", REFUSED_MEGABYTES});
    inputs.push_back({"raw.ppm", "P6 16384 16384 65535\n" + std::string(100, '\0'), CUT_SHORT,
                      REFUSED_MEGABYTES});
    inputs.push_back({"raw.pbm", "P4 16384 16384\n" + std::string(100, '\0'), CUT_SHORT,
                      REFUSED_MEGABYTES});
    inputs.push_back({"plain.pgm", "P2 16384 16384 255\n" + std::string(100, '0'), CUT_SHORT,
                      REFUSED_MEGABYTES});
    inputs.push_back({"plain.pbm", "P1 16384 16384\n" + std::string(100, '0'), CUT_SHORT,
                      REFUSED_MEGABYTES});

    // JPEG: a baseline frame of one component, a scan, a few bytes of it.
    inputs.push_back({"frame.jpg",
                      bytesOf({0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0x40, 0, 0x40, 0,    1, 1,
                               0x11, 0,    0xFF, 0xDA, 0, 8,  1, 1,    0, 0,    0x3F, 0}) +
                          std::string(64, '\0'),
                      CUT_SHORT, REFUSED_MEGABYTES});
    // GIF: a two-colour screen and an image descriptor, then a little LZW.
    inputs.push_back(
        {"image.gif",
         "GIF89a" + bytesOf({0, 0x40, 0, 0x40, 0x80, 0, 0,    0, 0, 0, 255,  255,  255, 0x2C, 0,
                             0, 0,    0, 0,    0x40, 0, 0x40, 0, 2, 2, 0x4C, 0x01, 0,   0x3B}) +
             std::string(64, '\0'),
         CUT_SHORT, REFUSED_MEGABYTES});
    inputs.push_back({"grey.tif", tiff(SIDE, 8, 1, 1), CUT_SHORT, REFUSED_MEGABYTES});
    inputs.push_back({"fax.tif", tiff(SIDE, 1, 4, 0), CUT_SHORT, REFUSED_MEGABYTES});
    inputs.push_back(
        {"lossless.webp", losslessWebp(std::string(75, '\0')), CUT_SHORT, REFUSED_MEGABYTES});
    // BMP: 24-bit, bottom row first.
    std::string bmp = "BM";
    little(bmp, 54 + 46, 4);
    little(bmp, 0, 4);
    little(bmp, 54, 4);
    little(bmp, 40, 4);
    little(bmp, SIDE, 4);
    little(bmp, SIDE, 4);
    little(bmp, 1, 2);
    little(bmp, 24, 2);
    bmp += std::string(24, '\0');
    inputs.push_back(
        {"truecolour.bmp", bmp + std::string(46, '\0'), CUT_SHORT, REFUSED_MEGABYTES});

    // Sizes at which each file's bytes could hold the claim, at the most
    // each coding packs into a byte.
    addClaims(inputs, "lossless", "webp", 33'000, losslessWebp);
    addClaims(inputs, "lzw", "tif", 74'000, [](const std::string& strip) {
        return tiffHeader(SIDE, 8, 5, 1, static_cast<std::uint32_t>(strip.size())) + strip;
    });
    addClaims(inputs, "progressive", "jpg", 524'288,
              [](const std::string& scan) { return progressiveJpeg() + scan; });
    // A 1-bit palette PNG of black rows, deflated as tightly as zlib can:
    // a picture that is whole, 33 MB of rows in 32 KB.
    const std::string palette = PNG_SIGNATURE + ihdr(SIDE, SIDE, 1, 3) +
                                chunk("PLTE", bytesOf({0, 0, 0, 255, 255, 255}));
    inputs.push_back({"palette-1bit.png",
                      palette + chunk("IDAT", streamedZeros(std::size_t{SIDE} * (1 + SIDE / 8))) +
                          chunk("IEND", ""),
                      OVER_LIMIT, BOUND_MEGABYTES});
    // The same header and an IDAT chunk of zeros that the file ends with.
    std::string zeros = palette;
    bigEndian32(zeros, 33'000);
    zeros += "IDAT" + std::string(33'004, '\0');
    inputs.push_back({"palette-zeros.png", zeros, CUT_SHORT, BOUND_MEGABYTES});
    return inputs;
}

} // namespace clitest
