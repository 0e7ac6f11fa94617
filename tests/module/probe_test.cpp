// fltInfo on real files: which files it takes for MacPaint images, the exact
// seek and reads it makes on the host's open file, where it leaves that file,
// and what it writes into the host's ImageFileInfo (only on success, only the
// six members it reports).
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "module_support.h"

namespace module_test {
namespace {

// One probe of one file and everything it must leave behind. The expected trace leaves out the
// seek because the test puts that line in front itself. positionAfter is the sum of what the
// listed reads deliver, so the two must be changed together: 499 zero bytes give four reads of 100
// and a fifth that yields 99, and the position ends at 499.
struct ProbeCase {
    std::string name;
    Bytes file;
    std::int32_t hostRead;  // bytes the host read before the probe
    Fault fault;
    std::int32_t result;
    std::vector<std::string> trace;  // after the seek
    std::int32_t positionAfter;
};

// googletest finds this by argument type and prints the case by its name in failure messages, not
// as a dump of the struct's bytes.
void PrintTo(const ProbeCase& c, std::ostream* os)
{
    *os << c.name;
}

Bytes zeros(std::size_t count)
{
    return Bytes(count, 0);
}

// Works on its own copy, so a shared file such as v2 can be patched for several cases. A patch
// that reaches past the end lengthens the file, with zeros in any gap; a patch never shortens it.
Bytes patched(Bytes bytes, std::size_t at, const Bytes& patch)
{
    if (bytes.size() < at + patch.size()) {
        bytes.resize(at + patch.size(), 0);
    }
    // The iterator is taken only after the resize, which may move the bytes.
    std::copy(patch.begin(), patch.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    return bytes;
}

// Sets the exact length, and so lengthens as well as cuts: bytes beyond the old end are zero.
Bytes cut(Bytes bytes, std::size_t length)
{
    bytes.resize(length, 0);
    return bytes;
}

const Bytes FILE_TYPE{'P', 'N', 'T', 'G'};

// Version 0: bytes 0..511 zero, bytes 512..515 as given, then zeros.
Bytes version0(const Bytes& firstRow, std::size_t length)
{
    // The patch makes 516 bytes. A length of 515 then drops the last byte of the first row, while
    // 1000 adds 484 zeros behind it.
    return cut(patched(zeros(512), 512, firstRow), length);
}

const Bytes GOOD_FIRST_ROW{0x80, 0x00, 0x80, 0x00};

// One trace line for each read, with the count that was asked for, not the count delivered: a read
// cut short by the end of the file looks like a full one here and shows only in positionAfter.
// Each line names the same buffer, p1.
std::vector<std::string> reads(std::initializer_list<int> counts)
{
    std::vector<std::string> lines;
    for (int count : counts) {
        lines.push_back("krnFileRead host p1 " + std::to_string(count));
    }
    return lines;
}

std::vector<std::string> withFault(std::vector<std::string> lines, std::size_t index)
{
    lines[index] += " FAULT";
    return lines;
}

std::vector<ProbeCase> probeCases()
{
    const auto five = {100, 100, 100, 100, 100};
    // Five blocks of 100 and a tail of 16 end at byte 516, directly behind the four first-row
    // bytes at 512..515.
    const auto all = {100, 100, 100, 100, 100, 16};
    // Bytes 0..3 hold the version with its high byte first, so 0, 0, 0, 2 is version 2. At 1000
    // bytes the file is longer than any probe reads, so a position of 100 shows that reading
    // stopped by decision and not at the end of the file.
    const Bytes v2 = patched(zeros(1000), 0, {0, 0, 0, 2});
    return {
        // Length tests of the first read.
        {"EmptyFile", {}, 0, {}, FLT_ERR_READ, reads({100}), 0},
        {"NinetyNineBytesOfVersion2", cut(v2, 99), 0, {}, FLT_ERR_READ, reads({100}), 99},
        {"HundredBytesOfVersion2", cut(v2, 100), 0, {}, FLT_SUCCESS, reads({100}), 100},
        {"HundredBytesWithFileType", patched(patched(zeros(100), 0, {0, 0, 0, 3}), 65, FILE_TYPE), 0, {},
         FLT_SUCCESS, reads({100}), 100},
        {"HundredZeroBytes", zeros(100), 0, {}, FLT_ERR_READ, reads({100, 100}), 100},
        // Decided after one read.
        {"Version2WithAnythingAfter", patched(v2, 4, {0xDE, 0xAD, 0xBE, 0xEF}), 0, {}, FLT_SUCCESS, reads({100}),
         100},
        {"WrappedWithOtherCreator", literalFile(wrappedHeader(), patternImage()), 0, {}, FLT_SUCCESS, reads({100}),
         100},
        {"PlainFileWithFileTypeBytes", patched(patched(zeros(1000), 0, {0x12, 0x34, 0x56, 0x78}), 65, FILE_TYPE),
         0, {}, FLT_SUCCESS, reads({100}), 100},
        {"Version3", patched(zeros(1000), 0, {0, 0, 0, 3}), 0, {}, FLT_ERR_FORMAT, reads({100}), 100},
        {"MacBinaryOfAnotherType",
         patched(patched(patched(zeros(1000), 1, {4, 'M', 'O', 'O', 'N'}), 65, {'T', 'E', 'X', 'T'}), 69,
                 {'t', 't', 'x', 't'}),
         0, {}, FLT_ERR_FORMAT, reads({100}), 100},
        // The zero-block scan of version 0: each block read whole, then scanned.
        {"Version0NonZeroInBlock1", patched(version0(GOOD_FIRST_ROW, 1000), 4, {1}), 0, {}, FLT_ERR_FORMAT,
         reads({100}), 100},
        {"Version0NonZeroInBlock2", patched(version0(GOOD_FIRST_ROW, 1000), 100, {1}), 0, {}, FLT_ERR_FORMAT,
         reads({100, 100}), 200},
        {"Version0NonZeroInBlock3", patched(version0(GOOD_FIRST_ROW, 1000), 250, {0x80}), 0, {}, FLT_ERR_FORMAT,
         reads({100, 100, 100}), 300},
        {"Version0NonZeroInBlock4", patched(version0(GOOD_FIRST_ROW, 1000), 399, {0xFF}), 0, {}, FLT_ERR_FORMAT,
         reads({100, 100, 100, 100}), 400},
        {"Version0NonZeroInBlock5", patched(version0(GOOD_FIRST_ROW, 1000), 499, {1}), 0, {}, FLT_ERR_FORMAT,
         reads(five), 500},
        {"ShortBlock2ReadBeforeItsScan", patched(zeros(150), 120, {1}), 0, {}, FLT_ERR_READ, reads({100, 100}),
         150},
        {"FullBlock2Scanned", patched(zeros(200), 120, {1}), 0, {}, FLT_ERR_FORMAT, reads({100, 100}), 200},
        {"ShortBlock5", zeros(499), 0, {}, FLT_ERR_READ, reads(five), 499},
        {"FiveHundredFifteenBytes", version0(GOOD_FIRST_ROW, 515), 0, {}, FLT_ERR_READ, reads(all), 515},
        // The first-row test on bytes 512..515; 500..511 are read, not examined.
        {"FirstRow80008000", version0(GOOD_FIRST_ROW, 516), 0, {}, FLT_SUCCESS, reads(all), 516},
        {"FirstRow00008000", version0({0x00, 0x00, 0x80, 0x00}, 1000), 0, {}, FLT_ERR_READ, reads(all), 516},
        {"FirstRow80000000", version0({0x80, 0x00, 0x00, 0x00}, 1000), 0, {}, FLT_ERR_READ, reads(all), 516},
        {"FirstRow00010001", version0({0x00, 0x01, 0x00, 0x01}, 1000), 0, {}, FLT_SUCCESS, reads(all), 516},
        {"Bytes500To511NotExamined", patched(version0(GOOD_FIRST_ROW, 1000), 500, Bytes(12, 0xFF)), 0, {},
         FLT_SUCCESS, reads(all), 516},
        // The host's file is examined from byte 0 wherever the host left it.
        {"Version2AfterTheHostRead", v2, 300, {}, FLT_SUCCESS, reads({100}), 100},
        {"Version0AfterTheHostReadToTheEnd", version0(GOOD_FIRST_ROW, 1000), 1000, {}, FLT_SUCCESS, reads(all),
         516},
        // Kernel failures: a failed seek is not reported by itself, the reads
        // that follow decide; a failed or short read is a read failure.
        {"FailedSeekAtStart", v2, 0, {KRN_ORDINAL_FILE_SEEK}, FLT_SUCCESS, reads({100}), 100},
        {"FailedSeekAfterTheHostRead", cut(v2, 150), 100, {KRN_ORDINAL_FILE_SEEK}, FLT_ERR_READ, reads({100}),
         150},
        {"FailedFirstRead", v2, 0, {KRN_ORDINAL_FILE_READ}, FLT_ERR_READ, withFault(reads({100}), 0), 0},
        {"ShortTailRead", version0(GOOD_FIRST_ROW, 1000), 0, {KRN_ORDINAL_FILE_READ, 6, 10}, FLT_ERR_READ,
         withFault(reads(all), 5), 510},
    };
}

class ProbeTable : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeTable, ResultReadsPositionAndInfo)
{
    const ProbeCase& c = GetParam();
    const Module& entry = module();
    ASSERT_NE(entry.info, nullptr);
    const ScratchFolder dir;
    const std::string path = dir / "probe.bin";
    writeFile(path, c.file);

    const KrnFile host = krnFileOpen(path.c_str(), KRN_OPEN_BINARY, KRN_PERMIT_READ);
    ASSERT_GE(host, 0) << "the test cannot open " << path;
    // Moves the host's position away from 0, so that a probe which relied on finding the file at
    // its start would read the wrong bytes. The full count is asserted because the cases with a
    // failed seek compute their final position from it: 100 bytes read by the host and 50 left of
    // 150 end at 150.
    if (c.hostRead > 0) {
        Bytes scratch(static_cast<std::size_t>(c.hostRead));
        ASSERT_EQ(krnFileRead(host, scratch.data(), static_cast<std::uint32_t>(c.hostRead)), c.hostRead);
    }

    ImageFileInfo info;
    // A known non-zero fill makes a write to a member that should be left alone show up, even a
    // write of zero.
    std::memset(&info, 0xA5, sizeof info);
    const ImageFileInfo untouched = info;
    ProbeRequest request{0x13572468, host, &info};
    const ProbeRequest asGiven = request;

    // Counted while the host's file is already open, so the same count afterwards means that the
    // probe neither closed it nor kept anything of its own.
    const LiveCounts before = liveCounts();
    // Comes after the test's own open and read, which must not appear in the trace: the first
    // expected line is the probe's seek.
    testkrnReset();
    arm(c.fault);
    const std::int32_t result = entry.info(&request);
    // Copied before the second reset and before the test seeks and closes the file itself.
    const std::vector<TestKrnCall> calls = kernelCalls();
    testkrnReset();

    EXPECT_EQ(result, c.result);
    TraceNames names;
    names.hostFile = host;
    names.hostFileLabel = "host";
    std::vector<std::string> expected{"krnFileSeek host 0 0"};
    if (c.fault.service == KRN_ORDINAL_FILE_SEEK) {
        expected[0] += " FAULT";
    }
    expected.insert(expected.end(), c.trace.begin(), c.trace.end());
    EXPECT_EQ(trace(calls, {}, names), expected);
    EXPECT_EQ(liveCounts(), before) << "the host's file must stay open, nothing else be held";
    EXPECT_EQ(std::memcmp(&request, &asGiven, sizeof request), 0) << "the request was written";

    // Still open, and where the probe's last read ended.
    EXPECT_EQ(krnFileSeek(host, 0, KRN_SEEK_CUR), c.positionAfter);

    // Starts from the filled copy, so each byte that is not assigned below is expected to keep its
    // 0xA5, the rest of Compression behind the terminator included.
    ImageFileInfo expectedInfo = untouched;
    if (c.result == FLT_SUCCESS) {
        expectedInfo.Format = 51;
        expectedInfo.Width = 576;
        expectedInfo.Height = 720;
        expectedInfo.BitsPerPixel = 1;
        // 576 pixels at one bit each are 72 bytes a row, and 72 * 720 = 51840: the size of the
        // unpacked rows, whatever the length of the file.
        expectedInfo.SizeInBytes = 51840;
        std::memcpy(expectedInfo.Compression, "Run Length", 11);  // the terminator, nothing after it
    }
    // Compares the whole struct as hex text, so a failure shows which bytes differ.
    const auto bytesOf = [](const ImageFileInfo& i) {
        return hex(std::span(reinterpret_cast<const std::uint8_t*>(&i), sizeof i));
    };
    EXPECT_EQ(bytesOf(info), bytesOf(expectedInfo))
        << (c.result == FLT_SUCCESS ? "the six values, every other byte kept" : "Info must stay untouched");

    EXPECT_EQ(krnFileClose(host), 1);
}

// The case name becomes part of the test name, so it must be unique in the table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Probe, ProbeTable, ::testing::ValuesIn(probeCases()),
                         [](const ::testing::TestParamInfo<ProbeCase>& p) { return p.param.name; });

} // namespace
} // namespace module_test
