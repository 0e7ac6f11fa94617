// The pictures encode takes in, told apart by their first bytes (the table of
// formats.h names them). Every reader gives the same thing, a raster
// that also tells how its grey levels stand for light, so what follows the read does not depend on
// the format.
//
// Memory follows the file, not its header: before a reader allocates pixels
// it checks that the file is long enough to hold that many, at the most
// each format's compression can pack into a byte, and a file that cannot
// is refused as cut short.
#ifndef CLI_IMAGE_INPUT_H
#define CLI_IMAGE_INPUT_H

#include <cstdint>
#include <string>

#include "cli/readers/input_file.h"
#include "cli/picture/raster.h"

namespace cli {

// Reads the picture in the file at `path` ("-": standard input). A file
// that begins like none of the formats is refused after its first bytes;
// one that is not a regular file is copied into a file `temporaryFiles`
// makes. Throws Failure naming the input.
[[nodiscard]] Raster readImageFile(const std::string& path, const TemporaryFiles& temporaryFiles);

// The readers one by one, for a seekable file (InputFile::makeSeekable).
[[nodiscard]] Raster readPng(InputFile& file);
[[nodiscard]] Raster readPnm(InputFile& file);
[[nodiscard]] Raster readJpeg(InputFile& file);
[[nodiscard]] Raster readGif(InputFile& file);
[[nodiscard]] Raster readTiff(InputFile& file);
[[nodiscard]] Raster readWebp(InputFile& file);
[[nodiscard]] Raster readBmp(InputFile& file);

// Refuses a width x height picture that needs at least `neededBytes` of the
// bytes left in the file, before its pixels are allocated: Failure "the
// file is cut short".
void requireBytesFor(const InputFile& file, std::uint64_t neededBytes, std::int64_t width,
                     std::int64_t height);
// The same refusal, for a reader that weighs the claim in its own terms.
[[noreturn]] void refuseAsCutShort(const InputFile& file, std::int64_t width, std::int64_t height);

} // namespace cli

#endif // CLI_IMAGE_INPUT_H
