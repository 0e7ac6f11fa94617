// Identification: the probe's answer, and for a file it refuses both
// readings of the rows scored on the module's own row codec.
#include "cli/module/identify.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>

#include "filter/macpaint_layout.h"
#include "libmacpaint/src/library.h"
#include "libmacpaint/src/rows.h"
#include "macpaint/rle.h"

namespace cli {
namespace {

using macpaint::FILE_BUFFER_SIZE;
using macpaint::MACBINARY_HEADER_SIZE;
using macpaint::MACPAINT_HEADER_SIZE;
using macpaint::PLAIN_DATA_OFFSET;
using macpaint::WRAPPED_DATA_OFFSET;

// A refused file whose better reading decodes at least half its rows is
// taken for a MacPaint file in a form the probe does not know.
constexpr std::int32_t LOOKS_LIKE_MACPAINT_ROWS = MACPAINT_HEIGHT / 2;
// The Finder flags: the high byte at 73, the low one (MacBinary II) at 101.
constexpr std::size_t FINDER_FLAGS_HIGH = 73;
constexpr std::size_t FINDER_FLAGS_LOW = 101;
// Swatches of the pattern sheet: three repeats of a pattern each way.
constexpr std::int32_t SWATCH = 3 * static_cast<std::int32_t>(PATTERN_BYTES);
constexpr std::int32_t GAP = 4;
// The sheet has two lines of this many swatches. The count must be even: an odd one would put its
// last pattern on a third line, for which the sheet has no height.
constexpr std::int32_t SWATCHES_A_ROW = static_cast<std::int32_t>(PATTERN_COUNT) / 2;

// The bytes the module reads of a file, and the file's size.
struct Head {
    std::vector<std::uint8_t> bytes;
    std::uint64_t size = 0;
};

// Nothing for what is no regular file (a pipe the probe has read already).
[[nodiscard]] std::optional<Head> headOf(const std::string& path)
{
    Head head;
    if (libmacpaint::readHead(path.c_str(), FILE_BUFFER_SIZE, head.bytes, head.size) != MACPAINT_OK) {
        return std::nullopt;
    }
    return head;
}

[[nodiscard]] std::string macBinaryVariant(std::int32_t version)
{
    // Any version other than 2 or 3 reads as MacBinary I.
    return version == 3 ? "MacBinary III" : version == 2 ? "MacBinary II" : "MacBinary I";
}

[[nodiscard]] std::optional<PatternTable> tableAt(std::span<const std::uint8_t> bytes,
                                                  std::size_t header)
{
    // The table comes after the first four bytes of the MacPaint header, so `header` is where that
    // header starts: 0 in a plain file, just past the MacBinary header in a wrapped one.
    const std::size_t at = header + 4;
    if (bytes.size() < at + PATTERN_TABLE_BYTES) {
        return std::nullopt;
    }
    PatternTable table{};
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), table.size(), table.begin());
    return table;
}

// "" means there was no whole table to judge, which is distinct from "other", a full table that is
// neither the standard one nor all zeros.
[[nodiscard]] std::string patternKind(const std::optional<PatternTable>& table)
{
    if (!table.has_value()) {
        return "";
    }
    if (*table == STANDARD_PATTERNS) {
        return "standard";
    }
    return std::ranges::all_of(*table, [](std::uint8_t b) { return b == 0; }) ? "blank" : "other";
}

// The end of what a MacBinary file's data fork holds, when its header says.
[[nodiscard]] std::size_t dataEnd(std::span<const std::uint8_t> bytes, bool macBinary)
{
    if (!macBinary || bytes.size() < macpaint::MACBINARY_DATA_LENGTH_OFFSET + 4) {
        return bytes.size();
    }
    // Held in 64 bits, so that adding the header size to a length near the 32-bit limit cannot
    // wrap before it is cut to the bytes at hand.
    const std::uint64_t length =
        macpaint::loadBigEndian(bytes.subspan(macpaint::MACBINARY_DATA_LENGTH_OFFSET, 4));
    // A zero length is taken as not stated, and all the bytes count. With a 128-byte header, a
    // length of 1000 in 2048 bytes ends the data at 1128; what follows the fork is then not
    // reported as bytes after the last row.
    return length == 0 ? bytes.size()
                       : static_cast<std::size_t>(std::min<std::uint64_t>(
                             bytes.size(), MACBINARY_HEADER_SIZE + length));
}

// What is odd about the rows from `offset`: cut short, codes across rows,
// a row that does not decode, bytes after the last row.
[[nodiscard]] std::vector<std::string> rowWarnings(std::span<const std::uint8_t> bytes,
                                                   std::size_t offset)
{
    std::vector<std::string> warnings;
    if (offset > bytes.size()) {
        return {"cut short: no rows"};
    }
    // The rows are read twice: once row by row, where each must decode by itself, and once as a
    // single stream, where a code may run over a row's end. Comparing the two tells odd encoding
    // from damage.
    const libmacpaint::CleanRows clean = libmacpaint::countCleanRows(bytes, offset);
    const libmacpaint::StreamReading stream = libmacpaint::readAsStream(bytes, offset);
    if (clean.rows < MACPAINT_HEIGHT) {
        std::array<std::uint8_t, MACPAINT_ROW_BYTES> row{};
        // Decodes the first failing row again, only for its outcome; the pixels are dropped. Rows
        // count from 0, so after 300 clean rows the failing one is "row 300".
        const macpaint::DecodeResult broken = macpaint::rleDecodeRow(bytes, clean.end, row);
        const std::string at = "row " + std::to_string(clean.rows);
        // Crossing codes are blamed only when the whole picture decodes as a stream, at least one
        // row end falls within a code, and this row did overrun. An overrun without the first two
        // is reported as a fault of the row itself.
        if (stream.whole && stream.crossed > 0 && broken.outcome == macpaint::DecodeOutcome::overrun) {
            warnings.push_back("codes cross rows: " + std::to_string(stream.crossed) +
                               " row ends fall within a code, the first in " + at);
        } else if (broken.outcome == macpaint::DecodeOutcome::exhausted) {
            warnings.push_back("cut short: " + at + " runs out of bytes");
        } else {
            warnings.push_back(at + "'s codes run past its end");
        }
    }
    // Tested whether or not a row failed, so one file can get both a row warning and this one.
    if (stream.trailingBytes > 0) {
        warnings.push_back(std::to_string(stream.trailingBytes) + " bytes after the last row");
    }
    return warnings;
}

} // namespace

// An accepted file is read at the offset its layout gives. A refused one is scored at both offsets
// and goes on with the better, if that is good enough. `offset` then drives the pattern and
// warning steps, so it must be settled before them.
Identification identify(const std::string& path, bool accepted,
                        const std::optional<FileLayout>& layout)
{
    Identification id;
    const std::optional<Head> read = headOf(path);
    if (!read.has_value()) {
        // With no bytes to look at, the probe's answer is all there is; the variant cannot be
        // told.
        id.macpaint = accepted;
        id.variant = "other";
        return id;
    }
    const Head& head = *read;
    const bool macBinary = layout.has_value() && layout->info.layout == MACPAINT_LAYOUT_MACBINARY;
    const std::string plain =
        "plain, version " + (layout.has_value() ? std::to_string(layout->info.version) : "?");
    std::size_t offset = macBinary ? WRAPPED_DATA_OFFSET : PLAIN_DATA_OFFSET;
    if (accepted) {
        id.macpaint = true;
        id.variant = macBinary ? macBinaryVariant(layout->info.macbinary) : plain;
    } else {
        for (const std::size_t at : {PLAIN_DATA_OFFSET, WRAPPED_DATA_OFFSET}) {
            // A file that ends before the offset scores 0 rows rather than being read past its
            // end.
            const std::int32_t rows =
                at <= head.bytes.size() ? libmacpaint::countCleanRows(head.bytes, at).rows : 0;
            id.readings.push_back({at, rows});
        }
        // The sort is stable and the plain reading goes in first, so a tie goes to plain.
        std::ranges::stable_sort(id.readings, [](const RowReading& a, const RowReading& b) {
            return a.rows > b.rows;
        });
        const RowReading& best = id.readings.front();
        // A whole percentage, rounded down: 360 of 720 rows give 50, and 359 give 49, which also
        // falls below the threshold.
        id.confidence = best.rows * 100 / MACPAINT_HEIGHT;
        // Leaves before flags, patterns and warnings are filled in, but the readings and the
        // confidence stay for the caller to show.
        if (best.rows < LOOKS_LIKE_MACPAINT_ROWS) {
            id.variant = "other";
            return id;
        }
        id.macpaint = true;
        offset = best.offset;
        // A variant is named only when the winning offset agrees with the header's layout. Rows at
        // the wrapped offset without a MacBinary header, or at the plain offset despite one, give
        // "other". macBinary being true also guarantees that `layout` holds a value.
        id.variant = offset == WRAPPED_DATA_OFFSET ? (macBinary ? macBinaryVariant(layout->info.macbinary) : "other")
                                                   : (macBinary ? "other" : plain);
    }
    // Being longer than the higher of the two offsets covers both reads.
    if (macBinary && head.bytes.size() > FINDER_FLAGS_LOW) {
        // For example, 0x21 at 73 and 0x04 at 101 give 0x2104.
        id.finderFlags = static_cast<std::uint16_t>((head.bytes[FINDER_FLAGS_HIGH] << 8) |
                                                    head.bytes[FINDER_FLAGS_LOW]);
    }
    // `offset` is where the rows start; stepping back over the MacPaint header gives the header's
    // own start, which tableAt expects.
    id.patterns = patternKind(tableAt(head.bytes, offset - MACPAINT_HEADER_SIZE));
    id.warnings = rowWarnings(std::span(head.bytes).first(dataEnd(head.bytes, macBinary)), offset);
    return id;
}

std::optional<PatternTable> patternTableOf(const std::string& path)
{
    const std::optional<Head> head = headOf(path);
    macpaint_file_info info{};
    if (!head.has_value() || libmacpaint::examineBytes(head->bytes, head->size, info) != MACPAINT_OK) {
        return std::nullopt;
    }
    // The layout comes from the same bytes the table is taken from, so the two cannot disagree.
    return tableAt(head->bytes, info.layout == MACPAINT_LAYOUT_MACBINARY ? MACBINARY_HEADER_SIZE : 0);
}

Raster patternSheet(const std::string& subject, const PatternTable& table)
{
    // The swatch plus a one-pixel frame on each side: 24 + 2 = 26 for patterns of 8 bytes.
    constexpr std::int32_t framed = SWATCH + 2;
    // Each swatch has a gap before it, and one more gap closes the right edge; the height is built
    // the same way.
    constexpr std::int32_t width = SWATCHES_A_ROW * (framed + GAP) + GAP;
    constexpr std::int32_t height = 2 * (framed + GAP) + GAP;
    Raster sheet = Raster::bilevel(subject, width, height, true);
    const auto set = [&sheet](std::int32_t x, std::int32_t y) {
        // The leftmost pixel is the high bit: x = 10 sets 0x20 in byte 1.
        sheet.row(y)[x / 8] = static_cast<std::uint8_t>(sheet.row(y)[x / 8] | (0x80 >> (x % 8)));
    };
    for (std::size_t index = 0; index < PATTERN_COUNT; ++index) {
        const auto column = static_cast<std::int32_t>(index) % SWATCHES_A_ROW;
        const auto line = static_cast<std::int32_t>(index) / SWATCHES_A_ROW;
        const std::int32_t left = GAP + column * (framed + GAP);
        const std::int32_t top = GAP + line * (framed + GAP);
        for (std::int32_t y = 0; y < framed; ++y) {
            for (std::int32_t x = 0; x < framed; ++x) {
                const bool frame = x == 0 || y == 0 || x == framed - 1 || y == framed - 1;
                if (frame) {
                    set(left + x, top + y);
                    continue;
                }
                // y - 1 steps over the frame line, and the remainder repeats the pattern every 8
                // rows. Across, x = 1 tests bit 7, x = 8 bit 0, and x = 9 starts the next repeat.
                const std::uint8_t bits =
                    table[index * PATTERN_BYTES + static_cast<std::size_t>((y - 1) % 8)];
                if (((bits >> (7 - (x - 1) % 8)) & 1) != 0) {
                    set(left + x, top + y);
                }
            }
        }
    }
    return sheet;
}

std::string isoDate(std::int64_t seconds)
{
    const auto time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    std::array<char, 32> text{};
    // A time whose year does not fit a tm, or whose text does not fit the buffer, comes back as
    // the bare number of seconds. 0 gives 1970-01-01T00:00:00Z.
    if (::gmtime_r(&time, &parts) == nullptr ||
        std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &parts) == 0) {
        return std::to_string(seconds);
    }
    return text.data();
}

} // namespace cli
