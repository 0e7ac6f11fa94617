// Probe and load: the host's side of fltInfo and fltLoad.
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <utility>

#include "cli/errors.h"
#include "cli/module/file_layout.h"
#include "cli/module/kernel_objects.h"
#include "cli/module/macpaint_io.h"
#include "cli/module/results.h"
#include "host/kernel_owners.h"

namespace cli {
namespace {

// Why a file would not open, for a message: the kernel leaves errno saying
// why, a directory included.
[[nodiscard]] std::string openFailure(int error)
{
    return error != 0 ? "cannot open: " + systemError(error) : std::string("cannot open");
}

// One load. The bitmap handed to the module is already set up, a view of
// the raster's own pixels (576 x 720 at 1 bit, 72 bytes a row, not owned):
// RowSink stores each row straight into the raster, and no pixel storage of
// the bitmap's own is made or cleared. RowSink finds this object through
// SinkContext.
class LoadTarget {
public:
    explicit LoadTarget(const std::string& path)
        : raster_(Raster::bilevelForOverwrite(path, MACPAINT_WIDTH, MACPAINT_HEIGHT, true))
    {
        BitmapDescriptor& bitmap = bitmap_.descriptor();
        bitmap.StructSize = sizeof(BitmapDescriptor);
        bitmap.Width = MACPAINT_WIDTH;
        bitmap.Height = MACPAINT_HEIGHT;
        bitmap.BitsPerPixel = 1;
        bitmap.BytesPerLine = static_cast<std::int32_t>(raster_.stride());
        bitmap.Pixels = raster_.row(0);
        bitmap.Flags = BITMAP_FLAG_SET_UP;
    }

    [[nodiscard]] LoadRequest request(const std::string& path) noexcept
    {
        LoadRequest request{};
        request.FileName = path.c_str();
        request.Bitmap = &bitmap_.descriptor();
        request.RowSink = storeRow;
        request.SinkContext = reinterpret_cast<FltHostValue>(this);
        return request;
    }

    // After the load, whatever its result: the palette is the host's now.
    void takePalette() noexcept { palette_.adopt(bitmap_.descriptor().Palette); }

    // The rows as a raster, after a load that reported success; or, to
    // salvage a load that failed after some rows, those rows and white.
    [[nodiscard]] Raster rows(const std::string& path, bool salvaged)
    {
        // The load stores the kernel's palette handle as it comes: a null one
        // is a palette the kernel had no memory to make.
        if (bitmap_.descriptor().Palette == nullptr) {
            throw Failure(path, describeResult(FLT_ERR_NO_MEMORY), FLT_ERR_NO_MEMORY);
        }
        const std::optional<bool> sense = oneBitsAreBlack(bitmap_.descriptor());
        if ((!salvaged && rowsStored_ != MACPAINT_HEIGHT) || !sense.has_value()) {
            throw Failure(path, "cannot decode: " + describeResult(HOST_ERR_PROTOCOL),
                          HOST_ERR_PROTOCOL);
        }
        raster_.setOneBitsAreBlack(*sense);
        for (std::int32_t y = rowsStored_; y < MACPAINT_HEIGHT; ++y) {
            std::memset(raster_.row(y), *sense ? 0x00 : 0xFF, MACPAINT_ROW_BYTES);
        }
        return std::move(raster_);
    }

    [[nodiscard]] std::int32_t rowsStored() const noexcept { return rowsStored_; }

private:
    // RowSink: one row of 72 bytes into the raster, top row first.
    static std::int32_t FLT_CALL storeRow(FltHostValue context, BitmapDescriptor* bitmap,
                                          const std::uint8_t* row, std::int32_t /*flags*/,
                                          std::int32_t index, std::int32_t count,
                                          FltHostValue /*userData*/) noexcept
    {
        auto* const target = reinterpret_cast<LoadTarget*>(context);
        return target->store(bitmap, row, index, count);
    }

    [[nodiscard]] std::int32_t store(const BitmapDescriptor* bitmap, const std::uint8_t* row,
                                     std::int32_t index, std::int32_t count) noexcept
    {
        if (bitmap != &bitmap_.descriptor() || bitmap->BitsPerPixel != 1 ||
            bitmap->Width != MACPAINT_WIDTH || bitmap->Height != MACPAINT_HEIGHT) {
            return HOST_ERR_BITMAP;
        }
        if (count != 1 || index != rowsStored_) {
            return HOST_ERR_PROTOCOL;
        }
        std::memcpy(raster_.row(index), row, MACPAINT_ROW_BYTES);
        ++rowsStored_;
        return FLT_SUCCESS;
    }

    Raster raster_;
    // Declared before the bitmap so that it outlives the bitmap that names it.
    KernelPalette palette_;
    KernelBitmap bitmap_;
    std::int32_t rowsStored_ = 0;
};

// Rows that run out (the load's -7 once the headers were read) or overrun
// (0) are what --salvage mends; the module refuses a file of fewer than 640
// bytes before any row.
[[nodiscard]] bool salvageable(std::int32_t result, const std::string& modulePath)
{
    constexpr std::uintmax_t HEADERS = 640;
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(modulePath, error);
    return (result == FLT_ERR_READ || result == FLT_FAILURE) && !error && size >= HEADERS;
}

// One load of `modulePath` (the file or its forced copy), reported as `path`.
[[nodiscard]] LoadedImage loadFrom(const FilterModule& module, const std::string& modulePath,
                                   const std::string& path, bool salvage)
{
    LoadTarget target(path);
    LoadRequest request = target.request(modulePath);
    errno = 0;
    const std::int32_t result = module.load(request);
    const int openError = errno;
    target.takePalette();
    if (result == FLT_ERR_OPEN) {
        throw Failure(path, openFailure(openError));
    }
    if (result == FLT_SUCCESS) {
        return {target.rows(path, false), std::nullopt, result};
    }
    if (salvage && salvageable(result, modulePath)) {
        return {target.rows(path, true), target.rowsStored(), result};
    }
    throw Failure(path, describeResult(result), result);
}

} // namespace

ProbeOutcome probeMacPaint(const FilterModule& module, const std::string& path,
                           Publisher& scratch, bool force)
{
    const std::optional<ForcedCopy> copy =
        force ? std::optional<ForcedCopy>(std::in_place, scratch, path) : std::nullopt;
    const std::string& modulePath = copy.has_value() ? copy->path() : path;
    // The host opens the file the probe examines, as the module's own load
    // would: binary, read only.
    host::KernelFile file;
    errno = 0;
    if (!file.open(modulePath.c_str(), KRN_OPEN_BINARY | KRN_OPEN_READ_ONLY, KRN_PERMIT_READ)) {
        throw Failure(path, openFailure(errno));
    }
    ProbeOutcome outcome{0, ImageFileInfo{}};
    ProbeRequest request{};
    request.File = file.handle();
    request.Info = &outcome.info;
    outcome.result = module.info(request);
    return outcome;
}

LoadedImage loadMacPaint(const FilterModule& module, const std::string& path, Publisher& scratch,
                         const ReadOptions& options)
{
    if (options.force) {
        const ForcedCopy copy(scratch, path);
        return loadFrom(module, copy.path(), path, options.salvage);
    }
    try {
        return loadFrom(module, path, path, options.salvage);
    } catch (const Failure& failure) {
        // Only a file the module refuses as not MacPaint may be one forced.
        if (failure.result() != FLT_ERR_FORMAT) {
            throw;
        }
        const std::string hint = forceHint(module, path, scratch);
        if (hint.empty()) {
            throw;
        }
        throw Failure(path, failure.what() + ("; " + hint), failure.result());
    }
}

bool loadsWhenForced(const FilterModule& module, const std::string& path, Publisher& scratch)
{
    try {
        const ForcedCopy copy(scratch, path);
        LoadTarget target(path);
        LoadRequest request = target.request(copy.path());
        const std::int32_t result = module.load(request);
        target.takePalette();
        return result == FLT_SUCCESS;
    } catch (const Failure&) {
        return false;
    }
}

std::string forceHint(const FilterModule& module, const std::string& path, Publisher& scratch)
{
    const std::optional<FileLayout> layout = examineLayout(path);
    if (!layout.has_value() || !loadsWhenForced(module, path, scratch)) {
        return "";
    }
    if (layout->fields.has_value()) {
        return "--force reads it as a MacBinary file of type '" +
               fourCharacterCode(layout->fields->type) + "'";
    }
    return layout->macBinary ? "--force reads it as a MacBinary file"
                             : "--force reads it as a MacPaint data fork";
}

} // namespace cli
