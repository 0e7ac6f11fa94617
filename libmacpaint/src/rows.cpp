// Rows decoded by the host: salvage and identification.
//
// A file's rows are each coded by themselves, so a damaged code shows at the
// row it breaks: that row overruns or ends the input. Two readings of what
// follows are tried. A file whose writer let codes run across rows reads as
// one stream of exactly 720 rows that ends where its bytes do, and is taken
// so. Otherwise each place in the next bytes is tried as the start of the
// next row, the one from which most rows decode by themselves winning, and
// the broken row is read around one damaged code where it can be, white
// where not; its rows go where the file's end puts them (the row
// that ends at the last bytes that are not padding is row 719) when that is
// past the broken row, or else straight after it.
#include "libmacpaint/src/rows.h"

#include <algorithm>
#include <array>
#include <bit>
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

// The longest chain of rows, each decoding by itself, from a place at or
// after `start` whose last row ends exactly at `to`: from where, and how
// many rows. Worked backwards, each place's chain the one of the place its
// row ends at.
struct Chain {
    std::size_t from = 0;
    std::int32_t rows = 0;
};

[[nodiscard]] Chain chainTo(std::span<const std::uint8_t> bytes, std::size_t start, std::size_t to)
{
    std::vector<std::int32_t> reach(to - start, 0);
    std::array<std::uint8_t, ROW> row{};
    Chain best;
    for (std::size_t at = to; at-- > start;) {
        const macpaint::DecodeResult decoded = rleDecodeRow(bytes, at, row);
        if (decoded.outcome != DecodeOutcome::complete || decoded.next > to) {
            continue;
        }
        const std::size_t next = decoded.next - start;
        const std::int32_t rows = decoded.next == to ? 1 : reach[next] > 0 ? reach[next] + 1 : 0;
        reach[at - start] = rows;
        if (rows > best.rows) {
            best = {at, rows};
        }
    }
    return best;
}

// How bytes [from, to) read as one row's codes with one header damaged (a
// bit flipped changes a header's length, not the bytes a row takes): the
// codes before it and those after it decode, and with what the damaged
// code's bytes stand for as a literal or a repeat they make the row. Of the
// readings there are, the one whose header differs from the damaged one in
// fewest bits (one, for one bit flipped): that number, or NO_READING when
// there is none. When `row` is not empty, the row so read is stored there.
constexpr int NO_READING = 9;

[[nodiscard]] int oneDamagedCode(std::span<const std::uint8_t> bytes, std::size_t from,
                                 std::size_t to, std::span<std::uint8_t> row) noexcept
{
    std::array<std::uint8_t, ROW> rest{};
    const std::span<const std::uint8_t> codes = bytes.first(to);
    int fewest = NO_READING;
    std::size_t bestCode = 0;
    std::size_t bestBefore = 0;
    std::size_t bestAfter = 0;
    std::size_t before = 0;
    for (std::size_t code = from; code < to && before < ROW;) {
        for (std::size_t after = code + 2; after <= to; ++after) {
            const macpaint::StreamResult tail = macpaint::rleDecodeStream(codes, after, rest);
            if (tail.outcome != DecodeOutcome::exhausted || tail.next != to) {
                continue;
            }
            const std::size_t literal = after - code - 1;
            const std::size_t repeat = ROW - before - tail.produced;
            int flipped = NO_READING;
            if (literal <= 128 && before + literal + tail.produced == ROW) {
                flipped = std::popcount(static_cast<unsigned>(bytes[code] ^ (literal - 1)));
            }
            if (after == code + 2 && before + tail.produced < ROW && repeat >= 2 && repeat <= 128) {
                flipped = std::min(flipped, std::popcount(static_cast<unsigned>(
                                                bytes[code] ^ ((257 - repeat) & 0xFF))));
            }
            if (flipped < fewest) {
                fewest = flipped;
                bestCode = code;
                bestBefore = before;
                bestAfter = after;
            }
        }
        const std::uint8_t header = bytes[code];
        if (header == 0x80) {
            ++code;
            continue;
        }
        before += macpaint::rleCodeLength(header);
        code += header < 0x80 ? macpaint::rleCodeLength(header) + 1 : 2;
    }
    if (fewest == NO_READING || row.empty()) {
        return fewest;
    }
    const macpaint::StreamResult tail = macpaint::rleDecodeStream(codes, bestAfter, rest);
    (void)macpaint::rleDecodeStream(bytes, from, row.first(bestBefore));
    const std::size_t literal = bestAfter - bestCode - 1;
    const auto at = row.begin() + static_cast<std::ptrdiff_t>(bestBefore);
    if (bestBefore + literal + tail.produced == ROW) {
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(bestCode + 1), literal, at);
    } else {
        std::fill_n(at, ROW - bestBefore - tail.produced, bytes[bestCode + 1]);
    }
    std::copy_n(rest.begin(), tail.produced, row.end() - static_cast<std::ptrdiff_t>(tail.produced));
    return fewest;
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

std::int32_t mendRows(std::span<const std::uint8_t> bytes, std::size_t start,
                      std::size_t position, std::int32_t first, std::span<std::uint8_t> rows)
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
        if (read.outcome == DecodeOutcome::complete && read.next >= end) {
            // The rest is one stream of codes that run across rows.
            std::copy(stream.begin(), stream.end(), rest.begin());
            return affected + static_cast<std::int32_t>(read.crossed);
        }
        // Broken: the row is white, and decoding resumes at the place in the
        // next bytes from which most rows decode.
        // Rows beyond the page count for nothing, so that a wrong place
        // whose rows fall in with the right ones a few rows on does not win
        // by them. Of places that tie, the one that leaves the broken row
        // one damaged code with fewest bits changed wins, then the nearest.
        std::size_t bestAt = 0;
        Run best;
        int bestFlipped = NO_READING;
        const std::size_t last = std::min(bytes.size(), position + RESUME_WINDOW);
        for (std::size_t at = position + 1; at < last; ++at) {
            Run run = runFrom(bytes, at, end);
            run.rows = std::min(run.rows, HEIGHT - y - 1);
            if (run.rows < best.rows || run.rows == 0) {
                continue;
            }
            const int flipped = oneDamagedCode(bytes, position, at, {});
            if (run.rows > best.rows || flipped < bestFlipped) {
                best = run;
                bestAt = at;
                bestFlipped = flipped;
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
        if (resumeAt == y + 1) {
            // The broken row read with its one damaged code taken for what
            // its bytes stand for, if it can be; white otherwise.
            (void)oneDamagedCode(bytes, position, bestAt, rowAt(rows, y));
        }
        affected += resumeAt - y;
        // A damaged code can end its row early and leave the rows after it
        // decoding, from the wrong places, until one breaks: a long chain of
        // rows ending where decoding resumes are the right ones.
        const Chain chain = chainTo(bytes, start, bestAt);
        const std::int32_t earliest = resumeAt - chain.rows;
        if (earliest >= 0 && earliest < y - 1) {
            affected += y - earliest;
            y = earliest;
            position = chain.from;
            continue;
        }
        y = resumeAt;
        position = bestAt;
    }
    return affected;
}

} // namespace libmacpaint
