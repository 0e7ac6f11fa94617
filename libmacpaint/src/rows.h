// What a MacPaint file's coded rows decode to, read by the host without the
// module, on the module's own row codec: the mending of a salvaged load and
// the command's identification of a file. Pure functions over the file's
// bytes (its first FILE_BUFFER_SIZE, as the module reads them).
#ifndef LIBMACPAINT_ROWS_H
#define LIBMACPAINT_ROWS_H

#include <cstddef>
#include <cstdint>
#include <span>

namespace libmacpaint {

// Rows from `offset` on that decode each by itself, as the load decodes
// them, before the first that does not (at most 720); end is just past the
// last of them.
struct CleanRows {
    std::int32_t rows;
    std::size_t end;
};
[[nodiscard]] CleanRows countCleanRows(std::span<const std::uint8_t> bytes,
                                       std::size_t offset) noexcept;

// How the rows from `offset` decode as one stream of codes, as a reader
// that ignores row boundaries takes them.
struct StreamReading {
    bool whole;                 // all 720 rows are there
    std::size_t crossed;        // row boundaries that a code runs across
    std::size_t trailingBytes;  // bytes other than zero padding after the last row
};
[[nodiscard]] StreamReading readAsStream(std::span<const std::uint8_t> bytes,
                                         std::size_t offset) noexcept;

// Decodes rows [first, 720) of rows (720 x 72 bytes, 1 bits black) from
// bytes, the first of them starting at `position`, where the load stopped;
// the rows start at `start`.
// Codes that run across rows go on into the next row when the whole rest
// reads so; otherwise a row that does not decode is read around one damaged
// code, or else left white, and decoding resumes at the next place from
// which rows decode again, placed
// where the file's end puts them when it can, with the rows before them that
// decode from places of their own to that one. Returns how many rows were
// read around a damaged code, left white, read again or read across rows.
[[nodiscard]] std::int32_t mendRows(std::span<const std::uint8_t> bytes, std::size_t start,
                                    std::size_t position, std::int32_t first,
                                    std::span<std::uint8_t> rows);

} // namespace libmacpaint

#endif // LIBMACPAINT_ROWS_H
