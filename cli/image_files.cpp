/*
 * Chooses an image format by file extension, encodes a raster in memory and publishes the bytes
 * through a Publisher. The encoding is complete before writeOutput is called, so an encoder that
 * throws leaves nothing handed over.
 */
#include "cli/image_files.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "cli/errors.h"
#include "cli/interrupts.h"
#include "cli/outputs.h"
#include "cli/png_io.h"
#include "cli/pnm.h"

namespace cli {

std::optional<ImageFormat> formatOfExtension(const std::string& path)
{
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".png") {
        return ImageFormat::png;
    }
    if (extension == ".pbm") {
        return ImageFormat::pbm;
    }
    return std::nullopt;
}

std::vector<std::uint8_t> imageFileBytes(const Raster& raster, ImageFormat format)
{
    return format == ImageFormat::png ? pngFileBytes(raster) : pbmFileBytes(raster);
}

void writeImageFile(const Raster& raster, ImageFormat format, const std::string& output)
{
    const OutputTarget target = examineOutput(output);
    Publisher publisher(false);
    // Declared after the publisher, so it is destroyed first and its callback cannot outlive the
    // object it refers to.
    const InterruptGuard guard([&publisher] { publisher.abandon(); });
    writeOutput(publisher, target, imageFileBytes(raster, format), 0);
    // The first report ends the loop by throwing; its prefix is cut because Failure takes the
    // output's name separately.
    for (const auto& [ticket, report] : publisher.finish()) {
        throw Failure(output, report.substr(report.find(": ") + 2));
    }
}

} // namespace cli
