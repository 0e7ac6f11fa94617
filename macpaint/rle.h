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
[[nodiscard]] DecodeResult rleDecodeRow(std::span<const std::uint8_t> input,
                                        std::size_t position,
                                        std::span<std::uint8_t, MACPAINT_ROW_BYTES> row) noexcept;

// Row bytes a header stands for: h + 1 for a literal, 257 - h for a repeat
// (129 for the no-op, which stands for none).
[[nodiscard]] constexpr std::size_t rleCodeLength(std::uint8_t header) noexcept
{
    return header < 0x80 ? std::size_t{header} + 1 : 257 - std::size_t{header};
}

// Expands the codes from input[position] on into out as one stream, as a
// reader that ignores row boundaries does: a code that runs past one row's
// end goes on into the next. For the hosts' salvage and identification of
// damaged files; the load itself decodes rows by rleDecodeRow. complete: out
// is full at a code's end, next just past it; overrun: out filled by a code
// that stands for more, next just past that code; exhausted: the input ended
// first, next at the code it cut short or at the input's end. produced is how many bytes of out hold decoded bytes; crossed how
// many row boundaries (every 72 bytes of out from its start) a code ran
// across.
struct StreamResult {
    DecodeOutcome outcome;
    std::size_t next;
    std::size_t produced;
    std::size_t crossed;
};
[[nodiscard]] StreamResult rleDecodeStream(std::span<const std::uint8_t> input,
                                           std::size_t position,
                                           std::span<std::uint8_t> out) noexcept;

// How the encoder finds the runs of a row: sixteen bytes at a time with
// SSE2, or eight at a time in plain integer arithmetic, which every
// processor runs. Both give the same codes.
enum class CodecPath : std::uint8_t {
    portable,
    sse2,
};

// The fastest path this processor runs: sse2 on every x86-64 processor and
// on an x86 one whose CPUID reports SSE2, portable on any other. On 32-bit
// x86 this asks the processor each time, so a caller asks once and codes
// all its rows with the answer.
[[nodiscard]] CodecPath fastestCodecPath() noexcept;

// The encoder on each path, for a caller that picks the path once for many
// rows; rleEncodeRowSse2 (x86 only) wherever fastestCodecPath() answers sse2.
[[nodiscard]] std::size_t rleEncodeRowPortable(std::span<const std::uint8_t, MACPAINT_ROW_BYTES> row,
                                               bool invert,
                                               std::span<std::uint8_t, MAX_CODED_ROW_BYTES> out) noexcept;
#if defined(__x86_64__) || defined(__i386__)
[[nodiscard, gnu::target("sse2")]] std::size_t
rleEncodeRowSse2(std::span<const std::uint8_t, MACPAINT_ROW_BYTES> row, bool invert,
                 std::span<std::uint8_t, MAX_CODED_ROW_BYTES> out) noexcept;
#endif

// Codes row into out in the one form the save writes: every stretch of two or
// more equal bytes a repeat code, the single bytes between them one literal
// code each. With invert set every data byte is complemented (headers never
// are). Returns the number of code bytes written, 2 to 96. path is portable
// or the answer of fastestCodecPath(); a build for a processor other than
// x86 has only the portable path and takes either as that.
[[nodiscard]] inline std::size_t rleEncodeRow(std::span<const std::uint8_t, MACPAINT_ROW_BYTES> row,
                                              bool invert,
                                              std::span<std::uint8_t, MAX_CODED_ROW_BYTES> out,
                                              [[maybe_unused]] CodecPath path) noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    if (path == CodecPath::sse2) [[likely]] {
        return rleEncodeRowSse2(row, invert, out);
    }
#endif
    return rleEncodeRowPortable(row, invert, out);
}

} // namespace macpaint

#endif // MACPAINT_RLE_H
