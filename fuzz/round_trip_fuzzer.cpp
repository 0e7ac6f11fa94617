// The row encoder on any row, on each path this processor runs: its codes
// must be the reference's byte for byte, and decoding them must give the row back (its complement with the
// invert flag) and take exactly the bytes written, alone as at the end of a
// file and followed by the next rows' codes as before it. Byte 0 of the input is
// the invert flag (bit 0); the bytes after it are the rows, 72 at a time, a
// short last piece repeated to fill its row.
#include <algorithm>
#include <array>
#include <memory>

#include "fuzz/fuzz_support.h"
#include "macpaint/rle.h"

namespace {

using fuzzing::require;
using macpaint::MAX_CODED_ROW_BYTES;

void roundTrip(const reference::Row& row, bool invert, macpaint::CodecPath path)
{
    const auto out = std::make_unique<std::array<std::uint8_t, MAX_CODED_ROW_BYTES>>();
    const std::size_t written = macpaint::rleEncodeRow(row, invert, *out, path);
    require(written >= 2 && written <= MAX_CODED_ROW_BYTES, "coded length");
    const reference::Bytes want = reference::encodeRow(row, invert);
    require(written == want.size() && std::equal(want.begin(), want.end(), out->begin()),
            "codes differ from the one form");

    // Alone, in a vector of their exact size; then followed by the codes of
    // white rows, more than a row's codes can take.
    const std::vector<std::uint8_t> alone(out->begin(), out->begin() + static_cast<std::ptrdiff_t>(written));
    const std::vector<std::uint8_t> followed = [&] {
        constexpr std::size_t whiteRows = 80;
        std::vector<std::uint8_t> codes;
        codes.reserve(written + 2 * whiteRows);
        codes.insert(codes.end(), alone.begin(), alone.end());
        for (std::size_t i = 0; i < whiteRows; ++i) {
            codes.insert(codes.end(), {0xB9, 0x00});
        }
        return codes;
    }();
    for (const std::vector<std::uint8_t>* codes : {&alone, &followed}) {
        const auto back =
            std::make_unique<std::array<std::uint8_t, MACPAINT_ROW_BYTES>>();
        const macpaint::DecodeResult decoded = macpaint::rleDecodeRow(*codes, 0, *back);
        require(decoded.outcome == macpaint::DecodeOutcome::complete, "decode of own codes");
        require(decoded.next == written, "bytes taken");
        for (std::size_t i = 0; i < row.size(); ++i) {
            require((*back)[i] == (invert ? static_cast<std::uint8_t>(~row[i]) : row[i]), "row back");
        }
        fuzzing::consume(std::span<const std::uint8_t>(back->data(), MACPAINT_ROW_BYTES));
    }
}

void roundTrip(const reference::Row& row, bool invert)
{
    roundTrip(row, invert, macpaint::CodecPath::portable);
    if (macpaint::fastestCodecPath() != macpaint::CodecPath::portable) {
        roundTrip(row, invert, macpaint::fastestCodecPath());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const bool invert = (data[0] & 1U) != 0;
    const std::span<const std::uint8_t> rows(data + 1, size - 1);
    if (rows.empty()) {
        roundTrip(reference::Row{}, invert);
        return 0;
    }
    for (std::size_t start = 0; start < rows.size(); start += MACPAINT_ROW_BYTES) {
        const std::span<const std::uint8_t> piece =
            rows.subspan(start, std::min<std::size_t>(MACPAINT_ROW_BYTES, rows.size() - start));
        reference::Row row;
        for (std::size_t i = 0; i < row.size(); ++i) {
            row[i] = piece[i % piece.size()];
        }
        roundTrip(row, invert);
    }
    return 0;
}
