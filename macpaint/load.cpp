// The load: read a MacPaint file whole, then hand its 720 rows to the host.
//
// The file is read with one read of at most 60,000 bytes and closed before
// the first row is decoded; every row is decoded straight from those bytes
// into the first 72 bytes of one row buffer that serves all rows. The host's descriptor is
// set up (size, orientation, colour order, two-colour palette) before
// anything is allocated, and stays set up on every later way out.
#include <array>
#include <cstdint>
#include <span>

#include "host/kernel.h"
#include "host/kernel_owners.h"
#include "macpaint/drivers.h"
#include "macpaint/layout.h"
#include "macpaint/rle.h"

namespace macpaint {
namespace {

using host::KernelBlock;
using host::KernelFile;

// The row buffer is larger than a row: the host may treat it as a row of
// its own bitmap, up to 576 pixels at 8 bits each. The load writes its first
// 72 bytes alone.
constexpr std::uint32_t LOAD_ROW_BUFFER_BYTES = 576;

[[nodiscard]] bool isLoadableDepth(std::int32_t bitsPerPixel) noexcept
{
    switch (bitsPerPixel) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
        return true;
    default:
        return false;
    }
}

// The host's colour order codes the load keeps; any other becomes 1.
[[nodiscard]] std::int32_t keptColorOrder(std::int32_t onEntry) noexcept
{
    return onEntry == 0 || onEntry == 1 ? onEntry : 1;
}

[[nodiscard]] std::int32_t rowFlags(std::int32_t index) noexcept
{
    std::int32_t flags = ROWFLAG_BASE;
    if (index == 0) {
        flags |= ROWFLAG_FIRST;
    }
    if (index == MACPAINT_HEIGHT - 1) {
        flags |= ROWFLAG_LAST;
    }
    return flags;
}

// Where the rows begin, by the layout rule; 0 when the file is not MacPaint.
[[nodiscard]] std::size_t imageDataOffset(std::span<const std::uint8_t> head) noexcept
{
    if (hasMacBinaryFileType(head)) {
        return WRAPPED_DATA_OFFSET;
    }
    if (hasVersionWord(head, VERSION_2) || hasVersionWord(head, VERSION_0)) {
        return PLAIN_DATA_OFFSET;
    }
    return 0;
}

// The load's two blocks. Members are destroyed in reverse order, so the
// input buffer goes back first and the row buffer second, as the host
// expects on every way out.
struct LoadBuffers {
    KernelBlock row;
    KernelBlock input;
};

} // namespace

std::int32_t load(const LoadRequest& request) noexcept
{
    BitmapDescriptor& bitmap = *request.Bitmap;
    const std::int32_t colorOrderOnEntry = bitmap.ColorOrder;

    if (!isLoadableDepth(bitmap.BitsPerPixel)) {
        return FLT_ERR_BITS_PER_PIXEL;
    }

    // Declared before the file so that the file is closed before either
    // buffer is freed.
    LoadBuffers buffers;
    KernelFile file;
    if (!file.open(request.FileName, KRN_OPEN_BINARY | KRN_OPEN_READ_ONLY, KRN_PERMIT_READ)) {
        return FLT_ERR_OPEN;
    }

    if ((bitmap.Flags & BITMAP_FLAG_SET_UP) == 0) {
        (void)krnBitmapInit(&bitmap, MACPAINT_WIDTH, MACPAINT_HEIGHT, 1);
    }
    bitmap.Orientation = ORIENTATION_TOP_DOWN;
    bitmap.ColorOrder = keptColorOrder(colorOrderOnEntry);

    // Index 0 white, index 1 black: a 1 bit is a black pixel.
    const std::array<std::uint8_t, 8> twoColours{0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00};
    bitmap.ColorCount = 2;
    bitmap.Palette = krnPaletteCreate(twoColours.data(), 2);

    if (!buffers.input.allocate(static_cast<std::uint32_t>(FILE_BUFFER_SIZE))) {
        return FLT_ERR_NO_MEMORY;
    }
    if (!buffers.row.allocate(LOAD_ROW_BUFFER_BYTES)) {
        return FLT_ERR_NO_MEMORY;
    }

    const std::int32_t bytesRead = krnFileRead(file.handle(), buffers.input.data(),
                                               static_cast<std::uint32_t>(FILE_BUFFER_SIZE));
    if (bytesRead < static_cast<std::int32_t>(WRAPPED_DATA_OFFSET) ||
        bytesRead > static_cast<std::int32_t>(FILE_BUFFER_SIZE)) {
        return FLT_ERR_READ;
    }
    file.close();

    const std::span<const std::uint8_t> bytes(buffers.input.data(),
                                              static_cast<std::size_t>(bytesRead));
    std::size_t position = imageDataOffset(bytes);
    if (position == 0) {
        return FLT_ERR_FORMAT;
    }

    std::uint8_t* const rowBytes = buffers.row.data();
    const std::span<std::uint8_t, MACPAINT_ROW_BYTES> row(rowBytes, MACPAINT_ROW_BYTES);
    for (std::int32_t index = 0; index < MACPAINT_HEIGHT; ++index) {
        const DecodeResult decoded = rleDecodeRow(bytes, position, row);
        if (decoded.outcome != DecodeOutcome::complete) {
            return decoded.outcome == DecodeOutcome::overrun ? FLT_FAILURE : FLT_ERR_READ;
        }
        position = decoded.next;

        const std::int32_t accepted = request.RowSink(request.SinkContext, request.Bitmap, rowBytes,
                                                      rowFlags(index), index, 1,
                                                      request.SinkUserData);
        if (accepted != 1) {
            return accepted;
        }
    }
    return FLT_SUCCESS;
}

} // namespace macpaint
