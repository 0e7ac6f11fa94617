// The image files decode writes: PNG, PBM and Group 4 TIFF.
#ifndef CLI_IMAGE_FILES_H
#define CLI_IMAGE_FILES_H

#include <optional>
#include <string>
#include <vector>

#include "cli/publish/publisher.h"
#include "cli/picture/raster.h"

namespace cli {

enum class ImageFormat : std::uint8_t { png, pbm, tiff };

// The format an output's extension asks for (.png, .pbm, .tif or .tiff,
// any case).
[[nodiscard]] std::optional<ImageFormat> formatOfExtension(const std::string& path);

// The extension an output of the format is named with: ".png", ".pbm" or
// ".tif".
[[nodiscard]] const char* extensionOf(ImageFormat format) noexcept;

// A bilevel raster as the bytes of a file of that format. Throws
// std::bad_alloc.
[[nodiscard]] std::vector<std::uint8_t> imageFileBytes(const Raster& raster, ImageFormat format);

// Writes one raster to `output` as every output is written (outputs.h): a
// file appears only once complete. Throws Failure naming the output.
void writeImageFile(const Raster& raster, ImageFormat format, const std::string& output,
                    Publisher& publisher);

} // namespace cli

#endif // CLI_IMAGE_FILES_H
