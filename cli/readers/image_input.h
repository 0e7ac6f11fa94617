// The pictures encode takes in, told apart by their first bytes (the table of
// formats.h names them). Every reader gives the same thing, a raster
// that also tells how its grey levels stand for light, so what follows the read does not depend on
// the format.
//
// Memory follows the file, not its header, and stays within a limit: before
// a reader allocates pixels it applies the rules of
// cli/readers/memory_bound.h.
#ifndef CLI_IMAGE_INPUT_H
#define CLI_IMAGE_INPUT_H

#include <cstdint>
#include <string>

#include "cli/module/macpaint_io.h"
#include "cli/readers/input_file.h"
#include "cli/picture/raster.h"

namespace cli {

// Reads the picture in the file at `path` ("-": standard input), taking at
// most `memoryLimit` bytes of working memory for it. A file that begins like
// none of the formats is a MacPaint file when the module's probe takes it,
// and is loaded by the module (its 576 x 720 bits as they are); any other is
// refused. One that is not a regular file is copied into a file
// `temporaryFiles` makes. Throws Failure naming the input.
[[nodiscard]] Raster readImageFile(const std::string& path, const TemporaryFiles& temporaryFiles,
                                   std::uint64_t memoryLimit, const FilterModule& module);

// What encode reads: the formats of the table and MacPaint, listed "a, b or c".
inline constexpr const char* MACPAINT_FORMAT_NAME = "MacPaint";
[[nodiscard]] std::string encodableFormats();

// The readers one by one, for a seekable file (InputFile::makeSeekable).
[[nodiscard]] Raster readPng(InputFile& file);
[[nodiscard]] Raster readPnm(InputFile& file);
[[nodiscard]] Raster readJpeg(InputFile& file);
[[nodiscard]] Raster readGif(InputFile& file);
[[nodiscard]] Raster readTiff(InputFile& file);
[[nodiscard]] Raster readWebp(InputFile& file);
[[nodiscard]] Raster readBmp(InputFile& file);

} // namespace cli

#endif // CLI_IMAGE_INPUT_H
