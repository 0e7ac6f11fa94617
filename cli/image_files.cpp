#include "cli/image_files.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "cli/errors.h"
#include "cli/png_io.h"
#include "cli/pnm.h"
#include "cli/staging.h"

namespace cli {
namespace {

// Larger inputs would not fit the program's image size limit anyway.
constexpr long MAX_INPUT_BYTES = 1L << 30;

struct CloseStream {
    void operator()(std::FILE* stream) const noexcept { (void)std::fclose(stream); }
};
using InputStream = std::unique_ptr<std::FILE, CloseStream>;

[[nodiscard]] std::vector<std::uint8_t> readWholeFile(const std::string& path)
{
    const InputStream stream(std::fopen(path.c_str(), "rb"));
    if (stream == nullptr) {
        throw Failure(path, "cannot open: " + systemError(errno));
    }
    std::vector<std::uint8_t> bytes;
    std::array<std::uint8_t, 65536> chunk{};
    for (;;) {
        const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), stream.get());
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
        if (bytes.size() > static_cast<std::size_t>(MAX_INPUT_BYTES)) {
            throw Failure(path, "the file is too large");
        }
        if (got < chunk.size()) {
            break;
        }
    }
    if (std::ferror(stream.get()) != 0) {
        throw Failure(path, "cannot read: " + systemError(errno));
    }
    return bytes;
}

[[nodiscard]] bool writeFormat(const Raster& raster, ImageFormat format, std::FILE* stream,
                               std::string& reason)
{
    if (format == ImageFormat::png) {
        return writePng(raster, stream, reason);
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

Raster readImageFile(const std::string& path)
{
    const std::vector<std::uint8_t> bytes = readWholeFile(path);
    if (looksLikePng(bytes)) {
        return readPng(path, bytes);
    }
    if (looksLikePnm(bytes)) {
        return readPnm(path, bytes);
    }
    throw Failure(path, "not a PNG, PBM, PGM or PPM image");
}

void writeImageFile(const Raster& raster, ImageFormat format, const std::string& output)
{
    StagedOutput staged(output, outputFileName(output));
    OutputStream stream(staged.stagedPath(), output);
    std::string reason;
    if (!writeFormat(raster, format, stream.get(), reason)) {
        throw Failure(output, "cannot write: " + (reason.empty() ? systemError(errno) : reason));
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
