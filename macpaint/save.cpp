// The save: code the host's bitmap into one buffer, then write it at once.
//
// The file is always the wrapped layout: a MacBinary II header (the name,
// "PNTG", "MPNT", the data fork's length, the version marks and the header's
// CRC), an all-zero MacPaint header, then the 720 coded rows, and zeros that
// pad the data fork to a whole 128-byte block, as MacBinary readers expect.
// The headers and rows stay within 60,000 bytes, so the load's one read
// holds every row; the padding takes the buffer to at most 60,032 bytes.
// The whole file is written with one write, so a save that fails after the
// file was created leaves it empty rather than half written. A bitmap whose
// rows code longer than the limit is refused the same way: every file the
// save writes is one the load reads back whole.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

#include "host/kernel.h"
#include "host/kernel_owners.h"
#include "host/system_strings.h"
#include "macpaint/drivers.h"
#include "macpaint/layout.h"
#include "macpaint/rle.h"

namespace macpaint {
namespace {

using host::KernelBlock;
using host::KernelFile;
using host::OwnedPixels;
using host::PixelAccess;

// Byte 10 of the host's colour record: zero means the host's bits read the
// other way round, and every data byte is complemented as it is coded.
constexpr std::size_t COLOR_RECORD_SENSE_BYTE = 10;

constexpr std::uint32_t SAVE_OPEN_FLAGS =
    KRN_OPEN_BINARY | KRN_OPEN_TRUNCATE | KRN_OPEN_CREATE | KRN_OPEN_READ_WRITE;

// The MacBinary name is what follows the path's last ':' or '\' (the
// separators of the systems MacPaint files travel between); '/' is an
// ordinary byte. Names longer than the field are cut to fit it.
[[nodiscard]] std::span<const std::uint8_t> macBinaryName(const char* path) noexcept
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(path);
    const auto length = static_cast<std::size_t>(lstrlenA(path));
    std::size_t start = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (bytes[i] == ':' || bytes[i] == '\\') {
            start = i + 1;
        }
    }
    return {bytes + start, std::min(length - start, MACBINARY_NAME_CAPACITY)};
}

void writeHeaders(std::span<std::uint8_t> file, const char* path) noexcept
{
    std::fill_n(file.begin(), WRAPPED_DATA_OFFSET, std::uint8_t{0});
    const std::span<const std::uint8_t> name = macBinaryName(path);
    file[MACBINARY_NAME_LENGTH_OFFSET] = static_cast<std::uint8_t>(name.size());
    std::copy(name.begin(), name.end(), file.begin() + MACBINARY_NAME_OFFSET);
    std::copy(MACPAINT_FILE_TYPE.begin(), MACPAINT_FILE_TYPE.end(),
              file.begin() + MACBINARY_FILE_TYPE_OFFSET);
    std::copy(MACPAINT_CREATOR.begin(), MACPAINT_CREATOR.end(),
              file.begin() + MACBINARY_CREATOR_OFFSET);
}

// Once the rows are coded up to end: the data fork (everything after the
// MacBinary header) is padded to a whole block and its length, the version
// marks and the CRC complete the header. Returns the file's length.
[[nodiscard]] std::size_t finishMacBinary(std::span<std::uint8_t> file, std::size_t end) noexcept
{
    const std::size_t forkLength = end - MACBINARY_HEADER_SIZE;
    const std::size_t padded =
        MACBINARY_HEADER_SIZE +
        (forkLength + MACBINARY_BLOCK - 1) / MACBINARY_BLOCK * MACBINARY_BLOCK;
    std::fill(file.begin() + static_cast<std::ptrdiff_t>(end),
              file.begin() + static_cast<std::ptrdiff_t>(padded), std::uint8_t{0});
    storeBigEndian(file.subspan(MACBINARY_DATA_LENGTH_OFFSET, 4),
                   static_cast<std::uint32_t>(forkLength));
    file[MACBINARY_WRITER_VERSION_OFFSET] = MACBINARY_II;
    file[MACBINARY_READER_VERSION_OFFSET] = MACBINARY_II;
    storeBigEndian(file.subspan(MACBINARY_CRC_OFFSET, 2),
                   macBinaryCrc(file.first(MACBINARY_CRC_COVERS)));
    return padded;
}

// Row order: a bitmap stored bottom row first is walked from its end, so
// that the file always receives the image's top row first.
struct RowCursor {
    std::int32_t first;
    std::int32_t end;
    std::int32_t step;
};

[[nodiscard]] RowCursor rowCursor(const BitmapDescriptor& work) noexcept
{
    if (work.Orientation == ORIENTATION_BOTTOM_UP) {
        return {work.Height - 1, -1, -1};
    }
    return {0, work.Height, 1};
}

// Appends one coded row at position; false, with nothing stored, when its
// codes would pass the end of the buffer.
[[nodiscard]] bool appendRow(std::span<std::uint8_t> file, std::size_t& position,
                             std::span<const std::uint8_t, MACPAINT_ROW_BYTES> row,
                             bool invert, CodecPath path) noexcept
{
    if (file.size() >= MAX_CODED_ROW_BYTES && position <= file.size() - MAX_CODED_ROW_BYTES)
        [[likely]] {
        position += rleEncodeRow(row, invert,
                                 file.subspan(position).first<MAX_CODED_ROW_BYTES>(), path);
        return true;
    }
    // Near the end the row is coded aside first, to see whether it fits.
    const std::size_t room = file.size() - position;
    std::array<std::uint8_t, MAX_CODED_ROW_BYTES> aside{};
    const std::size_t length = rleEncodeRow(row, invert, aside, path);
    if (length > room) {
        return false;
    }
    std::memcpy(file.data() + position, aside.data(), length);
    position += length;
    return true;
}

// The host's save session: SaveEnd is owed once SaveBegin has been called,
// whatever it answered.
class SaveSession {
public:
    SaveSession(SaveRequest& request, BitmapDescriptor* work, void** saveState,
                std::uint8_t** rowBuffer, std::uint8_t** colorRecord) noexcept
        : request_(request), work_(work), saveState_(saveState), rowBuffer_(rowBuffer),
          colorRecord_(colorRecord)
    {
    }
    SaveSession(const SaveSession&) = delete;
    SaveSession& operator=(const SaveSession&) = delete;
    ~SaveSession()
    {
        if (begun_) {
            (void)request_.SaveEnd(work_, saveState_, &request_.HostSaveData, rowBuffer_,
                                   colorRecord_);
        }
    }

    [[nodiscard]] std::int32_t begin() noexcept
    {
        begun_ = true;
        return request_.SaveBegin(work_, saveState_, request_.BitsPerPixel,
                                  &request_.HostSaveData, rowBuffer_, 1, request_.UseAsIs,
                                  request_.HostOptions, colorRecord_);
    }

private:
    SaveRequest& request_;
    BitmapDescriptor* work_;
    void** saveState_;
    std::uint8_t** rowBuffer_;
    std::uint8_t** colorRecord_;
    bool begun_ = false;
};

} // namespace

std::int32_t save(SaveRequest& request) noexcept
{
    if (request.BitsPerPixel != 1) {
        return FLT_ERR_BITS_PER_PIXEL;
    }

    // Set by SaveBegin; null until then.
    void* saveState = nullptr;
    std::uint8_t* rowBuffer = nullptr;
    std::uint8_t* colorRecord = nullptr;

    // What the save takes, declared so that it is given back in reverse:
    // output buffer, file, SaveEnd, pixel access, owned pixels, descriptor.
    KernelBlock descriptor;
    if (!descriptor.allocate(sizeof(BitmapDescriptor))) {
        return FLT_ERR_NO_MEMORY;
    }
    auto* const work = reinterpret_cast<BitmapDescriptor*>(descriptor.data());
    OwnedPixels ownedPixels;
    PixelAccess access;
    SaveSession session(request, work, &saveState, &rowBuffer, &colorRecord);
    KernelFile file;
    KernelBlock output;

    const bool asIs = request.UseAsIs != 0;
    if (asIs) {
        (void)krnBitmapCopyDescriptor(work, request.Bitmap);
        if (request.Bitmap->Width != MACPAINT_WIDTH || request.Bitmap->Height != MACPAINT_HEIGHT) {
            return FLT_ERR_IMAGE_SIZE;
        }
    } else {
        (void)krnBitmapCopy(work, request.Bitmap);
        ownedPixels.own(work);
    }

    const std::int32_t begun = session.begin();
    if (begun < 1) {
        return begun;
    }
    if (!asIs) {
        // After SaveBegin, which sees the copy at the source's size.
        const std::int32_t resized = krnBitmapResize(work, MACPAINT_WIDTH, MACPAINT_HEIGHT, 0);
        if (resized < 1) {
            return resized;
        }
    }

    // The rows coded are the work bitmap's. Should it not have come out at
    // 576 x 720 (a kernel copy that failed, a host that changed it in
    // SaveBegin), the file would not be a MacPaint image: refuse it before
    // one is created, rather than write it and report success.
    if (work->Width != MACPAINT_WIDTH || work->Height != MACPAINT_HEIGHT) {
        return FLT_ERR_IMAGE_SIZE;
    }

    const bool invert = colorRecord[COLOR_RECORD_SENSE_BYTE] == 0;

    if (!file.open(request.FileName, SAVE_OPEN_FLAGS, KRN_PERMIT_WRITE)) {
        return FLT_ERR_CREATE;
    }
    if (!output.allocate(static_cast<std::uint32_t>(SAVE_BUFFER_SIZE))) {
        return FLT_ERR_NO_MEMORY;
    }

    const std::span<std::uint8_t> buffer(output.data(), SAVE_BUFFER_SIZE);
    const std::span<std::uint8_t> image = buffer.first(FILE_BUFFER_SIZE);
    writeHeaders(image, request.FileName);
    std::size_t position = WRAPPED_DATA_OFFSET;

    const RowCursor cursor = rowCursor(*work);
    if (!asIs) {
        access.begin(work);
    }
    // Every row through one encoder path, a constant of each copy of the loop.
    const auto codeRows = [&](auto path) noexcept -> std::int32_t {
        for (std::int32_t index = cursor.first; index != cursor.end; index += cursor.step) {
            const std::int32_t fetched =
                request.SaveFetchRow(work, saveState, rowBuffer, index, 1, request.HostSaveData,
                                     request.UseAsIs, request.HostOptions, colorRecord);
            if (fetched != 1) {
                return fetched;
            }
            const std::span<const std::uint8_t, MACPAINT_ROW_BYTES> row(rowBuffer,
                                                                        MACPAINT_ROW_BYTES);
            if (!appendRow(image, position, row, invert, path)) {
                return FLT_ERR_WRITE;
            }
        }
        return FLT_SUCCESS;
    };
    const std::int32_t coded =
        fastestCodecPath() == CodecPath::sse2
            ? codeRows(std::integral_constant<CodecPath, CodecPath::sse2>{})
            : codeRows(std::integral_constant<CodecPath, CodecPath::portable>{});
    if (coded != FLT_SUCCESS) {
        return coded;
    }

    const auto length = static_cast<std::uint32_t>(finishMacBinary(buffer, position));
    const std::int32_t written = krnFileWrite(file.handle(), output.data(), length);
    return written == static_cast<std::int32_t>(length) ? FLT_SUCCESS : FLT_ERR_WRITE;
}

} // namespace macpaint
