// The pictures encode takes in, told apart by their first bytes (the table of
// formats.h names them). Every reader gives the same thing, the rows of a
// raster that also tells how its grey levels stand for light, handed on
// top to bottom as they are decoded (cli/picture/rows.h), so what follows
// the read does not depend on the format.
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
#include "cli/picture/rows.h"

namespace cli {

// Reads the picture in the file at `path` ("-": standard input) into
// `rows`, taking at most `memoryLimit` bytes of working memory for it. A
// file that begins like none of the formats is a MacPaint file when the
// module's probe takes it, and is loaded by the module (its 576 x 720 bits
// as they are); any other is refused. One that is not a regular file is
// copied into a file `temporaryFiles` makes. Throws Failure naming the
// input.
void readImageFile(const std::string& path, const TemporaryFiles& temporaryFiles,
                   std::uint64_t memoryLimit, const FilterModule& module, RowSink& rows);

// What encode reads: the formats of the table and MacPaint, listed "a, b or c".
inline constexpr const char* MACPAINT_FORMAT_NAME = "MacPaint";
[[nodiscard]] std::string encodableFormats();

// The readers one by one, for a seekable file (InputFile::makeSeekable).
void readPng(InputFile& file, RowSink& rows);
void readPnm(InputFile& file, RowSink& rows);
void readJpeg(InputFile& file, RowSink& rows);
void readGif(InputFile& file, RowSink& rows);
void readTiff(InputFile& file, RowSink& rows);
void readWebp(InputFile& file, RowSink& rows);
void readBmp(InputFile& file, RowSink& rows);

} // namespace cli

#endif // CLI_IMAGE_INPUT_H
