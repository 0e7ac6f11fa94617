// Shared helpers of the row codec tests: building rows and code sequences,
// exact-size heap buffers (so that AddressSanitizer sees a one-byte over-read
// or over-write), the reference encoder and a checker of the encoder's one
// form.
#ifndef TESTS_CODEC_CODEC_SUPPORT_H
#define TESTS_CODEC_CODEC_SUPPORT_H

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/reference.h"
#include "macpaint/layout.h"
#include "macpaint/rle.h"

namespace macpaint {

// Readable outcomes in failure messages.
inline std::ostream& operator<<(std::ostream& os, DecodeOutcome outcome)
{
    switch (outcome) {
    case DecodeOutcome::complete:
        return os << "complete";
    case DecodeOutcome::overrun:
        return os << "overrun";
    case DecodeOutcome::exhausted:
        return os << "exhausted";
    }
    return os << "outcome " << static_cast<int>(outcome);
}

inline std::ostream& operator<<(std::ostream& os, CodecPath path)
{
    switch (path) {
    case CodecPath::portable:
        return os << "portable path";
    case CodecPath::sse2:
        return os << "SSE2 path";
    }
    return os << "path " << static_cast<int>(path);
}

} // namespace macpaint

namespace codec_test {

using macpaint::MAX_CODED_ROW_BYTES;

using Bytes = std::vector<std::uint8_t>;
using Row = std::array<std::uint8_t, MACPAINT_ROW_BYTES>;

inline constexpr std::uint8_t NO_OP = 0x80;

// The format written straight from its rules, one byte at a time, as the
// fuzzers and the reliability tests have it: its row encoder is the plain
// form of the one under test.

// Concatenates byte sequences: cat({0x47}, ascending(0, 72)).
inline Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

inline Bytes fill(std::size_t count, std::uint8_t value)
{
    return Bytes(count, value);
}

// first, first + 1, ... (count values, wrapping at 256).
inline Bytes ascending(std::uint8_t first, std::size_t count)
{
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<std::uint8_t>(first + i);
    }
    return bytes;
}

// first, first - 1, ... (count values, wrapping at 0).
inline Bytes descending(std::uint8_t first, std::size_t count)
{
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<std::uint8_t>(first - i);
    }
    return bytes;
}

inline Bytes repeated(const Bytes& pattern, std::size_t times)
{
    Bytes bytes;
    for (std::size_t i = 0; i < times; ++i) {
        bytes.insert(bytes.end(), pattern.begin(), pattern.end());
    }
    return bytes;
}

// A row from exactly 72 bytes; fails the test (and returns zeros) otherwise.
inline Row toRow(const Bytes& bytes)
{
    Row row{};
    EXPECT_EQ(bytes.size(), MACPAINT_ROW_BYTES) << "row builder gave a wrong length";
    std::copy_n(bytes.begin(), std::min(bytes.size(), row.size()), row.begin());
    return row;
}

inline Row complemented(const Row& row)
{
    Row out{};
    std::transform(row.begin(), row.end(), out.begin(),
                   [](std::uint8_t b) { return static_cast<std::uint8_t>(~b); });
    return out;
}

// A heap block of exactly size bytes, so that any access past either end is
// a heap-buffer-overflow under AddressSanitizer.
class ExactBuffer {
public:
    explicit ExactBuffer(std::size_t size) : size_(size), bytes_(std::make_unique<std::uint8_t[]>(size)) {}
    explicit ExactBuffer(std::span<const std::uint8_t> content) : ExactBuffer(content.size())
    {
        std::copy(content.begin(), content.end(), bytes_.get());
    }

    [[nodiscard]] std::span<std::uint8_t> bytes() { return {bytes_.get(), size_}; }
    [[nodiscard]] std::span<const std::uint8_t> bytes() const { return {bytes_.get(), size_}; }

private:
    std::size_t size_;
    std::unique_ptr<std::uint8_t[]> bytes_;
};

// The decoder's destination: a heap block of exactly one row.
class ExactRow {
public:
    ExactRow() : buffer_(MACPAINT_ROW_BYTES) {}

    [[nodiscard]] std::span<std::uint8_t, MACPAINT_ROW_BYTES> span()
    {
        return std::span<std::uint8_t, MACPAINT_ROW_BYTES>(buffer_.bytes().data(),
                                                           MACPAINT_ROW_BYTES);
    }
    [[nodiscard]] Row value() const
    {
        Row row{};
        std::copy_n(buffer_.bytes().begin(), MACPAINT_ROW_BYTES, row.begin());
        return row;
    }

private:
    ExactBuffer buffer_;
};

// The encoder's paths that this processor runs: the portable one always, and
// the SSE2 one where the processor has it. Every encoder test runs on each.
inline std::vector<macpaint::CodecPath> codecPaths()
{
    std::vector<macpaint::CodecPath> paths = {macpaint::CodecPath::portable};
    if (macpaint::fastestCodecPath() != macpaint::CodecPath::portable) {
        paths.push_back(macpaint::fastestCodecPath());
    }
    return paths;
}

struct Decoded {
    macpaint::DecodeResult result;
    Row row;
};

// Decodes from an input held in an exact-size heap block, into an exact row.
inline Decoded decodeExact(std::span<const std::uint8_t> input, std::size_t position)
{
    const ExactBuffer held(input);
    ExactRow row;
    const macpaint::DecodeResult result = macpaint::rleDecodeRow(held.bytes(), position, row.span());
    return {result, row.value()};
}

// Encodes into an exact 96-byte heap block. Every byte past the codes keeps
// its earlier value (a marker), so callers can see that nothing was stored
// beyond the codes the encoder reports.
struct Encoded {
    Bytes codes;
    bool untouchedPastCodes;
};

inline Encoded encodeExact(const Row& row, bool invert, macpaint::CodecPath path)
{
    constexpr std::uint8_t marker = 0xA5;
    const ExactBuffer input(row);
    ExactBuffer out(MAX_CODED_ROW_BYTES);
    std::fill(out.bytes().begin(), out.bytes().end(), marker);
    const std::size_t written = macpaint::rleEncodeRow(
        std::span<const std::uint8_t, MACPAINT_ROW_BYTES>(input.bytes().data(), MACPAINT_ROW_BYTES), invert,
        std::span<std::uint8_t, MAX_CODED_ROW_BYTES>(out.bytes().data(), MAX_CODED_ROW_BYTES), path);
    const std::size_t kept = std::min(written, MAX_CODED_ROW_BYTES);
    const auto codesEnd = out.bytes().begin() + static_cast<std::ptrdiff_t>(kept);
    return {Bytes(out.bytes().begin(), codesEnd),
            written <= MAX_CODED_ROW_BYTES &&
                std::all_of(codesEnd, out.bytes().end(), [](std::uint8_t b) { return b == marker; })};
}

// The same codes with every data byte complemented, headers kept: what the
// encoder writes for a row when its invert flag is set. Expects codes that
// consist of whole literal and repeat codes.
inline Bytes complementData(const Bytes& codes)
{
    Bytes out = codes;
    std::size_t at = 0;
    while (at < out.size()) {
        const std::uint8_t header = out[at++];
        const std::size_t data = header < NO_OP ? std::size_t{header} + 1 : header > NO_OP ? 1 : 0;
        for (std::size_t i = 0; i < data && at < out.size(); ++i, ++at) {
            out[at] = static_cast<std::uint8_t>(~out[at]);
        }
    }
    return out;
}

// Checks that codes are the encoder's one form for row: 2..96 bytes, no
// no-op, literal headers 00..47, repeat headers B9..FF, never two literal
// codes in a row, codes standing for exactly 72 bytes, and every pair of equal
// neighbouring row bytes inside one repeat code.
inline void expectEncoderForm(const Row& row, const Bytes& codes)
{
    EXPECT_GE(codes.size(), 2U);
    EXPECT_LE(codes.size(), MAX_CODED_ROW_BYTES);
    std::array<std::size_t, MACPAINT_ROW_BYTES> codeOf{};
    std::vector<bool> isRepeat;
    std::size_t at = 0;
    std::size_t produced = 0;
    bool lastWasLiteral = false;
    while (at < codes.size() && produced < MACPAINT_ROW_BYTES) {
        const std::size_t header = codes[at];
        ASSERT_NE(header, NO_OP) << "no-op at code byte " << at;
        const bool literal = header < NO_OP;
        if (literal) {
            ASSERT_LE(header, 0x47U) << "literal header at code byte " << at;
            EXPECT_FALSE(lastWasLiteral) << "two literal codes in a row, at code byte " << at;
        } else {
            ASSERT_GE(header, 0xB9U) << "repeat header at code byte " << at;
        }
        const std::size_t length = literal ? header + 1 : 257 - header;
        ASSERT_LE(produced + length, MACPAINT_ROW_BYTES) << "code at byte " << at << " overruns the row";
        for (std::size_t i = 0; i < length; ++i) {
            codeOf[produced + i] = isRepeat.size();
        }
        isRepeat.push_back(!literal);
        lastWasLiteral = literal;
        produced += length;
        at += 1 + (literal ? length : 1);
    }
    EXPECT_EQ(produced, MACPAINT_ROW_BYTES) << "codes stand for a wrong number of bytes";
    EXPECT_EQ(at, codes.size()) << "codes end at a wrong byte";
    for (std::size_t i = 0; i + 1 < MACPAINT_ROW_BYTES; ++i) {
        if (row[i] == row[i + 1]) {
            EXPECT_TRUE(codeOf[i] == codeOf[i + 1] && isRepeat[codeOf[i]])
                << "equal bytes " << i << " and " << i + 1 << " are not inside one repeat code";
        }
    }
}

// Encodes row on every path this processor runs, with the invert flag clear
// and then set: the codes must be the reference encoder's, keep to the
// encoder's form with nothing stored past them, and decode to the row (or
// its complement) taking exactly their bytes.
inline void expectRoundTrip(const Row& row)
{
    for (const macpaint::CodecPath path : codecPaths()) {
        for (const bool invert : {false, true}) {
            SCOPED_TRACE(::testing::Message() << path << (invert ? ", inverted" : ", not inverted"));
            const Encoded encoded = encodeExact(row, invert, path);
            ASSERT_EQ(encoded.codes, reference::encodeRow(row, invert));
            EXPECT_TRUE(encoded.untouchedPastCodes);
            expectEncoderForm(row, encoded.codes);
            const Decoded decoded = decodeExact(encoded.codes, 0);
            ASSERT_EQ(decoded.result.outcome, macpaint::DecodeOutcome::complete);
            EXPECT_EQ(decoded.result.next, encoded.codes.size());
            EXPECT_EQ(decoded.row, invert ? complemented(row) : row);
        }
    }
}

} // namespace codec_test

#endif // TESTS_CODEC_CODEC_SUPPORT_H
