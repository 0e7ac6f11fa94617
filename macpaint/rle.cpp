// PackBits row codec.
//
// Bytes move in blocks of fixed size (16, 8, 4, 2 or 1), overlapping where a
// length is not a multiple of the block, so that every move is a few plain
// register moves rather than a byte loop or a library call.
//
// Decoder: a row that is one code (72 copies, or a literal of 72), the
// commonest row in a drawing, is moved at once. Other rows go code by code.
// While at least FAST_INPUT_BYTES of input remain at the row's start, the
// codes of one row cannot run past the input (each stands for at least one
// of the row's 72 bytes and takes at most one byte more than it stands for),
// so each code moves its first block before anything is checked, and a code
// of at most one block, the commonest by far, is then checked only for
// where it leaves the row; a longer one is checked against the row before
// its further blocks. Blocks run on into the bytes of the codes that follow
// or past the row's end, so such a row is built on the stack, a block longer
// than a row, and only its 72 bytes go to the caller's row. A no-op, which
// stands for no byte, and rows near the input's end go code by code with
// every check, straight into the caller's row, and move exactly. No byte
// past the input is read and none past the row stored.
//
// Encoder: first marks, for each row byte, whether it equals its right
// neighbour (16 bytes at a time with SSE2, where the caller's path says the
// processor has it, or 8 at a time in integer arithmetic). A row of one run
// or one literal is coded at once. Any other row is copied, flipped where
// the caller inverts, into a work row with a block of slack, and its codes
// are read off the edges of the marks, two edges a run, walking the set bits
// of the word that holds them; the bytes between two runs are the singles of
// one literal, moved in whole blocks from the work row. The codes are built
// in a work buffer with a block of slack and moved to the caller's span
// exactly, so that nothing is stored past them.
#include "macpaint/rle.h"

#include <array>
#include <bit>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <emmintrin.h>
#endif

namespace macpaint {
namespace {

constexpr std::uint8_t NO_OP = 0x80;
constexpr std::uint8_t WHOLE_ROW_LITERAL = 0x47;  // 72 bytes follow
constexpr std::uint8_t WHOLE_ROW_REPEAT = 0xB9;   // 72 copies of the next byte
constexpr std::size_t REPEAT_CODE_BYTES = 2;
constexpr std::size_t BLOCK_BYTES = 16;
// Input enough for a whole row's codes, no-ops aside, from its start: codes
// of at most 72 + 72 bytes together, the last block of the last literal
// reading at most a block less one byte beyond.
constexpr std::size_t FAST_INPUT_BYTES = 2 * MACPAINT_ROW_BYTES + BLOCK_BYTES;

template <std::size_t N>
using Width = std::integral_constant<std::size_t, N>;

// Calls put(offset, width) with constant widths whose blocks together cover
// bytes [0, n) exactly, 1 <= n <= 96 (one coded row).
template <typename Put>
[[gnu::always_inline]] inline void coverBytes(std::size_t n, Put&& put) noexcept
{
    if (n < 2) {
        put(std::size_t{0}, Width<1>{});
    } else if (n < 4) {
        put(std::size_t{0}, Width<2>{});
        put(n - 2, Width<2>{});
    } else if (n < 8) {
        put(std::size_t{0}, Width<4>{});
        put(n - 4, Width<4>{});
    } else if (n < 16) {
        put(std::size_t{0}, Width<8>{});
        put(n - 8, Width<8>{});
    } else {
        for (std::size_t at = 0; at + 16 < n; at += 16) {
            put(at, Width<16>{});
        }
        put(n - 16, Width<16>{});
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

// Copies one block, exclusive-or'ed with flip (all bits clear or all set)
// 32 bits at a time.
[[gnu::always_inline]] inline void copyBlockFlipped(std::uint8_t* dst, const std::uint8_t* src,
                                                    std::uint32_t flip) noexcept
{
    std::array<std::uint32_t, BLOCK_BYTES / 4> block;
    std::memcpy(block.data(), src, BLOCK_BYTES);
    for (std::uint32_t& word : block) {
        word ^= flip;
    }
    std::memcpy(dst, block.data(), BLOCK_BYTES);
}

// Copies the 72 bytes of a row, exclusive-or'ed with flip, the last block
// overlapping the one before it.
[[gnu::always_inline]] inline void copyRowFlipped(std::uint8_t* dst, const std::uint8_t* src,
                                                  std::uint32_t flip) noexcept
{
    for (std::size_t at = 0; at + BLOCK_BYTES < MACPAINT_ROW_BYTES; at += BLOCK_BYTES) {
        copyBlockFlipped(dst + at, src + at, flip);
    }
    constexpr std::size_t last = MACPAINT_ROW_BYTES - BLOCK_BYTES;
    copyBlockFlipped(dst + last, src + last, flip);
}

[[nodiscard]] std::size_t codeLength(std::uint8_t header) noexcept
{
    return rleCodeLength(header);
}

// Any codes, from the code at in[position], with count bytes of the row
// already stored. Out of line, like encodeCodes, so that a row of one code
// pays for nothing else.
[[gnu::noinline]] DecodeResult decodeCodes(const std::uint8_t* in, std::size_t size,
                                           std::size_t position, std::size_t count,
                                           std::uint8_t* out) noexcept
{
    for (;;) {
        // A code of at most a block while a whole block fits in the row and
        // in the input after the header can neither overrun the row nor run
        // out of input: it moves one block, and the bytes stored past it are
        // overwritten by the codes that follow. (A no-op comes out as 129
        // bytes and stops this too.)
        while (count <= MACPAINT_ROW_BYTES - BLOCK_BYTES && position < size &&
               size - position > BLOCK_BYTES) {
            const std::uint8_t header = in[position];
            const std::size_t n = codeLength(header);
            if (n > BLOCK_BYTES) {
                break;
            }
            if (header < NO_OP) {
                copyBytes(out + count, in + position + 1, BLOCK_BYTES);
                position += n + 1;
            } else {
                fillBytes(out + count, in[position + 1], BLOCK_BYTES);
                position += REPEAT_CODE_BYTES;
            }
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

// The value byte in every byte of a 32-bit word.
[[nodiscard]] std::uint32_t spread(std::uint8_t value) noexcept
{
    return value * std::uint32_t{0x0101'0101};
}

// Stores one block of a repeat code: the word that spread() made, block
// over.
[[gnu::always_inline]] inline void fillBlock(std::uint8_t* dst, std::uint32_t pattern) noexcept
{
    for (std::size_t at = 0; at < BLOCK_BYTES; at += sizeof pattern) {
        std::memcpy(dst + at, &pattern, sizeof pattern);
    }
}

// A row's codes with at least FAST_INPUT_BYTES of input from the first,
// built in a row of the stack with a block to spare and copied to row when
// whole. Each code first moves one block and only then looks at its length:
// a code of a block or less is then done (one that overruns the row has
// stored into the spare block alone), and a longer one is checked against
// the row before its further blocks. A no-op comes out as a repeat of 129,
// longer than any row, and hands the row so far to decodeCodes. Lengths are
// worked out from the header where they are needed, which leaves the loop
// few enough values to keep them all in registers that need no saving.
[[gnu::noinline]] DecodeResult decodeRow(const std::uint8_t* in, std::size_t size,
                                         std::size_t position, std::uint8_t* row) noexcept
{
    std::array<std::uint8_t, MACPAINT_ROW_BYTES + BLOCK_BYTES> staged;
    std::uint8_t* const out = staged.data();
    const std::uint8_t* from = in + position;
    std::uint8_t* to = out;
    std::uint8_t* const end = out + MACPAINT_ROW_BYTES;
    do {
        const std::size_t header = *from;
        if (header < NO_OP) {
            std::memcpy(to, from + 1, BLOCK_BYTES);
            if (header >= BLOCK_BYTES) [[unlikely]] {
                if (header >= static_cast<std::size_t>(end - to)) {
                    return {DecodeOutcome::overrun, 0};
                }
                std::memcpy(to + 16, from + 17, BLOCK_BYTES);
                if (header >= 32) {
                    std::memcpy(to + 32, from + 33, BLOCK_BYTES);
                    if (header >= 48) {
                        std::memcpy(to + 48, from + 49, BLOCK_BYTES);
                        if (header >= 64) {
                            std::memcpy(to + 64, from + 65, BLOCK_BYTES);
                        }
                    }
                }
            }
            to += header + 1;
            from += header + 2;
        } else {
            const std::uint32_t pattern = spread(from[1]);
            fillBlock(to, pattern);
            if (header < 257 - BLOCK_BYTES) [[unlikely]] {
                const std::size_t n = 257 - header;
                if (n > static_cast<std::size_t>(end - to)) {
                    if (header == NO_OP) {
                        std::memcpy(row, out, MACPAINT_ROW_BYTES);
                        return decodeCodes(in, size, static_cast<std::size_t>(from - in),
                                           static_cast<std::size_t>(to - out), row);
                    }
                    return {DecodeOutcome::overrun, 0};
                }
                fillBlock(to + 16, pattern);
                if (n > 32) {
                    fillBlock(to + 32, pattern);
                    if (n > 48) {
                        fillBlock(to + 48, pattern);
                        if (n > 64) {
                            fillBlock(to + 64, pattern);
                        }
                    }
                }
            }
            to += 257 - header;
            from += REPEAT_CODE_BYTES;
        }
    } while (to < end);
    if (to != end) {
        return {DecodeOutcome::overrun, 0};
    }
    std::memcpy(row, out, MACPAINT_ROW_BYTES);
    return {DecodeOutcome::complete, static_cast<std::size_t>(from - in)};
}

// Bit i of words[0] (i = 0..63) and of words[1] (i = 0..7, standing for byte
// 64 + i) is set when byte i of the row equals byte i + 1. Byte 71 has no
// right neighbour within the row, so the top mark is always clear.
struct RowMarks {
    std::array<std::uint64_t, 2> words;
};

constexpr std::uint64_t ALL_MARKED_HIGH = 0x7F;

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

RowMarks markEqualNeighboursPortable(const std::uint8_t* row) noexcept
{
    std::uint64_t low = 0;
    for (unsigned i = 0; i < 64; i += 8) {
        low |= equalNeighbours8(row + i) << i;
    }
    // The last block starts at byte 63 so that it ends at byte 71.
    return {{low, equalNeighbours8(row + 63) >> 1}};
}

#if defined(__x86_64__) || defined(__i386__)

// Bit j: p[j] == p[j + 1], for j = 0..15; reads p[0..16].
[[gnu::target("sse2")]] std::uint64_t equalNeighbours16(const std::uint8_t* p) noexcept
{
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, next)));
}

[[gnu::target("sse2")]] RowMarks markEqualNeighboursSse2(const std::uint8_t* row) noexcept
{
    // The last block starts at byte 55 so that it ends at byte 71.
    return {{equalNeighbours16(row) | equalNeighbours16(row + 16) << 16 |
                 equalNeighbours16(row + 32) << 32 | equalNeighbours16(row + 48) << 48,
             equalNeighbours16(row + 55) >> 9}};
}

#endif

// The number of low bits of x that are clear, x not zero; taken in halves
// where the machine's words are 32 bits wide, where it would be a library
// call.
[[nodiscard]] unsigned lowestSetBit(std::uint64_t x) noexcept
{
    if constexpr (sizeof(std::size_t) >= sizeof(std::uint64_t)) {
        return static_cast<unsigned>(std::countr_zero(x));
    } else {
        const auto low = static_cast<std::uint32_t>(x);
        return low != 0 ? static_cast<unsigned>(std::countr_zero(low))
                        : 32 + static_cast<unsigned>(
                                   std::countr_zero(static_cast<std::uint32_t>(x >> 32)));
    }
}

// The bytes a row is coded from: the row with every byte exclusive-or'ed
// with the flip, then a block of zeros, so that a literal moves whole blocks
// and may read past the row's end.
using WorkRow = std::array<std::uint8_t, MACPAINT_ROW_BYTES + BLOCK_BYTES>;
// The codes are built here, then moved to the caller's span exactly: a
// literal's last block may store up to a block less one byte past them.
using WorkCodes = std::array<std::uint8_t, MAX_CODED_ROW_BYTES + BLOCK_BYTES>;

// Any row but a single run or a single literal. A run starts at a byte whose
// mark is set after a clear one and ends at the first byte whose mark is
// clear after a set one (the last of its equal bytes), so the edges of the
// marks, one exclusive-or for the whole row, come in pairs, one a run; the
// bytes between one run and the next are the singles of a literal. The top
// mark is clear, so every run ends within the row. A pair may straddle
// bytes 63 and 64, where the marks pass from one word to the other.
[[gnu::always_inline]] inline std::size_t encodeCodes(const WorkRow& in, RowMarks marks,
                                                      std::uint8_t* out) noexcept
{
    WorkCodes codes;
    std::uint8_t* at = codes.data();

    const std::uint64_t low = marks.words[0];
    const std::uint64_t high = marks.words[1];
    std::uint64_t edges = low ^ (low << 1);
    std::uint64_t edgesHigh = (high ^ (high << 1) ^ (low >> 63)) & 0xFF;  // bytes 64..71

    unsigned next = 0;  // the first byte not yet coded
    // The singles from next up to end, if any, as one literal, whose header
    // is its length less one.
    const auto literal = [&](unsigned end) {
        if (end > next) {
            const std::size_t header = end - next - 1;
            at[0] = static_cast<std::uint8_t>(header);
            std::memcpy(at + 1, in.data() + next, BLOCK_BYTES);
            if (header >= BLOCK_BYTES) [[unlikely]] {
                for (std::size_t done = BLOCK_BYTES; done <= header; done += BLOCK_BYTES) {
                    std::memcpy(at + 1 + done, in.data() + next + done, BLOCK_BYTES);
                }
            }
            at += header + 2;
        }
    };
    // The literal before it, then the run of bytes first..last.
    const auto run = [&](unsigned first, unsigned last) {
        literal(first);
        at[0] = static_cast<std::uint8_t>(first - last);  // 257 - (last - first + 1)
        at[1] = in[first];
        at += REPEAT_CODE_BYTES;
        next = last + 1;
    };
    while (edges != 0) {
        const unsigned first = lowestSetBit(edges);
        edges &= edges - 1;
        if (edges == 0) {
            run(first, 64 + lowestSetBit(edgesHigh));
            edgesHigh &= edgesHigh - 1;
            break;
        }
        run(first, lowestSetBit(edges));
        edges &= edges - 1;
    }
    while (edgesHigh != 0) {
        const unsigned first = 64 + lowestSetBit(edgesHigh);
        edgesHigh &= edgesHigh - 1;
        run(first, 64 + lowestSetBit(edgesHigh));
        edgesHigh &= edgesHigh - 1;
    }
    literal(MACPAINT_ROW_BYTES);

    // Most rows take 16 code bytes or more: those are tested for first.
    const auto length = static_cast<std::size_t>(at - codes.data());
    if (length >= BLOCK_BYTES) [[likely]] {
        for (std::size_t done = 0; done + BLOCK_BYTES < length; done += BLOCK_BYTES) {
            std::memcpy(out + done, codes.data() + done, BLOCK_BYTES);
        }
        std::memcpy(out + length - BLOCK_BYTES, codes.data() + length - BLOCK_BYTES, BLOCK_BYTES);
    } else {
        copyBytes(out, codes.data(), length);
    }
    return length;
}

[[gnu::noinline]] std::size_t encodeCodesPortable(const WorkRow& in, RowMarks marks,
                                                  std::uint8_t* out) noexcept
{
    return encodeCodes(in, marks, out);
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::noinline, gnu::target("sse2")]] std::size_t
encodeCodesSse2(const WorkRow& in, RowMarks marks, std::uint8_t* out) noexcept
{
    return encodeCodes(in, marks, out);
}
#endif

// The whole row, its marks made by mark: a single run and a single literal
// at once, any other row by codes.
template <typename Mark, typename Codes>
[[gnu::always_inline]] inline std::size_t encodeRow(const std::uint8_t* in, std::uint32_t flip,
                                                    std::uint8_t* code, Mark mark,
                                                    Codes codes) noexcept
{
    const RowMarks marks = mark(in);
    const auto [low, high] = marks.words;
    if (low == ~std::uint64_t{0} && high == ALL_MARKED_HIGH) {
        code[0] = WHOLE_ROW_REPEAT;
        code[1] = static_cast<std::uint8_t>(in[0] ^ flip);
        return REPEAT_CODE_BYTES;
    }
    if ((low | high) == 0) {
        code[0] = WHOLE_ROW_LITERAL;
        copyRowFlipped(code + 1, in, flip);
        return 1 + MACPAINT_ROW_BYTES;
    }
    // Made here, where the marks have just read the same blocks of the row.
    WorkRow work;
    copyRowFlipped(work.data(), in, flip);
    std::memset(work.data() + MACPAINT_ROW_BYTES, 0, BLOCK_BYTES);
    return codes(work, marks, code);
}

} // namespace

StreamResult rleDecodeStream(std::span<const std::uint8_t> input, std::size_t position,
                             std::span<std::uint8_t> out) noexcept
{
    StreamResult result{DecodeOutcome::complete, position, 0, 0};
    // Counts the row boundaries strictly inside the n bytes stored from count.
    const auto store = [&result](std::size_t n) noexcept {
        if (n > 1) {
            result.crossed += (result.produced + n - 1) / MACPAINT_ROW_BYTES -
                              result.produced / MACPAINT_ROW_BYTES;
        }
        result.produced += n;
    };
    while (result.produced < out.size()) {
        if (position >= input.size()) {
            result.outcome = DecodeOutcome::exhausted;
            result.next = position;
            return result;
        }
        const std::uint8_t header = input[position];
        if (header == NO_OP) {
            ++position;
            continue;
        }
        const std::size_t n = codeLength(header);
        const std::size_t room = out.size() - result.produced;
        const std::size_t kept = n < room ? n : room;
        std::uint8_t* const to = out.data() + result.produced;
        if (header < NO_OP) {
            const std::size_t available = input.size() - position - 1;
            if (available < n) {
                const std::size_t partial = available < kept ? available : kept;
                std::memcpy(to, input.data() + position + 1, partial);
                store(partial);
                result.outcome = DecodeOutcome::exhausted;
                result.next = position;
                return result;
            }
            std::memcpy(to, input.data() + position + 1, kept);
            position += n + 1;
        } else {
            if (input.size() - position < REPEAT_CODE_BYTES) {
                result.outcome = DecodeOutcome::exhausted;
                result.next = position;
                return result;
            }
            std::memset(to, input[position + 1], kept);
            position += REPEAT_CODE_BYTES;
        }
        store(kept);
        if (kept < n) {
            result.outcome = DecodeOutcome::overrun;
            break;
        }
    }
    result.next = position;
    return result;
}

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
        if (left >= FAST_INPUT_BYTES) {
            return decodeRow(in, size, position, out);
        }
    }
    return decodeCodes(in, size, position, 0, out);
}

CodecPath fastestCodecPath() noexcept
{
#if defined(__x86_64__)
    return CodecPath::sse2;
#elif defined(__i386__)
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    const bool known = __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0;
    return known && (edx & bit_SSE2) != 0 ? CodecPath::sse2 : CodecPath::portable;
#else
    return CodecPath::portable;
#endif
}

std::size_t rleEncodeRowPortable(std::span<const std::uint8_t, MACPAINT_ROW_BYTES> row,
                                 bool invert,
                                 std::span<std::uint8_t, MAX_CODED_ROW_BYTES> out) noexcept
{
    return encodeRow(row.data(), invert ? ~std::uint32_t{0} : 0, out.data(), markEqualNeighboursPortable,
                     encodeCodesPortable);
}

#if defined(__x86_64__) || defined(__i386__)
// Everything it inlines is built for SSE2 too, the whole-row literal's
// complemented copy included.
[[gnu::target("sse2")]] std::size_t
rleEncodeRowSse2(std::span<const std::uint8_t, MACPAINT_ROW_BYTES> row, bool invert,
                 std::span<std::uint8_t, MAX_CODED_ROW_BYTES> out) noexcept
{
    return encodeRow(row.data(), invert ? ~std::uint32_t{0} : 0, out.data(), markEqualNeighboursSse2,
                     encodeCodesSse2);
}
#endif

} // namespace macpaint
