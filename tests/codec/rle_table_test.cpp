// The row codec byte for byte: rows with the exact codes the encoder writes
// for them, and code sequences with what the decoder makes of them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec_support.h"

namespace codec_test {
namespace {

using macpaint::DecodeOutcome;

template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& param)
{
    return param.param.name;
}

struct EncodeCase {
    std::string name;
    Bytes row;
    Bytes codes;     // invert flag clear
    Bytes inverted;  // invert flag set; empty: codes with the data complemented
};

void PrintTo(const EncodeCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<EncodeCase> encodeCases()
{
    const Bytes distinct72 = ascending(0x00, 72);
    return {
        {"AllWhite", fill(72, 0x00), {0xB9, 0x00}, {0xB9, 0xFF}},
        {"AllBlack", fill(72, 0xFF), {0xB9, 0xFF}, {0xB9, 0x00}},
        {"SeventyTwoDistinct", distinct72, cat({{0x47}, distinct72}), cat({{0x47}, descending(0xFF, 72)})},
        {"AlternatingNeverEqual", repeated({0x01, 0x02}, 36), cat({{0x47}, repeated({0x01, 0x02}, 36)}), {}},
        {"SingleThenPairWorstCase", repeated({0x01, 0x02, 0x02}, 24), repeated({0x00, 0x01, 0xFF, 0x02}, 24),
         repeated({0x00, 0xFE, 0xFF, 0xFD}, 24)},
        {"PairThenSingleWorstCase", repeated({0x01, 0x01, 0x02}, 24), repeated({0xFF, 0x01, 0x00, 0x02}, 24), {}},
        {"RunThenLastSingle", cat({fill(71, 0x05), {0x06}}), {0xBA, 0x05, 0x00, 0x06}, {}},
        {"FirstSingleThenRun", cat({{0x06}, fill(71, 0x05)}), {0x00, 0x06, 0xBA, 0x05}, {}},
        {"PairThenRun", cat({{0x33, 0x33}, fill(70, 0x00)}), {0xFF, 0x33, 0xBB, 0x00}, {0xFF, 0xCC, 0xBB, 0xFF}},
        {"SingleThenTripleThenRun", cat({{0xAA, 0x55, 0x55, 0x55}, fill(68, 0x00)}),
         {0x00, 0xAA, 0xFE, 0x55, 0xBD, 0x00}, {}},
        {"TwoRunsBackToBack", cat({fill(36, 0xF0), fill(36, 0x0F)}), {0xDD, 0xF0, 0xDD, 0x0F}, {}},
        {"PairAtTheEnd", cat({ascending(0x00, 70), {0x63, 0x63}}), cat({{0x45}, ascending(0x00, 70), {0xFF, 0x63}}),
         {}},
        {"PairAtTheStart", cat({{0x07, 0x07}, ascending(0x0A, 70)}), cat({{0xFF, 0x07, 0x45}, ascending(0x0A, 70)}),
         {}},
        // Beyond the published examples: boundaries of the encoder's blocks
        // (a run ending on byte 63, 64 or 65; a literal ending on byte 71).
        {"RunEndingOnByte63", cat({fill(64, 0x11), ascending(0x20, 8)}), cat({{0xC1, 0x11, 0x07}, ascending(0x20, 8)}),
         {}},
        {"RunEndingOnByte64", cat({fill(65, 0x11), ascending(0x20, 7)}), cat({{0xC0, 0x11, 0x06}, ascending(0x20, 7)}),
         {}},
        {"LiteralAcrossByte64", cat({fill(60, 0x00), ascending(0x01, 12)}),
         cat({{0xC5, 0x00, 0x0B}, ascending(0x01, 12)}), {}},
        {"LiteralAcrossByte64ThenRun", cat({ascending(0x30, 66), fill(6, 0x00)}),
         cat({{0x41}, ascending(0x30, 66), {0xFB, 0x00}}), {}},
        {"LiteralOfTheLastEightBytes", cat({fill(64, 0x00), ascending(0x01, 8)}),
         cat({{0xC1, 0x00, 0x07}, ascending(0x01, 8)}), {}},
        {"EqualPairOnBytes70And71", cat({fill(35, 0x00), fill(35, 0xFF), {0x42, 0x42}}),
         {0xDE, 0x00, 0xDE, 0xFF, 0xFF, 0x42}, {}},
        // Where the encoder's mark words meet (a pair or run across bytes 63
        // and 64, runs after it, a run from byte 64) and literals just over
        // one and two of its blocks.
        {"PairOnBytes63And64", cat({ascending(0x00, 64), {0x3F}, ascending(0x50, 7)}),
         cat({{0x3E}, ascending(0x00, 63), {0xFF, 0x3F, 0x06}, ascending(0x50, 7)}), {}},
        {"RunAcrossByte64ThenTwoRuns", cat({fill(60, 0x00), fill(6, 0x11), fill(3, 0x22), fill(3, 0x33)}),
         {0xC5, 0x00, 0xFB, 0x11, 0xFE, 0x22, 0xFE, 0x33}, {}},
        {"LiteralOf64ThenRunFromByte64", cat({ascending(0x00, 64), fill(8, 0x80)}),
         cat({{0x3F}, ascending(0x00, 64), {0xF9, 0x80}}), {}},
        {"LiteralOf17", cat({fill(2, 0x00), ascending(0x01, 17), fill(53, 0xFF)}),
         cat({{0xFF, 0x00, 0x10}, ascending(0x01, 17), {0xCC, 0xFF}}), {}},
        {"LiteralOf33", cat({fill(2, 0x00), ascending(0x01, 33), fill(37, 0xFF)}),
         cat({{0xFF, 0x00, 0x20}, ascending(0x01, 33), {0xDC, 0xFF}}), {}},
    };
}

class EncodeTable : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTable, WritesTheExactCodes)
{
    const EncodeCase& c = GetParam();
    const Row row = toRow(c.row);
    for (const macpaint::CodecPath path : codecPaths()) {
        SCOPED_TRACE(::testing::Message() << path);
        const Encoded clear = encodeExact(row, false, path);
        EXPECT_EQ(clear.codes, c.codes);
        EXPECT_TRUE(clear.untouchedPastCodes);
        EXPECT_EQ(clear.codes, reference::encodeRow(row, false));
    }
}

TEST_P(EncodeTable, ComplementsDataButNotHeadersWhenInverting)
{
    const EncodeCase& c = GetParam();
    const Bytes expected = c.inverted.empty() ? complementData(c.codes) : c.inverted;
    if (!c.inverted.empty()) {
        EXPECT_EQ(c.inverted, complementData(c.codes)) << "the table itself is inconsistent";
    }
    for (const macpaint::CodecPath path : codecPaths()) {
        SCOPED_TRACE(::testing::Message() << path);
        const Encoded inverted = encodeExact(toRow(c.row), true, path);
        EXPECT_EQ(inverted.codes, expected);
        EXPECT_TRUE(inverted.untouchedPastCodes);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, EncodeTable, ::testing::ValuesIn(encodeCases()),
                         caseName<EncodeCase>);

// Every x86 processor these tests run on (x86-64 machines, natively and
// under Wine) has SSE2: there the encoder must find it, or its SSE2 path
// would go untested and unused.
#if defined(__x86_64__) || defined(__i386__)
TEST(CodecPath, FindsSse2OnThisProcessor)
{
    EXPECT_EQ(macpaint::fastestCodecPath(), macpaint::CodecPath::sse2);
}
#endif

struct DecodeCase {
    std::string name;
    Bytes input;
    std::size_t position;
    DecodeOutcome outcome;
    Bytes row;          // when complete
    std::size_t next;   // when complete
};

void PrintTo(const DecodeCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<DecodeCase> decodeCases()
{
    const Bytes some71 = ascending(0x10, 71);
    const Bytes some72 = ascending(0x80, 72);
    const DecodeOutcome complete = DecodeOutcome::complete;
    const DecodeOutcome overrun = DecodeOutcome::overrun;
    const DecodeOutcome exhausted = DecodeOutcome::exhausted;
    return {
        {"OneRun", {0xB9, 0x00}, 0, complete, fill(72, 0x00), 2},
        {"FirstOfTwoRows", {0xB9, 0x00, 0xB9, 0xFF}, 0, complete, fill(72, 0x00), 2},
        {"SecondOfTwoRows", {0xB9, 0x00, 0xB9, 0xFF}, 2, complete, fill(72, 0xFF), 4},
        {"NoOpSkipped", {0x80, 0xB9, 0x00}, 0, complete, fill(72, 0x00), 3},
        {"TwoNoOpsSkipped", {0x80, 0x80, 0xB9, 0x00}, 0, complete, fill(72, 0x00), 4},
        {"NoOpBetweenCodes", {0xDD, 0x01, 0x80, 0xDD, 0x02}, 0, complete, cat({fill(36, 0x01), fill(36, 0x02)}), 5},
        {"NoOpAfterTheRowBelongsToTheNext", {0xB9, 0x00, 0x80}, 0, complete, fill(72, 0x00), 2},
        {"NoOpAfterCodesBelongsToTheNext", {0xDD, 0x01, 0xDD, 0x02, 0x80}, 0, complete,
         cat({fill(36, 0x01), fill(36, 0x02)}), 4},
        {"OneLiteral", cat({{0x47}, some72}), 0, complete, some72, 73},
        {"LiteralThenOneByteLiteral", cat({{0x46}, some71, {0x00, 0xAA}}), 0, complete, cat({some71, {0xAA}}), 74},
        {"LiteralPairThenRunNotEncoderForm", {0x01, 0x33, 0x33, 0xBB, 0x00}, 0, complete,
         cat({{0x33, 0x33}, fill(70, 0x00)}), 5},
        {"SeventyTwoOneByteLiterals", repeated({0x00, 0x5A}, 72), 0, complete, fill(72, 0x5A), 144},
        {"TrailingBytesNotTaken", cat({{0xB9, 0x00}, fill(10, 0x47)}), 0, complete, fill(72, 0x00), 2},
        {"LiteralThenPairOverruns", cat({{0x46}, some71, {0xFF, 0x00}}), 0, overrun, {}, 0},
        {"SingleThenLongRunOverruns", {0x00, 0xAA, 0xB8, 0x55}, 0, overrun, {}, 0},
        {"RepeatOf128Overruns", {0x81, 0x00}, 0, overrun, {}, 0},
        {"RepeatOf73Overruns", {0xB8, 0x00}, 0, overrun, {}, 0},
        {"LiteralOf128Overruns", cat({{0x7F}, fill(128, 0x01)}), 0, overrun, {}, 0},
        {"LiteralOf73Overruns", cat({{0x48}, fill(73, 0x01)}), 0, overrun, {}, 0},
        // Overrun is known from the header alone: no data byte need follow.
        {"LiteralHeaderAloneOverruns", {0x7F}, 0, overrun, {}, 0},
        {"RepeatHeaderAloneOverruns", {0x00, 0xAA, 0xB8}, 0, overrun, {}, 0},
        {"LastLiteralHeaderAloneOverruns", cat({{0x46}, some71, {0x01}}), 0, overrun, {}, 0},
        {"EmptyInput", {}, 0, exhausted, {}, 0},
        {"StartAtTheEnd", {0xB9, 0x00}, 2, exhausted, {}, 0},
        {"StartBeyondTheEnd", {0xB9, 0x00}, 7, exhausted, {}, 0},
        {"OnlyNoOps", {0x80, 0x80, 0x80}, 0, exhausted, {}, 0},
        {"RepeatWithoutItsValue", {0xB9}, 0, exhausted, {}, 0},
        {"LiteralCutShort", cat({{0x46}, fill(10, 0x01)}), 0, exhausted, {}, 0},
        {"RowEndsBeforeSeventyTwo", {0xDD, 0x01, 0xDE, 0x02}, 0, exhausted, {}, 0},
    };
}

// Two codes of n and 72 - n bytes, n on either side of a multiple of the
// decoder's 16-byte blocks: a literal then a literal, a repeat then a
// repeat (a literal when one byte is left), a literal then a repeat and a
// repeat then a literal.
std::vector<DecodeCase> blockEdgeCases()
{
    const auto literal = [](std::size_t n, std::uint8_t first) {
        return cat({{static_cast<std::uint8_t>(n - 1)}, ascending(first, n)});
    };
    const auto repeat = [](std::size_t n, std::uint8_t value) {
        return Bytes{static_cast<std::uint8_t>(257 - n), value};
    };
    const auto rest = [&](std::size_t n, std::uint8_t value) {
        return n == 1 ? literal(1, value) : repeat(n, value);
    };
    std::vector<DecodeCase> cases;
    for (const std::size_t n : {15U, 16U, 17U, 31U, 32U, 33U, 47U, 48U, 49U, 63U, 64U, 65U, 70U, 71U}) {
        const std::size_t m = MACPAINT_ROW_BYTES - n;
        const std::string sizes = std::to_string(n) + "Then" + std::to_string(m);
        const auto add = [&](const std::string& kinds, const Bytes& first, const Bytes& second,
                             const Bytes& row) {
            const Bytes input = cat({first, second});
            cases.push_back({kinds + sizes, input, 0, DecodeOutcome::complete, row, input.size()});
        };
        add("LiteralsOf", literal(n, 0x01), literal(m, 0x90), cat({ascending(0x01, n), ascending(0x90, m)}));
        add("RepeatsOf", repeat(n, 0xA1), rest(m, 0x1A), cat({fill(n, 0xA1), fill(m, 0x1A)}));
        add("LiteralAndRepeatOf", literal(n, 0x01), rest(m, 0x1A), cat({ascending(0x01, n), fill(m, 0x1A)}));
        add("RepeatAndLiteralOf", repeat(n, 0xA1), literal(m, 0x90), cat({fill(n, 0xA1), ascending(0x90, m)}));
    }
    return cases;
}

class DecodeTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTable, GivesTheOutcome)
{
    const DecodeCase& c = GetParam();
    const Decoded decoded = decodeExact(c.input, c.position);
    ASSERT_EQ(decoded.result.outcome, c.outcome);
    if (c.outcome == DecodeOutcome::complete) {
        EXPECT_EQ(decoded.row, toRow(c.row));
        EXPECT_EQ(decoded.result.next, c.next);
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, DecodeTable, ::testing::ValuesIn(decodeCases()),
                         caseName<DecodeCase>);
INSTANTIATE_TEST_SUITE_P(BlockEdges, DecodeTable, ::testing::ValuesIn(blockEdgeCases()),
                         caseName<DecodeCase>);

// The cases that end complete or overrun, again with more input after them
// than a row's codes can take (160 bytes), where the decoder checks a row
// against the input's end only once: they end the same, whatever follows.
std::vector<DecodeCase> casesFollowedByMore()
{
    std::vector<DecodeCase> cases;
    for (const std::vector<DecodeCase>& table : {decodeCases(), blockEdgeCases()}) {
        for (DecodeCase c : table) {
            if (c.outcome != DecodeOutcome::exhausted) {
                c.input = cat({c.input, fill(160, 0x55)});
                cases.push_back(c);
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(CodesFollowedByMore, DecodeTable,
                         ::testing::ValuesIn(casesFollowedByMore()), caseName<DecodeCase>);


// The stream reading, for the hosts' salvage: codes run on across the
// 72-byte row ends of the output, the row ends inside a code counted; a
// code larger than the room left fills it; a cut input stops where the
// bytes end, a partial literal kept, next at the cut code's header.
TEST(DecodeStream, RunsAcrossRowEnds)
{
    struct Case {
        const char* name;
        Bytes input;
        std::size_t room;
        DecodeOutcome outcome;
        std::size_t next;
        std::size_t produced;
        std::size_t crossed;
        Bytes expected;  // the first `produced` bytes
    };
    Bytes across = {0x81, 0xAA, 0x81, 0x55};  // 128 + 128 over two rows and more
    const std::vector<Case> cases{
        {"ExactRows", {0xB9, 0x01, 0xB9, 0x02}, 144, DecodeOutcome::complete, 4, 144, 0,
         [] { Bytes b = fill(72, 0x01); Bytes c = fill(72, 0x02); b.insert(b.end(), c.begin(), c.end()); return b; }()},
        {"CodesAcross", across, 256, DecodeOutcome::complete, 4, 256, 3,
         [] { Bytes b = fill(128, 0xAA); Bytes c = fill(128, 0x55); b.insert(b.end(), c.begin(), c.end()); return b; }()},
        {"LargerThanTheRoom", {0x81, 0x07}, 100, DecodeOutcome::overrun, 2, 100, 1, fill(100, 0x07)},
        {"NoOpsStandForNothing", {0x80, 0x80, 0xB9, 0x03}, 72, DecodeOutcome::complete, 4, 72, 0, fill(72, 0x03)},
        {"CutLiteral", {0x04, 0x10, 0x11}, 72, DecodeOutcome::exhausted, 0, 2, 0, {0x10, 0x11}},
        {"CutRepeat", {0xB9, 0x01, 0xFE}, 144, DecodeOutcome::exhausted, 2, 72, 0, fill(72, 0x01)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ExactBuffer held(c.input);
        Bytes out(c.room, 0xEE);
        const macpaint::StreamResult result = macpaint::rleDecodeStream(held.bytes(), 0, out);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.next, c.next);
        EXPECT_EQ(result.produced, c.produced);
        EXPECT_EQ(result.crossed, c.crossed);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(c.produced)), c.expected);
    }
}

} // namespace
} // namespace codec_test
