// The row decoder on any bytes, row after row from the start, as the load
// walks a file: each outcome, each row and each next position must be the
// reference's. Then the same walk over the bytes followed by 160 more (the
// bytes again, over and over), so that every row starts with more input
// than its codes can take, as the rows of a file do until near its end, and
// goes the decoder's way that checks the input's end once a row. Each input
// block and the row are heap blocks of their exact size, so a read or a
// store one byte past either is an AddressSanitizer report.
#include <algorithm>
#include <array>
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

// Walks the rows of input; stops at the first row that does not complete.
void walkRows(std::span<const std::uint8_t> input)
{
    const auto buffer =
        std::make_unique<std::array<std::uint8_t, MACPAINT_ROW_BYTES>>();
    std::size_t position = 0;
    for (;;) {
        const macpaint::DecodeResult got = macpaint::rleDecodeRow(input, position, *buffer);
        const reference::DecodedRow want = reference::decodeRow(input, position);
        require(same(got.outcome, want.outcome), "outcome");
        if (want.outcome != reference::Outcome::complete) {
            return;
        }
        require(got.next == want.next, "next position");
        require(std::equal(want.row.begin(), want.row.end(), buffer->begin()), "row bytes");
        fuzzing::consume(std::span<const std::uint8_t>(buffer->data(), MACPAINT_ROW_BYTES));
        position = got.next;
    }
}

// More input than one row's codes can take.
constexpr std::size_t MORE_BYTES = 160;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    walkRows(std::span<const std::uint8_t>(data, size));

    const std::size_t longer = size + MORE_BYTES;
    const auto extended = std::make_unique<std::uint8_t[]>(longer);
    for (std::size_t i = 0; i < longer; ++i) {
        extended[i] = size == 0 ? 0 : data[i % size];
    }
    walkRows(std::span<const std::uint8_t>(extended.get(), longer));
    return 0;
}
