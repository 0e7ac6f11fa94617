#include "cli/writers/image_files.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "cli/errors.h"
#include "cli/publish/outputs.h"
#include "cli/writers/png_write.h"
#include "cli/writers/pbm_write.h"
#include "cli/writers/tiff_write.h"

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
    if (extension == ".tif" || extension == ".tiff") {
        return ImageFormat::tiff;
    }
    return std::nullopt;
}

const char* extensionOf(ImageFormat format) noexcept
{
    switch (format) {
    case ImageFormat::png:
        return ".png";
    case ImageFormat::pbm:
        return ".pbm";
    case ImageFormat::tiff:
        return ".tif";
    }
    return ".png";
}

std::vector<std::uint8_t> imageFileBytes(const Raster& raster, ImageFormat format)
{
    switch (format) {
    case ImageFormat::png:
        return pngFileBytes(raster);
    case ImageFormat::tiff:
        return tiffFileBytes(raster);
    case ImageFormat::pbm:
        break;
    }
    return pbmFileBytes(raster);
}

void writeImageFile(const Raster& raster, ImageFormat format, const std::string& output,
                    Publisher& publisher)
{
    const OutputTarget target = examineOutput(output);
    writeOutput(publisher, target, imageFileBytes(raster, format), 0);
    for (const auto& [ticket, report] : publisher.finish()) {
        throw Failure(output, report.substr(report.find(": ") + 2));
    }
}

} // namespace cli
