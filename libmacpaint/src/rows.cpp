// Rows decoded by the host: salvage and identification.
//
// A file's rows are each coded by themselves, so a damaged code shows at the
// row it breaks: that row overruns or ends the input. Two readings of what
// follows are tried. A file whose writer let codes run across rows reads as
// one stream of exactly 720 rows that ends where its bytes do, and is taken
// so. Otherwise the row is left white and each place in the next bytes is
// tried as the start of a row, the one from which most rows decode by
// themselves winning; its rows go where the file's end puts them (the row
// that ends at the last bytes that are not padding is row 719) when that is
// past the broken row, or else straight after it.
#include "libmacpaint/src/rows.h"

#include <algorithm>
#include <array>
#include <vector>

#include "filter/macpaint_layout.h"
#include "macpaint/rle.h"

namespace libmacpaint {
namespace {

using macpaint::DecodeOutcome;
using macpaint::rleDecodeRow;

constexpr std::size_t ROW = MACPAINT_ROW_BYTES;
constexpr std::int32_t HEIGHT = MACPAINT_HEIGHT;
// How far past a broken row's start a resumption is looked for: two rows of
// the longest codes and a header flipped to a literal of 128 bytes.
constexpr std::size_t RESUME_WINDOW = 2 * macpaint::MAX_CODED_ROW_BYTES + 128;

// Just past the last byte that is not zero: the end of the coded rows, what
// follows being padding.
[[nodiscard]] std::size_t codedEnd(std::span<const std::uint8_t> bytes, std::size_t offset) noexcept
{
    std::size_t end = bytes.size();
    while (end > offset && bytes[end - 1] == 0) {
        --end;
    }
    return end;
}

// A run of rows that decode by themselves from a place, counted up to the
// first row boundary at or past the coded end, which it then reaches.
struct Run {
    std::int32_t rows = 0;
    bool reachesEnd = false;
};

[[nodiscard]] Run runFrom(std::span<const std::uint8_t> bytes, std::size_t position,
                          std::size_t end) noexcept
{
    std::array<std::uint8_t, ROW> row{};
    Run run;
    while (run.rows < HEIGHT) {
        const macpaint::DecodeResult decoded = rleDecodeRow(bytes, position, row);
        if (decoded.outcome != DecodeOutcome::complete) {
            break;
        }
        position = decoded.next;
        ++run.rows;
        if (position >= end) {
            run.reachesEnd = true;
            break;
        }
    }
    return run;
}

[[nodiscard]] std::span<std::uint8_t, ROW> rowAt(std::span<std::uint8_t> rows, std::int32_t y) noexcept
{
    return std::span<std::uint8_t, ROW>(rows.data() + static_cast<std::size_t>(y) * ROW, ROW);
}

} // namespace

CleanRows countCleanRows(std::span<const std::uint8_t> bytes, std::size_t offset) noexcept
{
    std::array<std::uint8_t, ROW> row{};
    CleanRows clean{0, offset};
    while (clean.rows < HEIGHT && offset <= bytes.size()) {
        const macpaint::DecodeResult decoded = rleDecodeRow(bytes, clean.end, row);
        if (decoded.outcome != DecodeOutcome::complete) {
            break;
        }
        clean.end = decoded.next;
        ++clean.rows;
    }
    return clean;
}

StreamReading readAsStream(std::span<const std::uint8_t> bytes, std::size_t offset) noexcept
{
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(HEIGHT) * ROW);
    if (offset > bytes.size()) {
        return {false, 0, 0};
    }
    const macpaint::StreamResult stream = macpaint::rleDecodeStream(bytes, offset, rows);
    const bool whole = stream.produced == rows.size();
    const std::size_t end = codedEnd(bytes, offset);
    return {whole, stream.crossed, whole && end > stream.next ? end - stream.next : 0};
}

std::int32_t mendRows(std::span<const std::uint8_t> bytes, std::size_t position,
                      std::int32_t first, std::span<std::uint8_t> rows)
{
    const std::size_t end = codedEnd(bytes, position);
    const auto whiten = [&rows](std::int32_t from) {
        std::fill(rows.begin() + static_cast<std::ptrdiff_t>(from) * static_cast<std::ptrdiff_t>(ROW),
                  rows.end(), std::uint8_t{0});
    };
    std::int32_t affected = 0;
    std::int32_t y = first;
    while (y < HEIGHT) {
        const macpaint::DecodeResult decoded = rleDecodeRow(bytes, position, rowAt(rows, y));
        if (decoded.outcome == DecodeOutcome::complete) {
            position = decoded.next;
            ++y;
            continue;
        }
        if (decoded.outcome == DecodeOutcome::exhausted) {
            // The file ends within this row: it and the rest are white.
            whiten(y);
            return affected + HEIGHT - y;
        }
        const std::span<std::uint8_t> rest = rows.subspan(static_cast<std::size_t>(y) * ROW);
        std::vector<std::uint8_t> stream(rest.size());
        const macpaint::StreamResult read = macpaint::rleDecodeStream(bytes, position, stream);
        if (read.produced == rest.size() && read.next >= end) {
            // The rest is one stream of codes that run across rows.
            std::copy(stream.begin(), stream.end(), rest.begin());
            return affected + static_cast<std::int32_t>(read.crossed);
        }
        // Broken: the row is white, and decoding resumes at the place in the
        // next bytes from which most rows decode.
        std::size_t bestAt = 0;
        Run best;
        const std::size_t last = std::min(bytes.size(), position + RESUME_WINDOW);
        for (std::size_t at = position + 1; at < last; ++at) {
            const Run run = runFrom(bytes, at, end);
            if (run.rows > best.rows || (run.rows == best.rows && run.reachesEnd && !best.reachesEnd)) {
                best = run;
                bestAt = at;
            }
        }
        // Rows that run to the file's end end at row 719, unless that would
        // take them back over rows that decoded (bytes after the last row).
        std::int32_t resumeAt = y + 1;
        if (best.reachesEnd && HEIGHT - best.rows > y) {
            resumeAt = HEIGHT - best.rows;
        }
        if (best.rows == 0 || resumeAt >= HEIGHT) {
            whiten(y);
            return affected + HEIGHT - y;
        }
        std::fill(rest.begin(),
                  rest.begin() + static_cast<std::ptrdiff_t>(resumeAt - y) * static_cast<std::ptrdiff_t>(ROW),
                  std::uint8_t{0});
        affected += resumeAt - y;
        y = resumeAt;
        position = bestAt;
    }
    return affected;
}

} // namespace libmacpaint
