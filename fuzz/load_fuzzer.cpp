// fltLoad on any file: the result and every row handed to the host must be
// those of the reference load, with the row flags, indexes and the host's own
// values in their places, and the descriptor set up for a two-colour image.
#include <algorithm>

#include "fuzz/fuzz_support.h"
#include "fuzz/memory_file.h"
#include "kernel/hostkrn.h"

namespace {

using fuzzing::require;

constexpr FltHostValue USER_DATA = 0x5EED;
constexpr std::int32_t UNKNOWN_COLOR_ORDER = 7;

struct Host {
    const reference::LoadOutcome* expected;
    BitmapDescriptor* bitmap;
    std::size_t rows = 0;
};

[[nodiscard]] std::int32_t expectedFlags(std::int32_t index)
{
    return ROWFLAG_BASE | (index == 0 ? ROWFLAG_FIRST : 0) |
           (index == MACPAINT_HEIGHT - 1 ? ROWFLAG_LAST : 0);
}

std::int32_t FLT_CALL takeRow(FltHostValue context, BitmapDescriptor* bitmap,
                              const std::uint8_t* row, std::int32_t flags, std::int32_t index,
                              std::int32_t count, FltHostValue userData) noexcept
{
    Host& host = *reinterpret_cast<Host*>(context);
    require(bitmap == host.bitmap && userData == USER_DATA && count == 1, "RowSink arguments");
    require(index == static_cast<std::int32_t>(host.rows), "row index");
    require(flags == expectedFlags(index), "row flags");
    const std::span<const std::uint8_t> bytes(row, MACPAINT_ROW_BYTES);
    fuzzing::consume(bytes);
    require(host.rows < host.expected->rows.size(), "a row the reference does not deliver");
    const reference::Row& want = host.expected->rows[host.rows];
    require(std::equal(bytes.begin(), bytes.end(), want.begin()), "row bytes");
    ++host.rows;
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    fuzzing::MemoryFile& file = fuzzing::scratchFile();
    file.assign(bytes);
    const reference::LoadOutcome expected = reference::load(bytes);

    BitmapDescriptor bitmap{};
    bitmap.BitsPerPixel = 1;
    bitmap.ColorOrder = UNKNOWN_COLOR_ORDER;
    Host host{&expected, &bitmap};
    LoadRequest request{};
    request.FileName = file.path().c_str();
    request.Bitmap = &bitmap;
    request.RowSink = takeRow;
    request.SinkUserData = USER_DATA;
    request.SinkContext = reinterpret_cast<FltHostValue>(&host);
    const std::int32_t result = fltLoad(&request);

    require(result == expected.result, "load result");
    require(host.rows == expected.rows.size(), "rows delivered");
    require(bitmap.Width == MACPAINT_WIDTH &&
                bitmap.Height == MACPAINT_HEIGHT && bitmap.BitsPerPixel == 1,
            "set up");
    require(bitmap.Orientation == ORIENTATION_TOP_DOWN && bitmap.ColorOrder == 1 &&
                bitmap.ColorCount == 2 && bitmap.Palette != nullptr,
            "descriptor");
    // The set-up bitmap and its palette are the host's to give back.
    require(krnBitmapFree(&bitmap) == KRN_OK, "free the host's bitmap");
    require(krnPaletteFree(bitmap.Palette) == KRN_OK, "free the host's palette");
    return 0;
}
