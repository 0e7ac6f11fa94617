// PackBits row codec.
//
// Bytes move in fixed-size blocks, which the compiler turns into plain
// register moves, rather than byte by byte or through library calls. Where a
// block reaches past a code's own bytes it stays inside the row and the input
// (or the output), and the bytes it stores too far are overwritten by the
// codes that follow.
//
// Decoder: a row that is one code (72 copies, or a literal of 72) is moved at
// once. A code of at most 16 bytes, while a whole block fits in the row and
// in the input, takes a branch-free step: it can neither overrun the row nor
// run out of input. Other codes are checked and moved exactly.
//
// Encoder: marks, for each row byte, whether it equals its right neighbour,
// and reads the codes off the marks. A byte is carried into the codes unless
// it continues a run (its left neighbour's mark set). A code starts at byte 0
// and at each carried byte that begins a run (its own mark set) or follows
// one (the mark two to its left set); it is a run when its first byte is
// marked, a literal otherwise, and it stretches to the next code's start. The
// length of all the codes, known before any is written, tells how far whole
// blocks may be stored.
#include "macpaint/rle.h"

#include <array>
#include <bit>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace macpaint {
namespace {

constexpr std::uint8_t NO_OP = 0x80;
constexpr std::uint8_t WHOLE_ROW_LITERAL = 0x47;  // 72 bytes follow
constexpr std::uint8_t WHOLE_ROW_REPEAT = 0xB9;   // 72 copies of the next byte
constexpr std::size_t REPEAT_CODE_BYTES = 2;
constexpr std::size_t BLOCK_BYTES = 16;

template <std::size_t N>
using Width = std::integral_constant<std::size_t, N>;

// Calls put(offset, width) with constant widths whose blocks together cover
// bytes [0, n) exactly, 1 <= n <= 96 (one coded row).
template <typename Put>
[[gnu::always_inline]] inline void coverBytes(std::size_t n, Put&& put) noexcept
{
    if (n >= 16) {
        for (std::size_t at = 0; at + 16 < n; at += 16) {
            put(at, Width<16>{});
        }
        put(n - 16, Width<16>{});
    } else if (n >= 8) {
        put(std::size_t{0}, Width<8>{});
        put(n - 8, Width<8>{});
    } else if (n >= 4) {
        put(std::size_t{0}, Width<4>{});
        put(n - 4, Width<4>{});
    } else if (n >= 2) {
        put(std::size_t{0}, Width<2>{});
        put(n - 2, Width<2>{});
    } else {
        put(std::size_t{0}, Width<1>{});
    }
}

[[gnu::always_inline]] inline void copyBytes(std::uint8_t* dst, const std::uint8_t* src,
                                             std::size_t n) noexcept
{
    coverBytes(n, [&](std::size_t at, auto width) { std::memcpy(dst + at, src + at, width); });
}

[[gnu::always_inline]] inline void fillBytes(std::uint8_t* dst, std::uint8_t value,
                                             std::size_t n) noexcept
{
    std::array<std::uint8_t, 16> pattern;
    pattern.fill(value);
    coverBytes(n, [&](std::size_t at, auto width) { std::memcpy(dst + at, pattern.data(), width); });
}

// Copies a constant number of bytes, each exclusive-or'ed with flip (0x00
// or 0xFF).
template <std::size_t N>
[[gnu::always_inline]] inline void copyFlipped(std::uint8_t* dst, const std::uint8_t* src, Width<N>,
                                               std::uint8_t flip) noexcept
{
    std::array<std::uint8_t, N> block;
    std::memcpy(block.data(), src, N);
    for (std::uint8_t& byte : block) {
        byte = static_cast<std::uint8_t>(byte ^ flip);
    }
    std::memcpy(dst, block.data(), N);
}

[[gnu::always_inline]] inline void copyFlipped(std::uint8_t* dst, const std::uint8_t* src,
                                               std::size_t n, std::uint8_t flip) noexcept
{
    coverBytes(n, [&](std::size_t at, auto width) { copyFlipped(dst + at, src + at, width, flip); });
}

// Sixteen bytes: the next sixteen input bytes for a literal, sixteen copies
// of the value byte for a repeat, chosen without a branch.
void storeCodeBlock(std::uint8_t* dst, const std::uint8_t* data, bool literal) noexcept
{
    std::array<std::uint64_t, 2> words;
    std::memcpy(words.data(), data, BLOCK_BYTES);
    const std::uint64_t copies = std::uint64_t{data[0]} * 0x0101'0101'0101'0101U;
    const std::uint64_t keep = 0U - std::uint64_t{literal};
    for (std::uint64_t& word : words) {
        word = (word & keep) | (copies & ~keep);
    }
    std::memcpy(dst, words.data(), BLOCK_BYTES);
}

// Row bytes a header stands for: h + 1 for a literal, 257 - h for a repeat,
// that is |h read as signed| + 1. The no-op comes out as 129, more than any
// row holds.
[[nodiscard]] std::size_t codeLength(std::uint8_t header) noexcept
{
    const int value = static_cast<std::int8_t>(header);
    const int sign = value >> 7;
    return static_cast<std::size_t>((value ^ sign) - sign + 1);
}

// Bit i of words[0] (i = 0..63) and of words[1] (i = 0..7, standing for byte
// 64 + i) is set when byte i of the row equals byte i + 1. Byte 71 has no
// right neighbour within the row, so the top mark is always clear.
struct RowMarks {
    std::array<std::uint64_t, 2> words;
};

constexpr std::uint64_t ALL_MARKED_HIGH = 0x7F;

#if defined(__SSE2__)

// Bit j: p[j] == p[j + 1], for j = 0..15; reads p[0..16].
std::uint64_t equalNeighbours16(const std::uint8_t* p) noexcept
{
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    return static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, next)));
}

RowMarks markEqualNeighbours(const std::uint8_t* row) noexcept
{
    // The last block starts at byte 55 so that it ends at byte 71.
    return {{equalNeighbours16(row) | equalNeighbours16(row + 16) << 16 |
                 equalNeighbours16(row + 32) << 32 | equalNeighbours16(row + 48) << 48,
             equalNeighbours16(row + 55) >> 9}};
}

#else

// Byte j of the result is p[j], whatever the machine's byte order.
std::uint64_t loadLittleEndian(const std::uint8_t* p) noexcept
{
    std::uint64_t word = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&word, p, sizeof word);
    } else {
        for (unsigned j = 0; j < 8; ++j) {
            word |= std::uint64_t{p[j]} << (8 * j);
        }
    }
    return word;
}

// Bit j: p[j] == p[j + 1], for j = 0..7; reads p[0..8].
std::uint64_t equalNeighbours8(const std::uint8_t* p) noexcept
{
    constexpr std::uint64_t low7 = 0x7F7F'7F7F'7F7F'7F7FU;
    const std::uint64_t diff = loadLittleEndian(p) ^ loadLittleEndian(p + 1);
    // The top bit of a byte ends up set exactly when that byte of diff is
    // non-zero; the addition cannot carry out of a byte.
    const std::uint64_t nonZero = ((diff & low7) + low7) | diff;
    const std::uint64_t equal = (~nonZero & ~low7) >> 7;  // bit 8j per equal byte
    // Gathers bit 8j into bit 56 + j; no two partial products meet.
    return (equal * 0x0102'0408'1020'4080U) >> 56;
}

RowMarks markEqualNeighbours(const std::uint8_t* row) noexcept
{
    std::uint64_t low = 0;
    for (unsigned i = 0; i < 64; i += 8) {
        low |= equalNeighbours8(row + i) << i;
    }
    // The last block starts at byte 63 so that it ends at byte 71.
    return {{low, equalNeighbours8(row + 63) >> 1}};
}

#endif

// A byte of the row per bit, in the words of RowMarks: bit i set where a
// code starts, or where a byte is carried into the codes.
using RowBits = std::array<std::uint64_t, 2>;

RowBits codeStartBits(RowMarks marks) noexcept
{
    const auto [low, high] = marks.words;
    return {(~(low << 1) & (low | low << 2)) | 1U,
            ~(high << 1 | low >> 63) & (high | high << 2 | low >> 62) & 0xFFU};
}

RowBits carriedBits(RowMarks marks) noexcept
{
    const auto [low, high] = marks.words;
    return {~(low << 1), ~(high << 1 | low >> 63) & 0xFFU};
}

// The number of bits set in each byte of x. Counted by halves, quarters and
// bytes: std::popcount is a library call on the baseline x86-64 and i686
// instruction sets.
[[nodiscard]] std::uint64_t bitsPerByte(std::uint64_t x) noexcept
{
    x -= (x >> 1) & 0x5555'5555'5555'5555U;
    x = (x & 0x3333'3333'3333'3333U) + ((x >> 2) & 0x3333'3333'3333'3333U);
    return (x + (x >> 4)) & 0x0F0F'0F0F'0F0F'0F0FU;
}

// Every carried byte is written once, and every code adds its header. The
// per-byte counts of the three words add up to at most 24 a byte and 192 in
// all, so one multiplication sums them.
[[nodiscard]] std::size_t codedLength(RowBits carried, RowBits starts) noexcept
{
    const std::uint64_t counts =
        bitsPerByte(carried[0]) + bitsPerByte(starts[0]) + bitsPerByte(carried[1] | starts[1] << 8);
    return static_cast<std::size_t>((counts * 0x0101'0101'0101'0101U) >> 56);
}

// Index of the lowest set bit of a non-zero word; taken in halves where the
// machine's words are 32 bits wide, where it would be a library call.
[[nodiscard]] std::size_t lowestBit(std::uint64_t x) noexcept
{
    if constexpr (sizeof(std::size_t) >= sizeof(std::uint64_t)) {
        return static_cast<std::size_t>(std::countr_zero(x));
    } else {
        const auto low = static_cast<std::uint32_t>(x);
        return low != 0 ? static_cast<std::size_t>(std::countr_zero(low))
                        : 32 + static_cast<std::size_t>(std::countr_zero(static_cast<std::uint32_t>(x >> 32)));
    }
}

// The row positions at which codes are still to start, taken lowest first.
class CodeStarts {
public:
    explicit CodeStarts(RowBits bits) noexcept : low_(bits[0]), high_(bits[1]) {}

    // The lowest start, which is then no longer in the set; 72 when none is
    // left.
    [[nodiscard]] std::size_t take() noexcept
    {
        const bool inLow = low_ != 0;
        const std::size_t p = inLow ? lowestBit(low_) : 64 + lowestBit(high_ | 0x100U);
        low_ &= low_ - 1;
        high_ = inLow ? high_ : high_ & (high_ - 1);
        return p;
    }

private:
    std::uint64_t low_;
    std::uint64_t high_;
};

// The code that starts at row byte p and ends before row byte end.
struct Code {
    std::uint8_t header;
    std::size_t dataBytes;
};

[[nodiscard]] Code describeCode(RowMarks marks, std::size_t p, std::size_t end) noexcept
{
    const std::size_t length = end - p;
    const std::uint64_t inHigh = 0U - std::uint64_t{p >= 64};
    const std::uint64_t word = (marks.words[0] & ~inHigh) | (marks.words[1] & inHigh);
    const std::size_t runMask = 0U - static_cast<std::size_t>((word >> (p % 64)) & 1U);
    // A run: 257 - length, the negation of length - 1, and one value byte.
    return {static_cast<std::uint8_t>(((length - 1) ^ runMask) - runMask),
            length - ((length - 1) & runMask)};
}

// Any codes, from the first header on. Out of line, like encodeCodes, so
// that a row of one code pays for nothing else.
[[gnu::noinline]] DecodeResult decodeCodes(const std::uint8_t* in, std::size_t size,
                                           std::size_t position, std::uint8_t* out) noexcept
{
    std::size_t count = 0;
    for (;;) {
        // Codes of at most a block while a whole block fits in the row and in
        // the input after the header: they can neither overrun the row nor
        // run out of input. A no-op, at 129 bytes, stops this too.
        while (count <= MACPAINT_ROW_BYTES - BLOCK_BYTES && position < size &&
               size - position > BLOCK_BYTES) {
            const std::uint8_t header = in[position];
            const std::size_t n = codeLength(header);
            if (n > BLOCK_BYTES) {
                break;
            }
            const bool literal = header < NO_OP;
            storeCodeBlock(out + count, in + position + 1, literal);
            // Taken straight from the header, so that the next header's
            // position waits on as little as possible.
            position += literal ? std::size_t{header} + 2 : REPEAT_CODE_BYTES;
            count += n;
        }
        if (count == MACPAINT_ROW_BYTES) {
            return {DecodeOutcome::complete, position};
        }
        if (position >= size) {
            return {DecodeOutcome::exhausted, 0};
        }
        const std::uint8_t header = in[position++];
        if (header == NO_OP) {
            continue;
        }
        const std::size_t n = codeLength(header);
        if (n > MACPAINT_ROW_BYTES - count) {
            return {DecodeOutcome::overrun, 0};
        }
        if (header < NO_OP) {
            if (size - position < n) {
                return {DecodeOutcome::exhausted, 0};
            }
            copyBytes(out + count, in + position, n);
            position += n;
        } else {
            if (position == size) {
                return {DecodeOutcome::exhausted, 0};
            }
            fillBytes(out + count, in[position++], n);
        }
        count += n;
    }
}

// Any row but a single run or a single literal.
[[gnu::noinline]] std::size_t encodeCodes(const std::uint8_t* in, RowMarks marks,
                                          std::uint8_t flip, std::uint8_t* code) noexcept
{
    const RowBits startBits = codeStartBits(marks);
    const std::size_t total = codedLength(carriedBits(marks), startBits);
    CodeStarts starts(startBits);
    std::size_t written = 0;
    for (std::size_t p = starts.take(); p < MACPAINT_ROW_BYTES;) {
        const std::size_t next = starts.take();
        const Code c = describeCode(marks, p, next);
        code[written] = c.header;
        std::uint8_t* const dst = code + written + 1;
        if (c.dataBytes <= BLOCK_BYTES && p <= MACPAINT_ROW_BYTES - BLOCK_BYTES &&
            written + 1 + BLOCK_BYTES <= total) {
            // A whole block fits in the row after the code's first byte and
            // in the output after its header; bytes past the code's data
            // belong to later codes, which overwrite them.
            copyFlipped(dst, in + p, Width<BLOCK_BYTES>{}, flip);
        } else {
            copyFlipped(dst, in + p, c.dataBytes, flip);
        }
        written += c.dataBytes + 1;
        p = next;
    }
    return written;
}

} // namespace

DecodeResult rleDecodeRow(std::span<const std::uint8_t> input, std::size_t position,
                          std::span<std::uint8_t, MACPAINT_ROW_BYTES> row) noexcept
{
    const std::uint8_t* const in = input.data();
    const std::size_t size = input.size();
    std::uint8_t* const out = row.data();
    if (position < size) {
        const std::size_t left = size - position;
        const std::uint8_t header = in[position];
        if (header == WHOLE_ROW_REPEAT && left >= REPEAT_CODE_BYTES) {
            fillBytes(out, in[position + 1], MACPAINT_ROW_BYTES);
            return {DecodeOutcome::complete, position + REPEAT_CODE_BYTES};
        }
        if (header == WHOLE_ROW_LITERAL && left > MACPAINT_ROW_BYTES) {
            copyBytes(out, in + position + 1, MACPAINT_ROW_BYTES);
            return {DecodeOutcome::complete, position + 1 + MACPAINT_ROW_BYTES};
        }
    }
    return decodeCodes(in, size, position, out);
}

std::size_t rleEncodeRow(std::span<const std::uint8_t, MACPAINT_ROW_BYTES> row, bool invert,
                         std::span<std::uint8_t, MAX_CODED_ROW_BYTES> out) noexcept
{
    const std::uint8_t* const in = row.data();
    std::uint8_t* const code = out.data();
    const std::uint8_t flip = invert ? 0xFF : 0x00;
    const RowMarks marks = markEqualNeighbours(in);
    const auto [low, high] = marks.words;
    if (low == ~std::uint64_t{0} && high == ALL_MARKED_HIGH) {
        code[0] = WHOLE_ROW_REPEAT;
        code[1] = static_cast<std::uint8_t>(in[0] ^ flip);
        return REPEAT_CODE_BYTES;
    }
    if ((low | high) == 0) {
        code[0] = WHOLE_ROW_LITERAL;
        copyFlipped(code + 1, in, MACPAINT_ROW_BYTES, flip);
        return 1 + MACPAINT_ROW_BYTES;
    }
    return encodeCodes(in, marks, flip, code);
}

} // namespace macpaint
