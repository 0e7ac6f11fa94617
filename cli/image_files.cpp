#include "cli/image_files.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "cli/errors.h"
#include "cli/png_io.h"
#include "cli/pnm.h"
#include "cli/staging.h"

namespace cli {
namespace {

[[nodiscard]] bool writeFormat(const Raster& raster, ImageFormat format, std::FILE* stream)
{
    if (format == ImageFormat::png) {
        return writePng(raster, stream);
    }
    return writePbm(raster, stream);
}

} // namespace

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

void writeImageFile(const Raster& raster, ImageFormat format, const std::string& output)
{
    StagedOutput staged(output, outputFileName(output));
    OutputStream stream(staged.stagedPath(), output);
    if (!writeFormat(raster, format, stream.get())) {
        throw Failure(output, "cannot write: " + systemError(errno));
    }
    stream.close();
    staged.commit();
}

void writePbmToStandardOutput(const Raster& raster)
{
    if (!writePbm(raster, stdout) || std::fflush(stdout) != 0) {
        throw Failure("standard output", "cannot write: " + systemError(errno));
    }
}

} // namespace cli
