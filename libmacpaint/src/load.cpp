// Probe and load: the host's side of fltInfo and fltLoad.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "filter/macpaint_layout.h"
#include "host/kernel_owners.h"
#include "libmacpaint/src/library.h"
#include "libmacpaint/src/memory_file.h"
#include "libmacpaint/src/rows.h"

namespace libmacpaint {
namespace {

using macpaint::FILE_BUFFER_SIZE;

// What the module takes for a MacPaint image: a MacBinary file with "PNTG"
// at bytes 65..68, anything else as a plain data fork with version word 2,
// the rest of its bytes unchanged. The file's own size tells whether its
// MacBinary forks lie within it.
void forceMacPaint(std::vector<std::uint8_t>& bytes, std::uint64_t fileSize)
{
    macpaint_file_info layout{};
    (void)examineBytes(bytes, fileSize, layout);
    if (layout.layout == MACPAINT_LAYOUT_MACBINARY) {
        std::copy(macpaint::MACPAINT_FILE_TYPE.begin(), macpaint::MACPAINT_FILE_TYPE.end(),
                  bytes.begin() + macpaint::MACBINARY_FILE_TYPE_OFFSET);
    } else if (bytes.size() >= macpaint::VERSION_2.size()) {
        std::copy(macpaint::VERSION_2.begin(), macpaint::VERSION_2.end(), bytes.begin());
    }
}

// The bytes the module reads of a source: its first FILE_BUFFER_SIZE, as
// --force hands them over.
[[nodiscard]] std::int32_t moduleBytes(const Source& source, bool force,
                                       std::vector<std::uint8_t>& bytes)
{
    std::uint64_t size = 0;
    if (source.path() != nullptr) {
        const std::int32_t read = readHead(source.path(), FILE_BUFFER_SIZE, bytes, size);
        if (read != MACPAINT_OK) {
            return read;
        }
    } else {
        const std::span<const std::uint8_t> all = source.bytes();
        size = all.size();
        bytes.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(
                                                    std::min(all.size(), FILE_BUFFER_SIZE)));
    }
    if (force) {
        forceMacPaint(bytes, size);
    }
    return MACPAINT_OK;
}

// The file the module is to read: the source's own, or its bytes (forced,
// or the caller's memory) in a memory file. size is the length of what the
// module reads.
class ModuleInput {
public:
    [[nodiscard]] std::int32_t prepare(const Source& source, std::uint32_t flags)
    {
        const bool force = (flags & MACPAINT_LOAD_FORCE) != 0;
        if (source.path() != nullptr && !force) {
            path_ = source.path();
            struct stat status {};
            size_ = ::stat(path_, &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
            return MACPAINT_OK;
        }
        std::vector<std::uint8_t> bytes;
        const std::int32_t read = moduleBytes(source, force, bytes);
        if (read != MACPAINT_OK) {
            return read;
        }
        if (!memory_.create(bytes)) {
            return MACPAINT_ERR_NO_MEMORY;
        }
        path_ = memory_.path().c_str();
        size_ = bytes.size();
        return MACPAINT_OK;
    }

    [[nodiscard]] const char* path() const noexcept { return path_; }
    [[nodiscard]] std::uint64_t size() const noexcept { return size_; }

private:
    MemoryFile memory_;
    const char* path_ = nullptr;
    std::uint64_t size_ = 0;
};

// One load into the image's rows. The bitmap handed to the module is
// already set up, a view of the image's own rows (576 x 720 at 1 bit, 72
// bytes a row, not owned): RowSink stores each row straight into them. It
// finds this object through SinkContext.
class LoadTarget {
public:
    explicit LoadTarget(macpaint_image& image) : image_(image)
    {
        BitmapDescriptor& bitmap = bitmap_.descriptor();
        bitmap.StructSize = sizeof(BitmapDescriptor);
        bitmap.Width = MACPAINT_WIDTH;
        bitmap.Height = MACPAINT_HEIGHT;
        bitmap.BitsPerPixel = 1;
        bitmap.BytesPerLine = MACPAINT_STRIDE;
        bitmap.Pixels = image.rows.get();
        bitmap.Flags = BITMAP_FLAG_SET_UP;
    }

    [[nodiscard]] LoadRequest request(const char* path) noexcept
    {
        LoadRequest request{};
        request.FileName = path;
        request.Bitmap = &bitmap_.descriptor();
        request.RowSink = storeRow;
        request.SinkContext = reinterpret_cast<FltHostValue>(this);
        return request;
    }

    // After the load, whatever its result: the palette is the host's now.
    void takePalette() noexcept { palette_.adopt(bitmap_.descriptor().Palette); }

    // The rows in MacPaint's sense, 1 bits black; those the load did not
    // reach white. The module's result when the rows cannot be used.
    [[nodiscard]] std::int32_t finish(bool complete) noexcept
    {
        // The load stores the kernel's palette handle as it comes: a null
        // one is a palette the kernel had no memory to make.
        if (bitmap_.descriptor().Palette == nullptr) {
            return MACPAINT_ERR_NO_MEMORY;
        }
        const std::optional<bool> sense = host::oneBitsAreBlack(bitmap_.descriptor());
        if ((complete && rowsStored_ != MACPAINT_HEIGHT) || !sense.has_value()) {
            return MACPAINT_ERR_HOST_PROTOCOL;
        }
        const std::size_t stored = static_cast<std::size_t>(rowsStored_) * MACPAINT_STRIDE;
        if (!*sense) {
            for (std::size_t i = 0; i < stored; ++i) {
                image_.rows[i] = static_cast<std::uint8_t>(~image_.rows[i]);
            }
        }
        std::fill(image_.rows.get() + stored, image_.rows.get() + macpaint_image::ROWS_SIZE,
                  std::uint8_t{0});
        return MACPAINT_OK;
    }

    [[nodiscard]] std::int32_t rowsStored() const noexcept { return rowsStored_; }

private:
    // RowSink: one row of 72 bytes into the image, top row first.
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
            return MACPAINT_ERR_HOST_BITMAP;
        }
        if (count != 1 || index != rowsStored_) {
            return MACPAINT_ERR_HOST_PROTOCOL;
        }
        std::memcpy(image_.rows.get() + static_cast<std::size_t>(index) * MACPAINT_STRIDE, row,
                    MACPAINT_STRIDE);
        ++rowsStored_;
        return FLT_SUCCESS;
    }

    macpaint_image& image_;
    // Declared before the bitmap so that it outlives the bitmap that names it.
    host::KernelPalette palette_;
    host::KernelBitmap bitmap_;
    std::int32_t rowsStored_ = 0;
};

// Rows that run out (the load's -7 once the headers were read) or overrun
// (0) are what salvaging mends; the module refuses a file of fewer than 640
// bytes before any row.
[[nodiscard]] bool salvageable(std::int32_t result, std::uint64_t size) noexcept
{
    return (result == FLT_ERR_READ || result == FLT_FAILURE) &&
           size >= macpaint::WRAPPED_DATA_OFFSET;
}

// The rows from the first the module did not give on, decoded by the host
// from the bytes the module read (rows.h).
[[nodiscard]] std::int32_t mendImage(const Source& source, bool force, macpaint_image& image)
{
    std::vector<std::uint8_t> bytes;
    const std::int32_t read = moduleBytes(source, force, bytes);
    if (read != MACPAINT_OK) {
        return read;
    }
    // The layout rule the module's load follows: it got past it.
    const std::size_t offset = macpaint::hasMacBinaryFileType(bytes)
                                   ? macpaint::WRAPPED_DATA_OFFSET
                                   : macpaint::PLAIN_DATA_OFFSET;
    const CleanRows clean = countCleanRows(bytes, offset);
    if (clean.rows != image.badRow) {
        return MACPAINT_ERR_READ;  // the file changed since the module read it
    }
    image.salvagedRows = mendRows(bytes, offset, clean.end, image.badRow, image.rowBytes());
    return MACPAINT_OK;
}

} // namespace

std::int32_t probe(const macpaint_module& module, const Source& source, std::uint32_t flags,
                   ImageFileInfo& report)
{
    ModuleInput input;
    const std::int32_t prepared = input.prepare(source, flags);
    if (prepared != MACPAINT_OK) {
        return prepared;
    }
    // The host opens the file the probe examines, as the module's own load
    // would: binary, read only.
    host::KernelFile file;
    if (!file.open(input.path(), KRN_OPEN_BINARY | KRN_OPEN_READ_ONLY, KRN_PERMIT_READ)) {
        return MACPAINT_ERR_OPEN;
    }
    ProbeRequest request{};
    request.File = file.handle();
    request.Info = &report;
    return module.info(&request);
}

std::int32_t load(const macpaint_module& module, const Source& source, std::uint32_t flags,
                  macpaint_image& image)
{
    ModuleInput input;
    const std::int32_t prepared = input.prepare(source, flags);
    if (prepared != MACPAINT_OK) {
        return prepared;
    }
    LoadTarget target(image);
    LoadRequest request = target.request(input.path());
    errno = 0;
    const std::int32_t result = module.load(&request);
    const int openError = errno;
    target.takePalette();
    if (result == FLT_SUCCESS) {
        return target.finish(true);
    }
    if ((flags & MACPAINT_LOAD_SALVAGE) != 0 && salvageable(result, input.size())) {
        const std::int32_t kept = target.finish(false);
        if (kept != MACPAINT_OK) {
            return kept;
        }
        image.badRow = target.rowsStored();
        image.loadResult = result;
        return mendImage(source, (flags & MACPAINT_LOAD_FORCE) != 0, image);
    }
    errno = openError;
    return result;
}

} // namespace libmacpaint
