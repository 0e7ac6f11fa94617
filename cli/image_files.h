// The image files decode writes: PNG and PBM.
#ifndef CLI_IMAGE_FILES_H
#define CLI_IMAGE_FILES_H

#include <optional>
#include <string>

#include "cli/raster.h"

namespace cli {

enum class ImageFormat : std::uint8_t { png, pbm };

// The format an output's extension asks for (.png or .pbm, any case).
[[nodiscard]] std::optional<ImageFormat> formatOfExtension(const std::string& path);

// Writes a bilevel raster so that it appears at `output` only when it is
// complete. Throws Failure naming the output.
void writeImageFile(const Raster& raster, ImageFormat format, const std::string& output);

// Writes a bilevel raster to standard output as PBM.
void writePbmToStandardOutput(const Raster& raster);

} // namespace cli

#endif // CLI_IMAGE_FILES_H
