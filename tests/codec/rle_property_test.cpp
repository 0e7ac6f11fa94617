// Properties of the row codec over many rows: the encoder agrees byte for
// byte with a plain reference encoder and keeps to its one form, decoding
// gives every row back taking exactly the bytes written, and the decoder
// never reads past its input, whether the input is cut inside a row or a
// code would overrun it.
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec_support.h"

namespace codec_test {
namespace {

using macpaint::DecodeOutcome;

// std::mt19937's sequence is fixed by the standard, so these rows are the
// same on every platform (distributions are not, hence the modulo).
class Rng {
public:
    explicit Rng(std::uint32_t seed) : engine_(seed) {}
    std::uint32_t next() { return static_cast<std::uint32_t>(engine_()); }
    std::uint32_t below(std::uint32_t bound) { return next() % bound; }
    std::uint8_t byte() { return static_cast<std::uint8_t>(next() >> 24); }

private:
    std::mt19937 engine_;
};

struct NamedRow {
    std::string name;
    Row row;
};

// Distinct odd values: no two neighbours equal, and never equal to an even
// run value placed among them.
Row oddBackground()
{
    Row row{};
    for (std::size_t i = 0; i < row.size(); ++i) {
        row[i] = static_cast<std::uint8_t>(2 * i + 1);
    }
    return row;
}

std::vector<NamedRow> structuredRows()
{
    std::vector<NamedRow> rows;
    for (unsigned v = 0; v < 256; ++v) {
        rows.push_back({"all " + std::to_string(v), toRow(fill(72, static_cast<std::uint8_t>(v)))});
    }
    rows.push_back({"ascending", toRow(ascending(0x00, 72))});
    rows.push_back({"descending", toRow(descending(0xFF, 72))});
    rows.push_back({"alternating", toRow(repeated({0xAA, 0x55}, 36))});
    rows.push_back({"single then pair", toRow(repeated({0x01, 0x02, 0x02}, 24))});
    rows.push_back({"pair then single", toRow(repeated({0x01, 0x01, 0x02}, 24))});
    rows.push_back({"single then pair, one value", toRow(cat({{0x00}, repeated({0xFF, 0xFF, 0x00}, 23), {0xFF, 0xFF}}))});
    rows.push_back({"triples", toRow(repeated({0x01, 0x01, 0x01, 0x02, 0x02, 0x02}, 12))});
    for (std::size_t length = 2; length <= 72; ++length) {
        for (std::size_t start = 0; start + length <= 72; ++start) {
            Row among = oddBackground();
            Row inside{};
            for (std::size_t i = start; i < start + length; ++i) {
                among[i] = 0x00;
                inside[i] = 0xFF;
            }
            const std::string at = std::to_string(length) + " at " + std::to_string(start);
            rows.push_back({"run of " + at + " among singles", among});
            rows.push_back({"run of " + at + " inside a run", inside});
        }
    }
    for (std::size_t start = 0; start < 72; ++start) {
        Row single{};
        single[start] = 0x01;
        rows.push_back({"single at " + std::to_string(start) + " inside a run", single});
    }
    for (std::size_t split = 1; split < 72; ++split) {
        rows.push_back({"two runs split at " + std::to_string(split), toRow(cat({fill(split, 0xF0), fill(72 - split, 0x0F)}))});
    }
    return rows;
}

std::vector<NamedRow> randomRows()
{
    std::vector<NamedRow> rows;
    Rng rng(0x5EED);
    const auto add = [&](const std::string& family, unsigned count, auto make) {
        for (unsigned n = 0; n < count; ++n) {
            rows.push_back({family + " " + std::to_string(n), make()});
        }
    };
    add("noise", 2000, [&] {
        Row row{};
        for (std::uint8_t& b : row) {
            b = rng.byte();
        }
        return row;
    });
    // Small alphabets give many pairs and short runs next to single bytes.
    for (const std::uint32_t values : {2U, 3U, 4U}) {
        add("alphabet of " + std::to_string(values), 3000, [&] {
            Row row{};
            for (std::uint8_t& b : row) {
                b = static_cast<std::uint8_t>(rng.below(values) * 0x55);
            }
            return row;
        });
    }
    add("random runs", 3000, [&] {
        Row row{};
        std::size_t at = 0;
        while (at < row.size()) {
            const std::size_t length = 1 + rng.below(rng.below(2) == 0 ? 3 : 40);
            const std::uint8_t value = static_cast<std::uint8_t>(rng.below(4));
            for (std::size_t i = 0; i < length && at < row.size(); ++i, ++at) {
                row[at] = value;
            }
        }
        return row;
    });
    // A drawing: white with black strokes of a few pixels here and there.
    add("text-like", 3000, [&] {
        Row row{};
        for (std::uint8_t& b : row) {
            if (rng.below(4) == 0) {
                b = rng.byte();
            }
        }
        return row;
    });
    return rows;
}

TEST(RoundTrip, StructuredRows)
{
    for (const NamedRow& named : structuredRows()) {
        SCOPED_TRACE(named.name);
        expectRoundTrip(named.row);
        if (HasFatalFailure()) {
            return;
        }
    }
}

TEST(RoundTrip, RandomRows)
{
    for (const NamedRow& named : randomRows()) {
        SCOPED_TRACE(named.name);
        expectRoundTrip(named.row);
        if (HasFatalFailure()) {
            return;
        }
    }
}

// The save puts each row's codes directly after the previous row's and the
// load finds each row where the previous one ended.
TEST(RoundTrip, WholeImageOfRowsBackToBack)
{
    std::vector<Row> image;
    for (const NamedRow& named : randomRows()) {
        if (image.size() == 720) {
            break;
        }
        image.push_back(named.row);
    }
    for (const bool invert : {false, true}) {
        Bytes file;
        for (const Row& row : image) {
            const Bytes codes = encodeExact(row, invert, macpaint::fastestCodecPath()).codes;
            file.insert(file.end(), codes.begin(), codes.end());
        }
        const ExactBuffer held(file);
        ExactRow row;
        std::size_t position = 0;
        for (std::size_t index = 0; index < image.size(); ++index) {
            const macpaint::DecodeResult result = macpaint::rleDecodeRow(held.bytes(), position, row.span());
            ASSERT_EQ(result.outcome, DecodeOutcome::complete) << "row " << index;
            ASSERT_EQ(row.value(), invert ? complemented(image[index]) : image[index]) << "row " << index;
            position = result.next;
        }
        EXPECT_EQ(position, file.size());
    }
}

// Other writers code rows in other ways: literals of equal bytes, runs split
// in several codes, literal stretches split, no-ops anywhere. Codes any such
// writer may give, drawn at random.
Bytes looselyEncode(const Row& row, Rng& rng)
{
    Bytes codes;
    std::size_t at = 0;
    while (at < row.size()) {
        if (rng.below(8) == 0) {
            codes.push_back(NO_OP);
        }
        std::size_t run = 1;
        while (at + run < row.size() && row[at + run] == row[at]) {
            ++run;
        }
        if (run >= 2 && rng.below(3) != 0) {
            const std::size_t taken = 2 + rng.below(static_cast<std::uint32_t>(run - 1));
            codes.push_back(static_cast<std::uint8_t>(257 - taken));
            codes.push_back(row[at]);
            at += taken;
        } else {
            const std::size_t taken = 1 + rng.below(static_cast<std::uint32_t>(row.size() - at));
            codes.push_back(static_cast<std::uint8_t>(taken - 1));
            codes.insert(codes.end(), row.begin() + static_cast<std::ptrdiff_t>(at),
                         row.begin() + static_cast<std::ptrdiff_t>(at + taken));
            at += taken;
        }
    }
    return codes;
}

TEST(Decode, AcceptsEveryWellFormedRow)
{
    Rng rng(0xC0DE);
    for (const NamedRow& named : randomRows()) {
        SCOPED_TRACE(named.name);
        const Bytes codes = looselyEncode(named.row, rng);
        const Decoded decoded = decodeExact(codes, 0);
        ASSERT_EQ(decoded.result.outcome, DecodeOutcome::complete);
        EXPECT_EQ(decoded.result.next, codes.size());
        EXPECT_EQ(decoded.row, named.row);
    }
}

// A row's codes cut at every byte, after a previous row's codes: each cut
// input is an exact heap block, so a read past it fails under
// AddressSanitizer, and the outcome must be input exhausted.
TEST(Decode, InputCutAtEveryByteIsExhausted)
{
    const Bytes previous = {0xB9, 0x00};
    std::vector<Bytes> rows;
    for (const Bytes& row : {fill(72, 0x00), ascending(0x00, 72), repeated({0x01, 0x02, 0x02}, 24),
                             repeated({0x01, 0x01, 0x02}, 24), cat({{0xAA, 0x55, 0x55, 0x55}, fill(68, 0x00)})}) {
        rows.push_back(encodeExact(toRow(row), false, macpaint::fastestCodecPath()).codes);
    }
    rows.push_back({0x80, 0xDD, 0x01, 0x80, 0x80, 0xDD, 0x02});
    rows.push_back(cat({{0x46}, ascending(0x10, 71), {0x80, 0x00, 0xAA}}));
    Rng rng(0xCC);
    const std::vector<NamedRow> random = randomRows();
    for (std::size_t i = 0; i < random.size(); i += 97) {
        rows.push_back(looselyEncode(random[i].row, rng));
    }
    for (const Bytes& codes : rows) {
        const Bytes input = cat({previous, codes});
        for (std::size_t cut = previous.size(); cut < input.size(); ++cut) {
            const Decoded decoded = decodeExact(std::span(input).first(cut), previous.size());
            ASSERT_EQ(decoded.result.outcome, DecodeOutcome::exhausted) << "cut after " << cut << " bytes";
        }
        const Decoded whole = decodeExact(input, previous.size());
        ASSERT_EQ(whole.result.outcome, DecodeOutcome::complete);
        EXPECT_EQ(whole.result.next, input.size());
    }
}

// Every header after every count of bytes already produced, the input ending
// just after the code: a code that would carry the row past 72 bytes is an
// overrun, known from its header even though none of its data follows; one
// that fits completes the row or leaves it waiting for more input.
TEST(Decode, EveryHeaderAfterEveryCount)
{
    for (std::size_t done = 0; done < MACPAINT_ROW_BYTES; ++done) {
        const Bytes prefix = done == 0 ? Bytes{} : cat({{static_cast<std::uint8_t>(done - 1)}, fill(done, 0x3C)});
        for (unsigned h = 0; h < 256; ++h) {
            const auto header = static_cast<std::uint8_t>(h);
            SCOPED_TRACE(::testing::Message() << done << " bytes done, header " << h);
            const std::size_t length = header < NO_OP ? h + 1 : header > NO_OP ? 257 - h : 0;
            const bool overruns = done + length > MACPAINT_ROW_BYTES;
            const Bytes data = overruns || header == NO_OP ? Bytes{} : header < NO_OP ? fill(length, 0xC3) : Bytes{0xC3};
            const Bytes input = cat({prefix, {header}, data});
            const Decoded decoded = decodeExact(input, 0);
            if (overruns) {
                EXPECT_EQ(decoded.result.outcome, DecodeOutcome::overrun);
            } else if (header != NO_OP && done + length == MACPAINT_ROW_BYTES) {
                ASSERT_EQ(decoded.result.outcome, DecodeOutcome::complete);
                EXPECT_EQ(decoded.result.next, input.size());
                EXPECT_EQ(decoded.row, toRow(cat({fill(done, 0x3C), fill(length, 0xC3)})));
            } else {
                EXPECT_EQ(decoded.result.outcome, DecodeOutcome::exhausted);
            }
        }
    }
}

// The same headers after the same counts, each code now followed by more
// input than a row's codes can take: 3-byte repeats, which complete the row
// or overrun it. The decoder then checks the row against the input's end
// only once, at its start; outcome, row and next position must be the
// reference's.
TEST(Decode, EveryHeaderAfterEveryCountFollowedByMore)
{
    const Bytes more = repeated({0xFE, 0x77}, 80);
    for (std::size_t done = 0; done < MACPAINT_ROW_BYTES; ++done) {
        const Bytes prefix = done == 0 ? Bytes{} : cat({{static_cast<std::uint8_t>(done - 1)}, ascending(0x20, done)});
        for (unsigned h = 0; h < 256; ++h) {
            const auto header = static_cast<std::uint8_t>(h);
            SCOPED_TRACE(::testing::Message() << done << " bytes done, header " << h);
            const std::size_t length = header < NO_OP ? h + 1 : header > NO_OP ? 1 : 0;
            const Bytes input = cat({prefix, {header}, ascending(0xC3, length), more});
            const reference::DecodedRow want = reference::decodeRow(input, 0);
            const Decoded decoded = decodeExact(input, 0);
            switch (want.outcome) {
            case reference::Outcome::complete:
                ASSERT_EQ(decoded.result.outcome, DecodeOutcome::complete);
                EXPECT_EQ(decoded.result.next, want.next);
                EXPECT_EQ(decoded.row, want.row);
                break;
            case reference::Outcome::overrun:
                EXPECT_EQ(decoded.result.outcome, DecodeOutcome::overrun);
                break;
            case reference::Outcome::exhausted:
                ADD_FAILURE() << "the reference ran out of input";
                break;
            }
        }
    }
}

} // namespace
} // namespace codec_test
