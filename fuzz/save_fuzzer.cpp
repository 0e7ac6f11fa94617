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

#include "fuzz/fuzz_support.h"
#include "fuzz/memory_file.h"
#include "kernel/hostkrn.h"
#include "tests/support/driving_host.h"

namespace {

using fuzzing::require;

constexpr FltHostValue HOST_OPTIONS = 0x0F7;
constexpr std::int32_t IMAGE_HEIGHT = MACPAINT_HEIGHT;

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

// The rows of the save, in fetch order; it notes any fetch of a row out of
// the bitmap's row order or of a work bitmap of another height.
struct PixelRows {
    std::span<const std::uint8_t> pixels;
    bool bottomUp = false;
    std::vector<reference::Row> fetched;
    bool wrongOrder = false;

    std::int32_t fetch(const BitmapDescriptor& work, std::int32_t index, std::size_t n,
                       std::uint8_t* row) noexcept
    {
        const auto at = static_cast<std::int32_t>(n);
        wrongOrder = wrongOrder || work.Height != IMAGE_HEIGHT ||
                     index != (bottomUp ? IMAGE_HEIGHT - 1 - at : at);
        fetched.push_back(fetchedRow(pixels, n));
        std::copy(fetched.back().begin(), fetched.back().end(), row);
        return 1;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const bool invert = (data[0] & 1U) != 0;
    const bool bottomUp = (data[0] & 2U) != 0;
    const bool asIs = (data[0] & 4U) != 0;

    PixelRows rows;
    rows.pixels = std::span<const std::uint8_t>(data + 1, size - 1);
    rows.bottomUp = bottomUp;
    testsupport::SaveDriver<PixelRows> host(rows, !invert, testsupport::Checks::made, HOST_OPTIONS);

    BitmapDescriptor source{};
    require(krnBitmapInit(&source, MACPAINT_WIDTH, IMAGE_HEIGHT, 1) == KRN_OK,
            "source bitmap");
    source.Orientation = bottomUp ? ORIENTATION_BOTTOM_UP : ORIENTATION_TOP_DOWN;

    fuzzing::MemoryFile& file = fuzzing::scratchFile();
    file.assign({});
    SaveRequest request = host.request(file.path().c_str(), &source, asIs);
    const std::int32_t result = fltSave(&request);
    require(krnBitmapFree(&source) == KRN_OK, "free the source bitmap");
    require(host.begins() == 1 && host.ends() == 1, "SaveBegin and SaveEnd once each");
    require(!host.wrongCalls(), "the callbacks' order and arguments");
    require(!rows.wrongOrder, "row order");

    // The rows up to the first whose codes would take the headers and rows
    // past the 60,000 bytes the load reads.
    std::vector<reference::Row> expected;
    reference::Bytes codes;
    const auto fits = [&codes] {
        return reference::WRAPPED_DATA_OFFSET + codes.size() <= reference::FILE_BUFFER_SIZE;
    };
    while (expected.size() < reference::IMAGE_ROWS && fits()) {
        expected.push_back(fetchedRow(rows.pixels, expected.size()));
        const reference::Bytes coded = reference::encodeRow(expected.back(), invert);
        codes.insert(codes.end(), coded.begin(), coded.end());
    }
    require(rows.fetched == expected, "rows fetched");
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
