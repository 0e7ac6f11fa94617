// The pictures encode takes in: PNG and Netpbm (PBM, PGM, PPM), told apart
// by their first bytes. Every reader gives
// the same thing, a raster and how its grey levels stand for light, so what
// follows the read does not depend on the format.
//
// Memory follows the file, not its header: before a reader allocates pixels
// it checks that the file is long enough to hold that many, at the most
// each format's compression can pack into a byte, and a file that cannot
// is refused as cut short.
#ifndef CLI_IMAGE_INPUT_H
#define CLI_IMAGE_INPUT_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "cli/input_file.h"
#include "cli/raster.h"

namespace cli {

enum class InputFormat : std::uint8_t { png, pnm };

// How a picture's grey levels stand for light.
struct LightEncoding {
    // The exponent that takes a level (0 to 1) to its linear light; none
    // when the levels follow the sRGB curve, as they do unless a file says
    // otherwise (a PNG's gAMA chunk without an sRGB chunk).
    std::optional<double> exponent;
};

struct InputImage {
    Raster raster;
    LightEncoding light;
};

// The format whose signature the bytes begin with.
[[nodiscard]] std::optional<InputFormat> formatOfHead(std::span<const std::uint8_t> head) noexcept;

// Reads the picture in the file at `path` ("-": standard input). A file
// that begins like none of the formats is refused after its first bytes.
// Throws Failure naming the input.
[[nodiscard]] InputImage readImageFile(const std::string& path);

// The readers one by one, for a seekable file (InputFile::makeSeekable).
[[nodiscard]] InputImage readPng(InputFile& file);
[[nodiscard]] InputImage readPnm(InputFile& file);

// Refuses a width x height picture that needs at least `neededBytes` of the
// bytes left in the file, before its pixels are allocated: Failure "the
// file is cut short".
void requireBytesFor(const InputFile& file, std::uint64_t neededBytes, std::int64_t width,
                     std::int64_t height);

} // namespace cli

#endif // CLI_IMAGE_INPUT_H
