// fltLoad on real files: every way out with its result, the kernel calls in
// their order (what is given back, and when), the rows handed to RowSink and
// the set-up of the host's descriptor.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "load_host.h"
#include "module_support.h"

namespace module_test {
namespace {

using namespace load_trace;

Bytes noOps(std::size_t count)
{
    return Bytes(count, 0x80);
}

// A plain version-2 file whose rows are coded as given, one entry a row.
Bytes plainFile(const std::vector<Bytes>& rowCodes, const Bytes& before = {}, const Bytes& after = {})
{
    Bytes file = cat({plainHeader(VERSION_2), before});
    for (const Bytes& codes : rowCodes) {
        file.insert(file.end(), codes.begin(), codes.end());
    }
    file.insert(file.end(), after.begin(), after.end());
    return file;
}

std::vector<Bytes> literalRows(const Image& image, const Bytes& prefix = {})
{
    std::vector<Bytes> rows;
    for (const Row& row : image) {
        rows.push_back(cat({prefix, literalCodes(row)}));
    }
    return rows;
}

Bytes cut(Bytes bytes, std::size_t length)
{
    bytes.resize(length);
    return bytes;
}

std::string writeCase(const ScratchFolder& dir, const Bytes& file)
{
    const std::string path = dir / "in.mac";
    writeFile(path, file);
    return path;
}

// ---------------------------------------------------------------------------
// The depth asked for is checked before the file is opened: with a path
// that does not exist, an unsupported depth gives -27 and no kernel call at
// all, a supported one gets as far as the open.

struct DepthCase {
    std::int32_t bitsPerPixel;
    std::int32_t result;
};

class LoadDepth : public ::testing::TestWithParam<DepthCase> {};

TEST_P(LoadDepth, CheckedBeforeTheOpen)
{
    const DepthCase& c = GetParam();
    const ScratchFolder dir;
    LoadHost host;
    host.bitmap.BitsPerPixel = c.bitsPerPixel;
    const BitmapDescriptor asGiven = host.bitmap;

    const LoadRun run = runLoad(host, dir / "missing.mac");

    EXPECT_EQ(run.result, c.result);
    const std::vector<std::string> expected =
        c.result == FLT_ERR_BITS_PER_PIXEL ? std::vector<std::string>{} : std::vector<std::string>{OPEN + " failed"};
    EXPECT_EQ(run.trace, expected);
    EXPECT_EQ(std::memcmp(&run.bitmapAfter, &asGiven, sizeof asGiven), 0) << "the descriptor was changed";
}

INSTANTIATE_TEST_SUITE_P(Load, LoadDepth,
                         ::testing::Values(DepthCase{2, FLT_ERR_BITS_PER_PIXEL}, DepthCase{0, FLT_ERR_BITS_PER_PIXEL},
                                           DepthCase{48, FLT_ERR_BITS_PER_PIXEL},
                                           DepthCase{-1, FLT_ERR_BITS_PER_PIXEL}, DepthCase{1, FLT_ERR_OPEN},
                                           DepthCase{4, FLT_ERR_OPEN}, DepthCase{8, FLT_ERR_OPEN},
                                           DepthCase{16, FLT_ERR_OPEN}, DepthCase{24, FLT_ERR_OPEN},
                                           DepthCase{32, FLT_ERR_OPEN}),
                         [](const ::testing::TestParamInfo<DepthCase>& p) {
                             const std::int32_t bits = p.param.bitsPerPixel;
                             return (bits < 0 ? "DepthMinus" : "Depth") + std::to_string(bits < 0 ? -bits : bits);
                         });

// ---------------------------------------------------------------------------
// Every way out of the load.

struct WayOut {
    std::string name;
    Bytes file;
    Fault fault;
    std::int32_t refuseIndex;
    std::int32_t refuseWith;
    std::int32_t result;
    std::vector<std::string> trace;
    std::size_t rows;  // rows of patternImage() delivered
};

void PrintTo(const WayOut& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<WayOut> waysOut()
{
    const Image image = patternImage();
    const Bytes good = plainFile(literalRows(image));
    std::vector<Bytes> overrun10 = literalRows(image);
    overrun10[10] = {0x81, 0x00};

    // With 20 no-ops before each row a row takes 93 bytes, and the rows run
    // past the 60,000 bytes that are read.
    constexpr std::size_t paddedRow = 20 + 1 + ROW_BYTES;
    const Bytes pastTheRead = plainFile(literalRows(image, noOps(20)));
    const std::size_t rowsWithinTheRead = (FILE_BUFFER - PLAIN_HEADER) / paddedRow;

    // No-ops before row 0 place the last code byte of row 719 at byte
    // 59,999 (the read's last) or at byte 60,000 (just beyond it).
    const std::size_t fill = FILE_BUFFER - PLAIN_HEADER - ROWS * (1 + ROW_BYTES);
    const Bytes oneBeyond = plainFile(literalRows(image), noOps(fill + 1), Bytes(100, 0));

    const std::vector<std::string> refusedInput{OPEN, INIT, PALETTE, ALLOC_INPUT + " null FAULT", CLOSE};
    const std::vector<std::string> refusedRow{OPEN, INIT, PALETTE, ALLOC_INPUT, ALLOC_ROW + " null FAULT", CLOSE,
                                              FREE_INPUT};
    const std::vector<std::string> failedRead{OPEN,  INIT, PALETTE, ALLOC_INPUT, ALLOC_ROW, READ + " FAULT",
                                              CLOSE, FREE_INPUT, FREE_ROW};
    return {
        {"NoMemoryForTheInput", good, {KRN_ORDINAL_MEM_ALLOC, 1}, -1, 1, FLT_ERR_NO_MEMORY, refusedInput, 0},
        {"NoMemoryForTheRow", good, {KRN_ORDINAL_MEM_ALLOC, 2}, -1, 1, FLT_ERR_NO_MEMORY, refusedRow, 0},
        {"ReadFails", good, {KRN_ORDINAL_FILE_READ}, -1, 1, FLT_ERR_READ, failedRead, 0},
        {"ReadYields639", good, {KRN_ORDINAL_FILE_READ, 1, 639}, -1, 1, FLT_ERR_READ, failedRead, 0},
        {"File639Bytes", cut(good, 639), {}, -1, 1, FLT_ERR_READ, decoded(0), 0},
        {"File640BytesWrappedHasNoRows", wrappedHeader(), {}, -1, 1, FLT_ERR_READ, decoded(0), 0},
        {"Version3", literalFile(plainHeader(VERSION_3), image), {}, -1, 1, FLT_ERR_FORMAT, decoded(0), 0},
        {"OverrunAtRow10", plainFile(overrun10), {}, -1, 1, FLT_FAILURE, decoded(10), 10},
        {"CutInsideRow300", cut(good, PLAIN_HEADER + 300 * 73 + 40), {}, -1, 1, FLT_ERR_READ, decoded(300), 300},
        {"CutAfterRow299", cut(good, PLAIN_HEADER + 300 * 73), {}, -1, 1, FLT_ERR_READ, decoded(300), 300},
        {"CutInsideRow719", cut(good, good.size() - 1), {}, -1, 1, FLT_ERR_READ, decoded(719), 719},
        {"RowsRunPastTheRead", pastTheRead, {}, -1, 1, FLT_ERR_READ, decoded(rowsWithinTheRead), rowsWithinTheRead},
        {"LastRowEndsOneByteBeyondTheRead", oneBeyond, {}, -1, 1, FLT_ERR_READ, decoded(719), 719},
        {"SinkRefusesRow3With0", good, {}, 3, 0, 0, decoded(4), 4},
        {"SinkRefusesRow0WithMinus99", good, {}, 0, -99, -99, decoded(1), 1},
        {"SinkRefusesRow719With2", good, {}, 719, 2, 2, decoded(720), 720},
        {"AllRowsAccepted", good, {}, -1, 1, FLT_SUCCESS, decoded(720), 720},
    };
}

class LoadWayOut : public ::testing::TestWithParam<WayOut> {};

TEST_P(LoadWayOut, ResultReleasesAndRows)
{
    const WayOut& c = GetParam();
    const ScratchFolder dir;
    LoadHost host;
    host.bitmap.ColorOrder = 5;
    host.refuseIndex = c.refuseIndex;
    host.refuseWith = c.refuseWith;

    const LoadRun run = runLoad(host, writeCase(dir, c.file), c.fault);

    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(run.trace, c.trace);
    const Image image = patternImage();
    EXPECT_EQ(sunkRows(host), Image(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(c.rows)));
    expectSinkCalls(host, run);

    // Set up before anything was allocated, and left so on every way out.
    const BitmapDescriptor& d = run.bitmapAfter;
    EXPECT_EQ(d.Width, WIDTH);
    EXPECT_EQ(d.Height, HEIGHT);
    EXPECT_EQ(d.BitsPerPixel, 1);
    EXPECT_EQ(d.Orientation, ORIENTATION_TOP_DOWN);
    EXPECT_EQ(d.ColorOrder, 1);
    EXPECT_EQ(d.ColorCount, 2);
    EXPECT_NE(run.palette, 0U);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(d.Palette), run.palette);
}

INSTANTIATE_TEST_SUITE_P(Load, LoadWayOut, ::testing::ValuesIn(waysOut()),
                         [](const ::testing::TestParamInfo<WayOut>& p) { return p.param.name; });

// RowSink gets the request's SinkUserData as the request holds it at the
// time of each call.
TEST(Load, SinkUserDataAsTheRequestHoldsItNow)
{
    const ScratchFolder dir;
    LoadHost host;
    host.changeUserData = true;

    const LoadRun run = runLoad(host, writeCase(dir, plainFile(literalRows(patternImage()))));

    EXPECT_EQ(run.result, FLT_SUCCESS);
    ASSERT_EQ(host.sunk.size(), ROWS);
    expectSinkCalls(host, run);
}

// ---------------------------------------------------------------------------
// The descriptor: set up by krnBitmapInit only when Flags bit 0 is clear;
// Orientation, ColorOrder, ColorCount and the palette whatever the flag.

struct DescriptorCase {
    std::string name;
    std::uint32_t flags;
    std::int32_t bitsPerPixel;
    std::int32_t colorOrder;
    std::int32_t colorOrderAfter;
};

void PrintTo(const DescriptorCase& c, std::ostream* os)
{
    *os << c.name;
}

class LoadDescriptor : public ::testing::TestWithParam<DescriptorCase> {};

TEST_P(LoadDescriptor, SetUp)
{
    const DescriptorCase& c = GetParam();
    const ScratchFolder dir;
    LoadHost host;
    host.bitmap.Flags = c.flags;
    host.bitmap.BitsPerPixel = c.bitsPerPixel;
    host.bitmap.Width = 100;
    host.bitmap.Height = 50;
    host.bitmap.ColorOrder = c.colorOrder;
    const bool setUpAlready = (c.flags & BITMAP_FLAG_SET_UP) != 0;
    const Image image = patternImage();

    const LoadRun run = runLoad(host, writeCase(dir, plainFile(literalRows(image))));

    EXPECT_EQ(run.result, FLT_SUCCESS);
    EXPECT_EQ(run.trace, decoded(720, !setUpAlready));
    const BitmapDescriptor& d = run.bitmapAfter;
    EXPECT_EQ(d.Width, setUpAlready ? 100 : WIDTH);
    EXPECT_EQ(d.Height, setUpAlready ? 50 : HEIGHT);
    EXPECT_EQ(d.BitsPerPixel, setUpAlready ? c.bitsPerPixel : 1);
    EXPECT_EQ(d.Orientation, ORIENTATION_TOP_DOWN);
    EXPECT_EQ(d.ColorOrder, c.colorOrderAfter);
    EXPECT_EQ(d.ColorCount, 2);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(d.Palette), run.palette);
    // 72-byte 1-bit rows, whatever the host's depth.
    EXPECT_EQ(sunkRows(host), image);
}

INSTANTIATE_TEST_SUITE_P(
    Load, LoadDescriptor,
    ::testing::Values(DescriptorCase{"Init1BitOrder0", 0, 1, 0, 0}, DescriptorCase{"Init8BitOrder1", 0, 8, 1, 1},
                      DescriptorCase{"Init24BitOrder2", 0, 24, 2, 1}, DescriptorCase{"Init32BitOrder77", 0, 32, 77, 1},
                      DescriptorCase{"Init4BitOrderMinus5", 0xFFFFFFFE, 4, -5, 1},
                      DescriptorCase{"SetUp24BitOrder0", BITMAP_FLAG_SET_UP, 24, 0, 0},
                      DescriptorCase{"SetUp24BitOrder1", BITMAP_FLAG_SET_UP, 24, 1, 1},
                      DescriptorCase{"SetUp32BitOrder2", 0xFFFFFFFF, 32, 2, 1},
                      DescriptorCase{"SetUp16BitOrderMinus5", BITMAP_FLAG_SET_UP, 16, -5, 1}),
    [](const ::testing::TestParamInfo<DescriptorCase>& p) { return p.param.name; });

// ---------------------------------------------------------------------------
// Where the rows are found, and what the reader steps over.

struct LayoutCase {
    std::string name;
    Bytes file;
    Image image;
};

void PrintTo(const LayoutCase& c, std::ostream* os)
{
    *os << c.name;
}

// Rows of three kinds: one repeat code, one literal, and a row of three codes
// in a form the save never writes (a pair as a literal, a short repeat).
LayoutCase mixedCodes()
{
    LayoutCase c{"MixedCodes", plainHeader(VERSION_0), {}};
    for (std::size_t i = 0; i < ROWS; ++i) {
        const auto v = static_cast<std::uint8_t>(i * 7 + 1);
        Row row{};
        Bytes codes;
        switch (i % 3) {
        case 0:
            row = filledRow(v);
            codes = repeatCodes(v);
            break;
        case 1:
            row = patternRow(i);
            codes = literalCodes(row);
            break;
        default:
            row = filledRow(0);
            row[0] = v;
            row[1] = v;
            std::fill_n(row.begin() + 2, 4, std::uint8_t{0xAA});
            std::fill(row.begin() + 6, row.end(), std::uint8_t{0});
            codes = {0x01, v, v, 0xFD, 0xAA, 0xBF, 0x00};
            break;
        }
        c.image.push_back(row);
        c.file.insert(c.file.end(), codes.begin(), codes.end());
    }
    return c;
}

std::vector<LayoutCase> layoutCases()
{
    const Image image = patternImage();
    Bytes noisyVersion0 = plainHeader(VERSION_0);
    for (std::size_t i = 4; i < PLAIN_HEADER; ++i) {
        noisyVersion0[i] = static_cast<std::uint8_t>(i);
    }
    // A plain header whose bytes 65..68 read "PNTG" is taken for a wrapped
    // one: the rows are found at 640.
    Bytes fileTypeInPlain = plainHeader(VERSION_2);
    std::copy_n("PNTG", 4, fileTypeInPlain.begin() + 65);
    fileTypeInPlain.resize(WRAPPED_HEADERS, 0x55);

    const std::size_t fill = FILE_BUFFER - PLAIN_HEADER - ROWS * (1 + ROW_BYTES);
    return {
        {"PlainVersion0", literalFile(plainHeader(VERSION_0), image), image},
        {"PlainVersion0WithANonZeroHeader", literalFile(noisyVersion0, image), image},
        {"PlainVersion2", literalFile(plainHeader(VERSION_2), image), image},
        {"Wrapped", literalFile(wrappedHeader(), image), image},
        {"PlainWithFileTypeBytes", literalFile(fileTypeInPlain, image), image},
        {"NoOpBeforeEveryRow", plainFile(literalRows(image, noOps(1))), image},
        mixedCodes(),
        {"FillerAfterRow719", plainFile(literalRows(image), {}, Bytes(500, 0xFF)), image},
        {"LongerThanTheReadRowsWithin", plainFile(literalRows(image), {}, Bytes(20000, 0x47)), image},
        {"LastRowEndsWithTheRead", plainFile(literalRows(image), noOps(fill), Bytes(100, 0)), image},
    };
}

class LoadLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LoadLayout, DeliversEveryRow)
{
    const LayoutCase& c = GetParam();
    const ScratchFolder dir;
    LoadHost host;

    const LoadRun run = runLoad(host, writeCase(dir, c.file));

    EXPECT_EQ(run.result, FLT_SUCCESS);
    EXPECT_EQ(run.trace, decoded(720));
    EXPECT_EQ(sunkRows(host), c.image);
    expectSinkCalls(host, run);
}

INSTANTIATE_TEST_SUITE_P(Load, LoadLayout, ::testing::ValuesIn(layoutCases()),
                         [](const ::testing::TestParamInfo<LayoutCase>& p) { return p.param.name; });

// ---------------------------------------------------------------------------
// The row buffer's bytes 72 to 575 are never written: runLoad checks them at
// every RowSink call and when the buffer goes back. These rows end in the
// codes that a decoder moving whole blocks would let run past byte 71: a
// short code ending the row, a long one whose length is no multiple of a
// block, the most codes a row can have, a no-op before the last code, and
// short codes that overrun the row.

struct CodePiece {
    enum Kind { literal, repeat, noOp } kind;
    std::size_t length;
};

using Coding = std::vector<CodePiece>;

Bytes codesOf(const Coding& coding, std::size_t row)
{
    const Row bytes = patternRow(row);
    Bytes codes;
    std::size_t at = 0;
    for (const CodePiece& piece : coding) {
        switch (piece.kind) {
        case CodePiece::literal:
            codes.push_back(static_cast<std::uint8_t>(piece.length - 1));
            for (std::size_t k = 0; k < piece.length; ++k) {
                codes.push_back(bytes[(at + k) % ROW_BYTES]);
            }
            break;
        case CodePiece::repeat:
            codes.push_back(static_cast<std::uint8_t>(257 - piece.length));
            codes.push_back(bytes[at % ROW_BYTES]);
            break;
        case CodePiece::noOp:
            codes.push_back(0x80);
            break;
        }
        at += piece.length;
    }
    return codes;
}

Coding times(std::size_t count, CodePiece piece)
{
    return Coding(count, piece);
}

struct TailCase {
    std::string name;
    Coding coding;          // rows 400 to 719; rows 0 to 399 are white
    Coding overrunning{};   // at overrunRow, if any
    std::size_t overrunRow = 0;
    std::int32_t result = FLT_SUCCESS;
};

void PrintTo(const TailCase& c, std::ostream* os)
{
    *os << c.name;
}

constexpr CodePiece::Kind L = CodePiece::literal;
constexpr CodePiece::Kind R = CodePiece::repeat;

std::vector<TailCase> tailCases()
{
    // Rows that even a block-moving decoder moves exactly, around the one
    // row that overruns.
    const Coding exact = {{R, 56}, {L, 16}};
    return {
        {"LiteralsOf71And1", {{L, 71}, {L, 1}}},
        {"RepeatsOf70And2", {{R, 70}, {R, 2}}},
        {"RepeatOf56LiteralOf16", exact},
        {"LiteralsOf23And49", {{L, 23}, {L, 49}}},
        {"RepeatsOf23And49", {{R, 23}, {R, 49}}},
        {"LiteralOf1RepeatOf71", {{L, 1}, {R, 71}}},
        {"SeventyTwoLiteralsOf1", times(72, {L, 1})},
        {"ThirtySixRepeatsOf2", times(36, {R, 2})},
        {"NoOpBeforeTheLastCode", {{L, 71}, {CodePiece::noOp, 0}, {L, 1}}},
        {"LiteralOf16OverrunsRow600", exact, {{R, 56}, {L, 15}, {L, 16}}, 600, FLT_FAILURE},
        {"RepeatOf16OverrunsRow600", exact, {{R, 56}, {L, 15}, {R, 16}}, 600, FLT_FAILURE},
        {"LiteralOf2OverrunsRow719", exact, {{R, 56}, {L, 15}, {L, 2}}, 719, FLT_FAILURE},
    };
}

class LoadRowBufferTail : public ::testing::TestWithParam<TailCase> {};

TEST_P(LoadRowBufferTail, NothingWrittenPastTheRow)
{
    const TailCase& c = GetParam();
    std::vector<Bytes> rows;
    for (std::size_t i = 0; i < ROWS; ++i) {
        if (i < 400) {
            rows.push_back(repeatCodes(0));
        } else {
            rows.push_back(codesOf(i == c.overrunRow ? c.overrunning : c.coding, i));
        }
    }
    const Bytes file = plainFile(rows);
    ASSERT_LE(file.size(), FILE_BUFFER);
    const reference::LoadOutcome expected = reference::load(file);
    ASSERT_EQ(expected.result, c.result) << "the case is not what its name says";
    const ScratchFolder dir;
    LoadHost host;

    const LoadRun run = runLoad(host, writeCase(dir, file));

    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(sunkRows(host), Image(expected.rows.begin(), expected.rows.end()));
    expectSinkCalls(host, run);
}

INSTANTIATE_TEST_SUITE_P(Load, LoadRowBufferTail, ::testing::ValuesIn(tailCases()),
                         [](const ::testing::TestParamInfo<TailCase>& p) { return p.param.name; });

} // namespace
} // namespace module_test
