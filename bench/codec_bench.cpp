// Row codec throughput in row bytes per second, beside plain memcpy and
// memset of the same 72-byte rows. Each iteration works through one image's
// worth of rows (720) the way load and save do: decoding from one stream of
// codes into one row buffer, encoding each row directly after the previous
// one's codes.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "macpaint/layout.h"
#include "macpaint/rle.h"

namespace {

using macpaint::MAX_CODED_ROW_BYTES;

using Row = std::array<std::uint8_t, MACPAINT_ROW_BYTES>;

constexpr std::size_t ROWS = 720;

enum class Family {
    white,     // 72 bytes 00: one run
    black,     // 72 bytes FF: one run
    noise,     // no two neighbouring bytes equal: one literal
    text,      // a page of text: lines of words, leading, margins, paragraphs
    textInk,   // the page's rows that carry ink, one after the other
    dithered,  // ordered 4x4 dither of a grey ramp: short runs and single bytes
    worst,     // single bytes alternating with pairs: 96 code bytes
};

class Rng {
public:
    explicit Rng(std::uint32_t seed) : engine_(seed) {}
    std::uint32_t below(std::uint32_t bound) { return static_cast<std::uint32_t>(engine_()) % bound; }
    std::uint8_t byte() { return static_cast<std::uint8_t>(engine_() >> 24); }

private:
    std::mt19937 engine_;
};

std::uint8_t differentFrom(Rng& rng, std::uint8_t other)
{
    return static_cast<std::uint8_t>(other + 1 + rng.below(255));
}

// A small made-up typeface: 26 letters of 5 x 9 pixels (2 ascender rows,
// 5 rows of x-height, 2 descender rows) drawn from vertical stems and
// horizontal strokes. Bit 4 of a glyph row is its leftmost pixel.
using Glyph = std::array<std::uint8_t, 9>;

std::array<Glyph, 26> makeTypeface(Rng& rng)
{
    std::array<Glyph, 26> face{};
    for (Glyph& glyph : face) {
        const bool leftStem = rng.below(4) != 0;
        const bool rightStem = rng.below(3) != 0;
        for (std::size_t y = 2; y <= 6; ++y) {
            glyph[y] = static_cast<std::uint8_t>((leftStem ? 0x10 : 0) | (rightStem ? 0x01 : 0));
        }
        for (const std::size_t y : {std::size_t{2}, std::size_t{4}, std::size_t{6}}) {
            if (rng.below(2) == 0) {
                glyph[y] = static_cast<std::uint8_t>(glyph[y] | (y == 4 ? 0x1F : 0x0E));
            }
        }
        if (rng.below(4) == 0) {  // ascender
            glyph[0] = glyph[1] = leftStem ? 0x10 : 0x01;
        }
        if (rng.below(6) == 0) {  // descender
            glyph[7] = glyph[8] = rightStem ? 0x01 : 0x10;
        }
    }
    return face;
}

// Lines of 9 glyph rows and 3 rows of leading; letters 6 pixels apart,
// words 4 pixels apart, 32-pixel margins, a blank line after each paragraph
// of 3 to 8 lines.
std::vector<Row> textPage(Rng& rng)
{
    constexpr std::size_t margin = 32;
    constexpr std::size_t width = MACPAINT_ROW_BYTES * 8;
    constexpr std::size_t lineRows = 12;
    const std::array<Glyph, 26> face = makeTypeface(rng);
    std::vector<Row> page(ROWS, Row{});
    const auto ink = [&](std::size_t x, std::size_t y) {
        page[y][x / 8] = static_cast<std::uint8_t>(page[y][x / 8] | (0x80U >> (x % 8)));
    };
    std::size_t paragraphLeft = 3 + rng.below(6);
    for (std::size_t top = 0; top + lineRows <= ROWS; top += lineRows) {
        if (paragraphLeft-- == 0) {
            paragraphLeft = 3 + rng.below(6);
            continue;
        }
        std::size_t x = margin;
        for (;;) {
            const std::size_t letters = 1 + rng.below(9);
            if (x + letters * 6 > width - margin) {
                break;
            }
            for (std::size_t l = 0; l < letters; ++l, x += 6) {
                const Glyph& glyph = face[rng.below(26)];
                for (std::size_t gy = 0; gy < glyph.size(); ++gy) {
                    for (std::size_t gx = 0; gx < 5; ++gx) {
                        if ((glyph[gy] >> (4 - gx) & 1U) != 0) {
                            ink(x + gx, top + gy);
                        }
                    }
                }
            }
            x += 4;
        }
    }
    return page;
}

Row ditheredRow(std::size_t y)
{
    constexpr std::array<std::array<std::uint32_t, 4>, 4> bayer{{
        {0, 8, 2, 10},
        {12, 4, 14, 6},
        {3, 11, 1, 9},
        {15, 7, 13, 5},
    }};
    Row row{};
    for (std::size_t x = 0; x < MACPAINT_ROW_BYTES * 8; ++x) {
        const std::size_t level = x * 17 / (MACPAINT_ROW_BYTES * 8);  // 0 (white) .. 16 (black)
        if (level > bayer[y % 4][x % 4]) {
            row[x / 8] = static_cast<std::uint8_t>(row[x / 8] | (0x80U >> (x % 8)));
        }
    }
    return row;
}

// The rows of the page that carry ink, repeated to fill an image.
std::vector<Row> inkedRows(const std::vector<Row>& page)
{
    std::vector<Row> inked;
    for (const Row& row : page) {
        if (row != Row{}) {
            inked.push_back(row);
        }
    }
    std::vector<Row> rows(ROWS);
    for (std::size_t y = 0; y < rows.size(); ++y) {
        rows[y] = inked[y % inked.size()];
    }
    return rows;
}

Row patternRow(Family family, std::size_t y, Rng& rng)
{
    Row row{};
    switch (family) {
    case Family::black:
        row.fill(0xFF);
        break;
    case Family::noise:
        row[0] = rng.byte();
        for (std::size_t i = 1; i < row.size(); ++i) {
            row[i] = differentFrom(rng, row[i - 1]);
        }
        break;
    case Family::dithered:
        row = ditheredRow(y);
        break;
    case Family::worst:
        for (std::size_t i = 0; i < row.size(); i += 3) {
            row[i] = i == 0 ? rng.byte() : differentFrom(rng, row[i - 1]);
            row[i + 1] = differentFrom(rng, row[i]);
            row[i + 2] = row[i + 1];
        }
        break;
    default:
        break;
    }
    return row;
}

std::vector<Row> makeRows(Family family)
{
    Rng rng(0xBE7C4 + static_cast<std::uint32_t>(family));
    if (family == Family::text) {
        return textPage(rng);
    }
    if (family == Family::textInk) {
        return inkedRows(textPage(rng));
    }
    std::vector<Row> rows(ROWS);
    for (std::size_t y = 0; y < rows.size(); ++y) {
        rows[y] = patternRow(family, y, rng);
    }
    return rows;
}

std::span<const std::uint8_t, MACPAINT_ROW_BYTES> rowSpan(const Row& row)
{
    return std::span<const std::uint8_t, MACPAINT_ROW_BYTES>(row);
}

std::vector<std::uint8_t> encodeAll(const std::vector<Row>& rows)
{
    std::vector<std::uint8_t> codes(rows.size() * MAX_CODED_ROW_BYTES);
    std::size_t at = 0;
    for (const Row& row : rows) {
        at += macpaint::rleEncodeRow(rowSpan(row), false,
                                     std::span<std::uint8_t, MAX_CODED_ROW_BYTES>(codes.data() + at,
                                                                                  MAX_CODED_ROW_BYTES),
                                     macpaint::fastestCodecPath());
    }
    codes.resize(at);
    return codes;
}

void setRowBytes(benchmark::State& state)
{
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(ROWS * MACPAINT_ROW_BYTES));
}

void decodeRows(benchmark::State& state, Family family)
{
    const std::vector<std::uint8_t> codes = encodeAll(makeRows(family));
    std::array<std::uint8_t, MACPAINT_ROW_BYTES> row{};
    for (auto _ : state) {
        std::size_t position = 0;
        for (std::size_t y = 0; y < ROWS; ++y) {
            const macpaint::DecodeResult result = macpaint::rleDecodeRow(codes, position, row);
            benchmark::DoNotOptimize(result);
            benchmark::ClobberMemory();
            position = result.next;
        }
    }
    setRowBytes(state);
    state.counters["code_bytes_per_row"] = static_cast<double>(codes.size()) / ROWS;
}

void encodeRows(benchmark::State& state, Family family)
{
    const std::vector<Row> rows = makeRows(family);
    std::vector<std::uint8_t> out(ROWS * MAX_CODED_ROW_BYTES);
    const macpaint::CodecPath path = macpaint::fastestCodecPath();
    for (auto _ : state) {
        std::size_t at = 0;
        for (const Row& row : rows) {
            at += macpaint::rleEncodeRow(rowSpan(row), false,
                                         std::span<std::uint8_t, MAX_CODED_ROW_BYTES>(out.data() + at,
                                                                                      MAX_CODED_ROW_BYTES),
                                         path);
            benchmark::DoNotOptimize(at);
            benchmark::ClobberMemory();
        }
    }
    setRowBytes(state);
}

// Baselines: copying each row of an image into one row buffer, and filling
// one row buffer with a byte of each row.
void copyRows(benchmark::State& state)
{
    const std::vector<Row> rows = makeRows(Family::noise);
    Row row{};
    for (auto _ : state) {
        for (const Row& source : rows) {
            std::memcpy(row.data(), source.data(), MACPAINT_ROW_BYTES);
            benchmark::DoNotOptimize(row.data());
            benchmark::ClobberMemory();
        }
    }
    setRowBytes(state);
}

void fillRows(benchmark::State& state)
{
    const std::vector<Row> rows = makeRows(Family::noise);
    Row row{};
    for (auto _ : state) {
        for (const Row& source : rows) {
            std::memset(row.data(), source[0], MACPAINT_ROW_BYTES);
            benchmark::DoNotOptimize(row.data());
            benchmark::ClobberMemory();
        }
    }
    setRowBytes(state);
}

// The fastest repetition: on a shared machine other work only ever adds time.
double fastest(const std::vector<double>& times)
{
    return *std::min_element(times.begin(), times.end());
}

} // namespace

int main(int argc, char** argv)
{
    const auto add = [](const std::string& name, auto run) {
        benchmark::RegisterBenchmark(name.c_str(), run)->ComputeStatistics("min", fastest);
    };
    add("baseline/memcpy", copyRows);
    add("baseline/memset", fillRows);
    const std::array<std::pair<const char*, Family>, 7> families{{
        {"white", Family::white},
        {"black", Family::black},
        {"noise", Family::noise},
        {"text", Family::text},
        {"text-ink", Family::textInk},
        {"dithered", Family::dithered},
        {"worst", Family::worst},
    }};
    for (const auto& [name, family] : families) {
        add(std::string("decode/") + name, [family](benchmark::State& state) { decodeRows(state, family); });
    }
    for (const auto& [name, family] : families) {
        add(std::string("encode/") + name, [family](benchmark::State& state) { encodeRows(state, family); });
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
