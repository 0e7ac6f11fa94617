// Writing a raster as an image file of one of the formats decode writes
// (formats.h).
#ifndef CLI_IMAGE_FILES_H
#define CLI_IMAGE_FILES_H

#include <string>

#include "cli/picture/raster.h"
#include "cli/publish/publisher.h"
#include "cli/writers/formats.h"

namespace cli {

// Writes one raster to `output` as every output is written (outputs.h): a
// file appears only once complete. Throws Failure naming the output.
void writeImageFile(const Raster& raster, const OutputFormat& format, const std::string& output,
                    Publisher& publisher);

} // namespace cli

#endif // CLI_IMAGE_FILES_H
