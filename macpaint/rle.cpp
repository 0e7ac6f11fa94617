// PackBits row codec.
//
// Both directions move bytes in fixed-size blocks (16, 8, 4, 2 or 1 bytes)
// that overlap where a length is not a multiple of the block, so that no byte
// outside the code's own stretch is ever read or stored and every block is a
// constant-size copy the compiler turns into plain register moves.
//
// The encoder first marks, for each row byte, whether it equals its right
// neighbour. The codes then follow from that mask alone: from a position
// whose mark is set, the set marks that follow it count a run (one byte more
// than the marks); from a position whose mark is clear, the clear marks count
// the single bytes of a literal stretch, which ends where the next run begins.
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
constexpr std::size_t REPEAT_CODE_BYTES = 2;

template <std::size_t N>
using Width = std::integral_constant<std::size_t, N>;

// Calls put(offset, width) with constant widths whose blocks together cover
// bytes [0, n) exactly, 1 <= n <= 72 (one row).
template <typename Put>
void coverBytes(std::size_t n, Put&& put) noexcept
{
    if (n >= 16) {
        put(std::size_t{0}, Width<16>{});
        if (n > 32) {
            put(std::size_t{16}, Width<16>{});
            if (n > 48) {
                put(std::size_t{32}, Width<16>{});
                if (n > 64) {
                    put(std::size_t{48}, Width<16>{});
                }
            }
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

void copyBytes(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) noexcept
{
    coverBytes(n, [&](std::size_t at, auto width) { std::memcpy(dst + at, src + at, width); });
}

// Copies n bytes, each exclusive-or'ed with flip (0x00 or 0xFF).
void copyFlipped(std::uint8_t* dst, const std::uint8_t* src, std::size_t n,
                 std::uint8_t flip) noexcept
{
    coverBytes(n, [&](std::size_t at, auto width) {
        std::array<std::uint8_t, decltype(width)::value> block;
        std::memcpy(block.data(), src + at, width);
        for (std::uint8_t& byte : block) {
            byte = static_cast<std::uint8_t>(byte ^ flip);
        }
        std::memcpy(dst + at, block.data(), width);
    });
}

void fillBytes(std::uint8_t* dst, std::uint8_t value, std::size_t n) noexcept
{
    std::array<std::uint8_t, 16> pattern;
    pattern.fill(value);
    coverBytes(n, [&](std::size_t at, auto width) { std::memcpy(dst + at, pattern.data(), width); });
}

// Bit i of low (i = 0..63) and of high (i = 0..7, standing for byte 64 + i)
// is set when byte i of the row equals byte i + 1. Byte 71 has no right
// neighbour within the row, so the top mark is always clear.
struct NeighbourMarks {
    std::uint64_t low;
    std::uint64_t high;
};

#if defined(__SSE2__)

// Bit j: p[j] == p[j + 1], for j = 0..15; reads p[0..16].
std::uint64_t equalNeighbours16(const std::uint8_t* p) noexcept
{
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    return static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, next)));
}

NeighbourMarks markEqualNeighbours(const std::uint8_t* row) noexcept
{
    // The last block starts at byte 55 so that it ends at byte 71.
    return {equalNeighbours16(row) | equalNeighbours16(row + 16) << 16 |
                equalNeighbours16(row + 32) << 32 | equalNeighbours16(row + 48) << 48,
            equalNeighbours16(row + 55) >> 9};
}

#else

// Byte j of the result is p[j], whatever the machine's byte order.
std::uint64_t loadLittleEndian(const std::uint8_t* p) noexcept
{
    std::uint64_t word = 0;
    for (unsigned j = 0; j < 8; ++j) {
        word |= std::uint64_t{p[j]} << (8 * j);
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

NeighbourMarks markEqualNeighbours(const std::uint8_t* row) noexcept
{
    std::uint64_t low = 0;
    for (unsigned i = 0; i < 64; i += 8) {
        low |= equalNeighbours8(row + i) << i;
    }
    // The last block starts at byte 63 so that it ends at byte 71.
    return {low, equalNeighbours8(row + 63) >> 1};
}

#endif

[[nodiscard]] bool isMarked(const NeighbourMarks& marks, std::size_t p) noexcept
{
    const std::uint64_t word = p < 64 ? marks.low >> p : marks.high >> (p - 64);
    return (word & 1U) != 0;
}

// Number of consecutive marks from p on that equal `marked`, not counting
// past the row's end.
[[nodiscard]] std::size_t stretchFrom(const NeighbourMarks& marks, std::size_t p,
                                      bool marked) noexcept
{
    const std::uint64_t low = marked ? marks.low : ~marks.low;
    const std::uint64_t high = marked ? marks.high : ~marks.high;
    std::size_t length = 0;
    if (p < 64) {
        length = static_cast<std::size_t>(std::countr_one(low >> p));
        if (length == 64 - p) {
            length += static_cast<std::size_t>(std::countr_one(high));
        }
    } else {
        length = static_cast<std::size_t>(std::countr_one(high >> (p - 64)));
    }
    return length < MACPAINT_ROW_BYTES - p ? length : MACPAINT_ROW_BYTES - p;
}

} // namespace

DecodeResult rleDecodeRow(std::span<const std::uint8_t> input, std::size_t position,
                          std::span<std::uint8_t, MACPAINT_ROW_BYTES> row) noexcept
{
    const std::uint8_t* const in = input.data();
    const std::size_t size = input.size();
    std::uint8_t* const out = row.data();
    std::size_t count = 0;
    while (count < MACPAINT_ROW_BYTES) {
        if (position >= size) {
            return {DecodeOutcome::exhausted, 0};
        }
        const std::uint8_t header = in[position++];
        if (header == NO_OP) {
            continue;
        }
        const bool literal = header < NO_OP;
        const std::size_t n = literal ? std::size_t{header} + 1 : 257 - std::size_t{header};
        if (n > MACPAINT_ROW_BYTES - count) {
            return {DecodeOutcome::overrun, 0};
        }
        if (literal) {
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
    return {DecodeOutcome::complete, position};
}

std::size_t rleEncodeRow(std::span<const std::uint8_t, MACPAINT_ROW_BYTES> row, bool invert,
                         std::span<std::uint8_t, MAX_CODED_ROW_BYTES> out) noexcept
{
    const std::uint8_t* const in = row.data();
    std::uint8_t* const code = out.data();
    const std::uint8_t flip = invert ? 0xFF : 0x00;
    const NeighbourMarks marks = markEqualNeighbours(in);
    std::size_t p = 0;
    std::size_t written = 0;
    while (p < MACPAINT_ROW_BYTES) {
        if (isMarked(marks, p)) {
            const std::size_t run = stretchFrom(marks, p, true) + 1;
            code[written] = static_cast<std::uint8_t>(257 - run);
            code[written + 1] = static_cast<std::uint8_t>(in[p] ^ flip);
            written += REPEAT_CODE_BYTES;
            p += run;
        } else {
            // The literal's bytes are contiguous in the row, so they are
            // copied from it directly once the stretch's length is known.
            const std::size_t singles = stretchFrom(marks, p, false);
            code[written] = static_cast<std::uint8_t>(singles - 1);
            copyFlipped(code + written + 1, in + p, singles, flip);
            written += singles + 1;
            p += singles;
        }
    }
    return written;
}

} // namespace macpaint
