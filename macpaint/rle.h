// PackBits row codec: one 72-byte MacPaint row to and from its codes.
//
// A code is a header byte h and the data it calls for:
//   0x00..0x7F  literal: h + 1 bytes follow, copied as they stand
//   0x81..0xFF  repeat: one value byte follows, 257 - h copies of it
//   0x80        no-op: nothing follows
// Each row is coded by itself: its codes stand for exactly 72 bytes.
//
// Pure functions over caller-owned bytes: no I/O, no allocation, no state.
#ifndef MACPAINT_RLE_H
#define MACPAINT_RLE_H

#include <cstddef>
#include <cstdint>
#include <span>

#include "macpaint/layout.h"

namespace macpaint {

enum class DecodeOutcome : std::uint8_t {
    complete,   // the row is whole; next is just past its last code
    overrun,    // a code would carry the row past 72 bytes (known from its header)
    exhausted,  // the input ended before the row was whole
};

struct DecodeResult {
    DecodeOutcome outcome;
    std::size_t next;  // meaningful only when outcome is complete
};

// Expands the codes that start at input[position] into row. Reads no byte
// beyond input and stores no byte beyond row; on overrun or exhaustion the
// row's contents are unspecified.
[[nodiscard]] DecodeResult rleDecodeRow(std::span<const std::uint8_t> input, std::size_t position,
                                        std::span<std::uint8_t, MACPAINT_ROW_BYTES> row) noexcept;

// Codes row into out in the one form the save writes: every stretch of two or
// more equal bytes a repeat code, the single bytes between them one literal
// code each. With invert set every data byte is complemented (headers never
// are). Returns the number of code bytes written, 2 to 96.
[[nodiscard]] std::size_t rleEncodeRow(std::span<const std::uint8_t, MACPAINT_ROW_BYTES> row,
                                       bool invert,
                                       std::span<std::uint8_t, MAX_CODED_ROW_BYTES> out) noexcept;

} // namespace macpaint

#endif // MACPAINT_RLE_H
