// The image files decode writes: PNG and PBM.
#ifndef CLI_IMAGE_FILES_H
#define CLI_IMAGE_FILES_H

#include <optional>
#include <string>
#include <vector>

#include "cli/raster.h"

namespace cli {

enum class ImageFormat : std::uint8_t { png, pbm };

// The format an output's extension asks for (.png or .pbm, any case).
[[nodiscard]] std::optional<ImageFormat> formatOfExtension(const std::string& path);

// A bilevel raster as the bytes of a file of that format. Throws
// std::bad_alloc.
[[nodiscard]] std::vector<std::uint8_t> imageFileBytes(const Raster& raster, ImageFormat format);

// Writes one raster to `output` as every output is written (outputs.h): a
// file appears only once complete. Throws Failure naming the output.
void writeImageFile(const Raster& raster, ImageFormat format, const std::string& output);

} // namespace cli

#endif // CLI_IMAGE_FILES_H
