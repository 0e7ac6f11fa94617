// macpaint info: one line a file with what the module's probe reports.
#include <cstdint>

#include <gtest/gtest.h>

#include "harness.h"

namespace clitest {
namespace {

const std::string MACPAINT_FACTS =
    ": MacPaint image, 576 x 720, 1 bit per pixel, 51840 bytes unpacked, Run Length "
    "compression (format 51)\n";

// What info adds first of a file's layout, worked out from its bytes here:
// for MacBinary (bytes 65..68 "PNTG") its version (III with "mBIN" at 102,
// II when byte 122 says 129 or more, else I), the name, shown with control
// bytes as \xNN and '\' doubled, type, creator and the version word at
// 128..131; for a plain file the version word at 0..3.
std::string layoutFacts(const std::string& file)
{
    const auto wordAt = [&file](std::size_t at) {
        std::uint32_t word = 0;
        for (std::size_t i = at; i < at + 4; ++i) {
            word = (word << 8) | static_cast<std::uint8_t>(file[i]);
        }
        return std::to_string(word);
    };
    if (file.substr(65, 4) != "PNTG") {
        return "; plain, version " + wordAt(0);
    }
    std::string name;
    for (const char c : macBinaryName(file)) {
        if (static_cast<unsigned char>(c) < 0x20) {
            const char digits[] = "0123456789ABCDEF";
            name += std::string("\\x") + digits[(c >> 4) & 0xF] + digits[c & 0xF];
        } else {
            name += c == '\\' ? std::string("\\\\") : std::string(1, c);
        }
    }
    const std::string version = file.substr(102, 4) == "mBIN"                  ? "III"
                                : static_cast<std::uint8_t>(file[122]) >= 129 ? "II"
                                                                             : "I";
    return "; MacBinary " + version + ", name \"" + name + "\", type " + file.substr(65, 4) +
           ", creator " + file.substr(69, 4) + ", version " + wordAt(128);
}

TEST(Info, EveryFixtureIsAMacPaintImage)
{
    const std::optional<std::vector<std::string>> fixtures = fixtureFiles();
    if (!fixtures.has_value()) {
        GTEST_SKIP() << "no fixtures at " << fixtureDir().string();
    }
    std::vector<std::string> args{"info"};
    std::vector<std::string> expected;
    for (const std::string& file : *fixtures) {
        args.push_back(file);
        std::string facts = MACPAINT_FACTS;
        facts.insert(facts.size() - 1, layoutFacts(readText(file)));
        expected.push_back(file + facts.substr(0, facts.size() - 1));
    }
    const Outcome outcome = run(args);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    // Each line begins with these; what follows (dates, patterns, warnings)
    // is checked by the Identification tests.
    std::size_t line = 0;
    for (std::size_t at = 0; at < outcome.out.size(); ++line) {
        const std::size_t end = outcome.out.find('\n', at);
        ASSERT_LT(line, expected.size());
        EXPECT_EQ(outcome.out.substr(at, expected[line].size()), expected[line]);
        at = end + 1;
    }
    EXPECT_EQ(line, expected.size());
}

TEST(Info, EachFileGetsItsLineAndAnyRefusalFailsTheCommand)
{
    const ScratchFolder folder;
    const std::string text = folder / "notes.txt";
    writeFile(text, std::string(1000, 'x'));
    const std::string tiny = folder / "tiny.mac";
    writeFile(tiny, std::string(50, '\0'));
    const std::string missing = folder / "missing.mac";

    std::string sampleFacts = MACPAINT_FACTS;
    sampleFacts.insert(sampleFacts.size() - 1,
                       "; MacBinary II, name \"sample.mac\", type PNTG, creator MPNT, version 0, "
                       "flags 0x0000; patterns blank");
    // In words, and with the probe's result code when asked.
    for (const bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "verbose" : "plain");
        std::vector<std::string> args{"info", MACPAINT_SAMPLE, text, missing, tiny, folder.path()};
        if (verbose) {
            args.insert(args.begin() + 1, "-v");
        }
        const Outcome outcome = run(args);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.out, std::string(MACPAINT_SAMPLE) + sampleFacts + text +
                                   ": not a MacPaint file" +
                                   (verbose ? " (result -9, FLT_ERR_FORMAT)" : "") + "\n" + tiny +
                                   ": not a MacPaint file: the file is cut short or cannot be "
                                   "read" +
                                   (verbose ? " (result -7, FLT_ERR_READ)" : "") + "\n");
        EXPECT_EQ(outcome.err, "macpaint: " + missing + ": cannot open: No such file or directory\n" +
                                   "macpaint: " + folder.path() + ": cannot open: Is a directory\n");
    }
}

// A file's name reaches the terminal as a Mac name does: a control byte
// (an escape sequence's ESC, a C1 control) or a byte that is not UTF-8 as
// \xNN, a backslash doubled, other UTF-8 as it is; on standard output and
// in the messages of standard error, of info and of the other commands.
TEST(Info, FileNamesAreShownWithControlsEscaped)
{
    const ScratchFolder folder;
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"red\x1B[31m.mac", "red\\x1B[31m.mac"},
        {"title\x1B]0;owned\x07.mac", "title\\x1B]0;owned\\x07.mac"},
        {"csi\xC2\x9B" "2J.mac", "csi\\xC2\\x9B" "2J.mac"},
        {"latin\x9B" "1.mac", "latin\\x9B" "1.mac"},
        {"back\\slash.mac", "back\\\\slash.mac"},
        {"caf\xC3\xA9 \xE2\x84\xA2.mac", "caf\xC3\xA9 \xE2\x84\xA2.mac"},
    };
    std::string sampleFacts = MACPAINT_FACTS;
    sampleFacts.insert(sampleFacts.size() - 1,
                       "; MacBinary II, name \"sample.mac\", type PNTG, creator MPNT, version 0, "
                       "flags 0x0000; patterns blank");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        const std::string file = folder / c.name;
        writeFile(file, readText(MACPAINT_SAMPLE));
        const Outcome info = run({"info", file});
        EXPECT_EQ(info.status, 0);
        EXPECT_EQ(info.out, folder / c.shown + sampleFacts);
        const std::string missing = folder / ("missing " + c.name);
        const Outcome refused = run({"info", missing});
        EXPECT_EQ(refused.err, "macpaint: " + folder / ("missing " + c.shown) +
                                   ": cannot open: No such file or directory\n");
        const Outcome decoded = run({"decode", missing, "-o", folder / "out.png"});
        EXPECT_EQ(decoded.err, "macpaint: " + folder / ("missing " + c.shown) +
                                   ": cannot open: No such file or directory\n");
        const Outcome usage = run({"encode", file, "-o", folder / (c.name + ".png")});
        EXPECT_EQ(usage.status, 2);
        EXPECT_EQ(usage.err.find('\x1B'), std::string::npos) << usage.err;
    }
}

} // namespace
} // namespace clitest
