// The row decoder on any bytes, row after row from the start, as the load
// walks a file: each outcome, each row and each next position must be the
// reference's. The input block and the row are heap blocks of their exact
// size, so a read or a store one byte past either is an AddressSanitizer
// report.
#include <algorithm>
#include <memory>

#include "fuzz/fuzz_support.h"
#include "macpaint/rle.h"

namespace {

using fuzzing::require;

[[nodiscard]] bool same(macpaint::DecodeOutcome got, reference::Outcome want)
{
    switch (got) {
    case macpaint::DecodeOutcome::complete:
        return want == reference::Outcome::complete;
    case macpaint::DecodeOutcome::overrun:
        return want == reference::Outcome::overrun;
    case macpaint::DecodeOutcome::exhausted:
        return want == reference::Outcome::exhausted;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> input(data, size);
    const auto row = std::make_unique<reference::Row>();
    std::size_t position = 0;
    for (;;) {
        const macpaint::DecodeResult got = macpaint::rleDecodeRow(
            input, position, std::span<std::uint8_t, MACPAINT_ROW_BYTES>(*row));
        const reference::DecodedRow want = reference::decodeRow(input, position);
        require(same(got.outcome, want.outcome), "outcome");
        if (want.outcome != reference::Outcome::complete) {
            return 0;
        }
        require(got.next == want.next, "next position");
        require(*row == want.row, "row bytes");
        fuzzing::consume(*row);
        position = got.next;
    }
}
