// fltSave of any image: the file written must be the reference's byte for
// byte (MacBinary II header, then the rows in fetch order, coded in the one
// form, then the data fork's padding), the callbacks must come in their
// order with SaveEnd exactly once, and rows must be asked for in the
// bitmap's row order. An image whose headers and codes do not fit in 60,000
// bytes is refused with FLT_ERR_WRITE and nothing written, the module's own
// choice.
//
// Byte 0 of the input: bit 0 inverts (colour record byte 10 zero), bit 1
// stores the bitmap bottom row first, bit 2 saves it as it is rather than a
// copy. The bytes after it, repeated, are the image's pixels in the order
// the rows are fetched. The row buffer and the colour record are heap blocks
// of their exact size, so a read past either is an AddressSanitizer report.
#include <algorithm>
#include <memory>

#include "fuzz/fuzz_support.h"
#include "fuzz/memory_file.h"
#include "kernel/hostkrn.h"

namespace {

using fuzzing::require;

constexpr std::size_t COLOR_RECORD_BYTES = 11;
constexpr std::size_t SENSE_BYTE = 10;
constexpr FltHostValue HOST_OPTIONS = 0x0F7;
constexpr std::int32_t IMAGE_HEIGHT = MACPAINT_HEIGHT;

// The host's side of one save. Its address is the request's HostSaveData,
// which is how SaveBegin finds it; SaveBegin then hands it back as the save
// state.
struct Host {
    std::span<const std::uint8_t> pixels;
    bool bottomUp = false;
    std::unique_ptr<std::uint8_t[]> rowBuffer =
        std::make_unique<std::uint8_t[]>(MACPAINT_ROW_BYTES);
    std::unique_ptr<std::uint8_t[]> colorRecord =
        std::make_unique<std::uint8_t[]>(COLOR_RECORD_BYTES);
    std::vector<reference::Row> fetched;
    int begins = 0;
    int ends = 0;

    [[nodiscard]] FltHostValue value() noexcept { return reinterpret_cast<FltHostValue>(this); }
};

[[nodiscard]] Host& hostOf(FltHostValue value)
{
    return *reinterpret_cast<Host*>(value);
}

// Row n of the fetch order, from the pixels repeated.
[[nodiscard]] reference::Row fetchedRow(std::span<const std::uint8_t> pixels, std::size_t n)
{
    reference::Row row{};
    if (!pixels.empty()) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            row[i] = pixels[(n * row.size() + i) % pixels.size()];
        }
    }
    return row;
}

std::int32_t FLT_CALL begin(BitmapDescriptor* /*work*/, void** saveState, std::int32_t bitsPerPixel,
                            FltHostValue* hostSaveData, std::uint8_t** rowBuffer,
                            std::int32_t rowCount, std::int32_t /*useAsIs*/,
                            FltHostValue hostOptions, std::uint8_t** colorRecord) noexcept
{
    Host& host = hostOf(*hostSaveData);
    require(host.begins == 0 && host.ends == 0, "SaveBegin once, first");
    ++host.begins;
    require(bitsPerPixel == 1 && rowCount == 1 && hostOptions == HOST_OPTIONS,
            "SaveBegin arguments");
    *saveState = &host;
    *rowBuffer = host.rowBuffer.get();
    *colorRecord = host.colorRecord.get();
    return 1;
}

std::int32_t FLT_CALL fetch(BitmapDescriptor* work, void* saveState, std::uint8_t* rowBuffer,
                            std::int32_t index, std::int32_t rowCount, FltHostValue hostSaveData,
                            std::int32_t /*useAsIs*/, FltHostValue hostOptions,
                            std::uint8_t* colorRecord) noexcept
{
    Host& host = hostOf(hostSaveData);
    require(host.begins == 1 && host.ends == 0, "SaveFetchRow between SaveBegin and SaveEnd");
    require(saveState == &host && rowBuffer == host.rowBuffer.get() &&
                colorRecord == host.colorRecord.get() && rowCount == 1 &&
                hostOptions == HOST_OPTIONS,
            "SaveFetchRow arguments");
    require(work->Height == IMAGE_HEIGHT, "work bitmap height");
    const auto n = static_cast<std::int32_t>(host.fetched.size());
    require(index == (host.bottomUp ? IMAGE_HEIGHT - 1 - n : n), "row order");
    const reference::Row row = fetchedRow(host.pixels, host.fetched.size());
    std::copy(row.begin(), row.end(), rowBuffer);
    host.fetched.push_back(row);
    return 1;
}

std::int32_t FLT_CALL end(BitmapDescriptor* /*work*/, void** saveState, FltHostValue* hostSaveData,
                          std::uint8_t** rowBuffer, std::uint8_t** colorRecord) noexcept
{
    Host& host = hostOf(*hostSaveData);
    require(host.begins == 1 && host.ends == 0, "SaveEnd once, after SaveBegin");
    require(*saveState == &host && *rowBuffer == host.rowBuffer.get() &&
                *colorRecord == host.colorRecord.get(),
            "SaveEnd arguments");
    ++host.ends;
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const bool invert = (data[0] & 1U) != 0;
    const bool bottomUp = (data[0] & 2U) != 0;
    const bool asIs = (data[0] & 4U) != 0;

    Host host;
    host.pixels = std::span<const std::uint8_t>(data + 1, size - 1);
    host.bottomUp = bottomUp;
    std::fill_n(host.colorRecord.get(), COLOR_RECORD_BYTES, std::uint8_t{1});
    host.colorRecord[SENSE_BYTE] = invert ? 0 : 1;

    BitmapDescriptor source{};
    require(krnBitmapInit(&source, MACPAINT_WIDTH, IMAGE_HEIGHT, 1) == KRN_OK,
            "source bitmap");
    source.Orientation = bottomUp ? ORIENTATION_BOTTOM_UP : ORIENTATION_TOP_DOWN;

    fuzzing::MemoryFile& file = fuzzing::scratchFile();
    file.assign({});
    SaveRequest request{};
    request.FileName = file.path().c_str();
    request.Bitmap = &source;
    request.BitsPerPixel = 1;
    request.HostSaveData = host.value();
    request.UseAsIs = asIs ? 1 : 0;
    request.HostOptions = HOST_OPTIONS;
    request.SaveBegin = begin;
    request.SaveEnd = end;
    request.SaveFetchRow = fetch;
    const std::int32_t result = fltSave(&request);
    require(krnBitmapFree(&source) == KRN_OK, "free the source bitmap");
    require(host.begins == 1 && host.ends == 1, "SaveBegin and SaveEnd once each");

    // The rows up to the first whose codes would take the headers and rows
    // past the 60,000 bytes the load reads.
    std::vector<reference::Row> rows;
    reference::Bytes codes;
    const auto fits = [&codes] {
        return reference::WRAPPED_DATA_OFFSET + codes.size() <= reference::FILE_BUFFER_SIZE;
    };
    while (rows.size() < reference::IMAGE_ROWS && fits()) {
        rows.push_back(fetchedRow(host.pixels, rows.size()));
        const reference::Bytes coded = reference::encodeRow(rows.back(), invert);
        codes.insert(codes.end(), coded.begin(), coded.end());
    }
    require(host.fetched == rows, "rows fetched");
    const reference::Bytes written = file.contents();
    fuzzing::consume(written);
    if (fits()) {
        require(result == FLT_SUCCESS, "save result");
        require(written == reference::savedFileOfCodes(file.path(), codes), "file bytes");
    } else {
        require(result == FLT_ERR_WRITE, "an image too large for the buffer");
        require(written.empty(), "a refused image leaves the file empty");
    }
    return 0;
}
