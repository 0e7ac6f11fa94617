// fltLoad on any file: the result and every row handed to the host must be
// those of the reference load, with the row flags, indexes and the host's own
// values in their places, and the descriptor set up for a two-colour image.
#include "fuzz/fuzz_support.h"
#include "fuzz/memory_file.h"
#include "kernel/hostkrn.h"
#include "tests/support/driving_host.h"

namespace {

using fuzzing::require;

constexpr FltHostValue USER_DATA = 0x5EED;
constexpr std::int32_t UNKNOWN_COLOR_ORDER = 7;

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
    testsupport::LoadDriver host(testsupport::RowUse::keep, testsupport::Checks::made, USER_DATA);
    LoadRequest request = host.request(file.path().c_str(), &bitmap);
    const std::int32_t result = fltLoad(&request);

    require(!host.wrongArguments(), "RowSink arguments, row index and row flags");
    require(result == expected.result, "load result");
    require(host.rows() == expected.rows, "rows delivered");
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
