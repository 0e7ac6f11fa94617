// macpaint info: one line a file with what the module's probe reports.
#include <algorithm>
#include <cstdint>
#include <ctime>
#include <map>
#include <utility>

#include <gtest/gtest.h>

#include "harness.h"

namespace clitest {
namespace {

// Runs the macpaint program's info command, and decode and encode in places, on the fixtures, a
// sample file and files made in scratch folders, then compares exit status and output with
// expected text. Much of that text is worked out from the input's own bytes, by layoutFacts for
// the plain-text report and by wordOf, isoOf and jsonField for the JSON one. Reported lines are
// paired with files by position, so arguments and expectations must be built in the same order.
// The tests share no state, and those that need fixtures skip themselves when these are not there.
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
    // Reads four bytes, the high one first. The cast to an unsigned byte matters where char is
    // signed: a byte of 0x80 or more would otherwise extend its sign over the bytes already
    // gathered.
    const auto wordAt = [&file](std::size_t at) {
        std::uint32_t word = 0;
        for (std::size_t i = at; i < at + 4; ++i) {
            word = (word << 8) | static_cast<std::uint8_t>(file[i]);
        }
        return std::to_string(word);
    };
    // The file must be long enough for the fixed offsets: substr throws when its start lies past
    // the end, but operator[] does not check, and the MacBinary path reads up to byte 131.
    if (file.substr(65, 4) != "PNTG") {
        return "; plain, version " + wordAt(0);
    }
    std::string name;
    for (const char c : macBinaryName(file)) {
        // Compared as unsigned so that Mac name bytes of 0x80 and up, negative where char is
        // signed, are not taken for control bytes. A carriage return, 0x0D, comes out as the four
        // characters \x0D.
        if (static_cast<unsigned char>(c) < 0x20) {
            const char digits[] = "0123456789ABCDEF";
            name += std::string("\\x") + digits[(c >> 4) & 0xF] + digits[c & 0xF];
        } else {
            name += c == '\\' ? std::string("\\\\") : std::string(1, c);
        }
    }
    // The "mBIN" mark is tested first, so a file that has it counts as III whatever byte 122 says.
    const std::string version = file.substr(102, 4) == "mBIN"                  ? "III"
                                : static_cast<std::uint8_t>(file[122]) >= 129 ? "II"
                                                                             : "I";
    return "; MacBinary " + version + ", name \"" + name + "\", type " + file.substr(65, 4) +
           ", creator " + file.substr(69, 4) + ", version " + wordAt(128);
}

// Compares only the start of each line, as far as the layout facts reach, so that a fixture may
// have any dates, patterns or warnings after them.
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
        // MACPAINT_FACTS ends in a newline, so the layout goes in just before it. The next line
        // then leaves the newline out, since info writes more on the same line.
        facts.insert(facts.size() - 1, layoutFacts(readText(file)));
        expected.push_back(file + facts.substr(0, facts.size() - 1));
    }
    const Outcome outcome = run(args);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    // Each line begins with these; what follows (dates, patterns, warnings)
    // is checked by the Identification tests.
    std::size_t line = 0;
    // Counts the lines as it walks them. The assertion inside keeps expected[line] in range, and
    // ends the loop, when there are more lines than files; the check after the loop catches too
    // few.
    for (std::size_t at = 0; at < outcome.out.size(); ++line) {
        const std::size_t end = outcome.out.find('\n', at);
        ASSERT_LT(line, expected.size());
        EXPECT_EQ(outcome.out.substr(at, expected[line].size()), expected[line]);
        at = end + 1;
    }
    EXPECT_EQ(line, expected.size());
}

// Mixes one good file with four refusals of different kinds. Files that open but are no picture
// get a line on standard output, while a missing file and a folder are reported on standard error.
// Each stream keeps the order of the arguments, and the good file's line is there although the
// status is 1.
TEST(Info, EachFileGetsItsLineAndAnyRefusalFailsTheCommand)
{
    const ScratchFolder folder;
    const std::string text = folder / "notes.txt";
    writeFile(text, std::string(1000, 'x'));
    const std::string tiny = folder / "tiny.mac";
    // Fifty bytes are too few even for the 128-byte MacBinary header, which gives the read error;
    // the 1000 bytes of text above are refused for their format instead.
    writeFile(tiny, std::string(50, '\0'));
    const std::string missing = folder / "missing.mac";

    std::string sampleFacts = MACPAINT_FACTS;
    // The whole line is compared here, not just its beginning, so the flags and the patterns must
    // be spelled out too.
    sampleFacts.insert(sampleFacts.size() - 1,
                       "; MacBinary II, name \"sample.mac\", type PNTG, creator MPNT, version 0, "
                       "flags 0x0000; patterns blank");
    // In words, and with the probe's result code when asked.
    for (const bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "verbose" : "plain");
        std::vector<std::string> args{"info", MACPAINT_SAMPLE, text, missing, tiny, folder.path()};
        if (verbose) {
            // The option goes in after the command name, ahead of the files. It may change only
            // the result codes on standard output: the expected standard error is the same in both
            // rounds.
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
    // Some literals below are split in two because a \x escape takes in every hex digit that
    // follows: "\x9B" joined to "2J" would be read as the escape \x9B2.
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
        // Only the path changes from case to case. The name inside the MacBinary header stays
        // sample.mac, so the same facts fit every copy.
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
        // This usage error is checked for its status and for having no raw ESC byte, not for its
        // wording.
        const Outcome usage = run({"encode", file, "-o", folder / (c.name + ".png")});
        EXPECT_EQ(usage.status, 2);
        EXPECT_EQ(usage.err.find('\x1B'), std::string::npos) << usage.err;
    }
}


// ---------------------------------------------------------------------------
// Identification, from the fixtures' own bytes: each one's variant, its
// MacBinary dates, and its pattern table's kind, the standard table being
// the one most fixtures carry.

[[nodiscard]] std::uint32_t wordOf(const std::string& file, std::size_t at)
{
    // High byte first, as the header's dates are stored: the bytes 00 00 01 02 give 258.
    std::uint32_t word = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        word = (word << 8) | static_cast<std::uint8_t>(file[i]);
    }
    return word;
}

[[nodiscard]] std::string isoOf(std::uint32_t macSeconds)
{
    // Mac time counts from the start of 1904 and Unix time from 1970, 2082844800 seconds later, so
    // that very value gives 1970-01-01T00:00:00Z. Widening to 64 bits first lets earlier dates go
    // negative; in 32 unsigned bits they would wrap round to far later ones.
    const auto time = static_cast<std::time_t>(std::int64_t{macSeconds} - 2082844800);
    std::tm parts{};
    char text[32];
    gmtime_r(&time, &parts);
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// The value of "key" in a line of JSON, as it stands ("\"x\"", 12, [...]).
[[nodiscard]] std::string jsonField(const std::string& line, const std::string& key)
{
    // Takes the first place where the quoted key is followed by a colon. A missing key gives an
    // empty string, which the tests use to check that a field is absent.
    const std::size_t at = line.find("\"" + key + "\":");
    if (at == std::string::npos) {
        return "";
    }
    // Skips the key, its two quotes and the colon.
    const std::size_t from = at + key.size() + 3;
    std::size_t end = from;
    int depth = 0;
    bool quoted = false;
    for (; end < line.size(); ++end) {
        const char c = line[end];
        if (quoted) {
            // Inside a string, brackets and commas are plain text, and a quote after a backslash
            // does not end it.
            quoted = c != '"' || line[end - 1] == '\\';
        } else if (c == '"') {
            quoted = true;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            // At depth 0 this bracket closes the object around the field, so the value ends before
            // it. For [1,2] followed by a comma, the inner comma is passed at depth 1, the bracket
            // brings the depth back to 0, and the comma after it ends the value.
            if (depth-- == 0) {
                break;
            }
        } else if (c == ',' && depth == 0) {
            break;
        }
    }
    return line.substr(from, end - from);
}

// Goes through the fixtures twice: first to build the arguments and count how often each pattern
// table occurs, then, after a single run of info, to check each file's line against its bytes.
TEST(Identification, EachFixtureItsVariantDatesAndPatterns)
{
    const std::vector<testsupport::FixtureEntry> entries = testsupport::readManifest();
    if (entries.empty()) {
        GTEST_SKIP() << "no fixtures at " << fixtureDir().string();
    }
    std::map<std::string, int> tables;
    std::vector<std::string> args{"info", "--json"};
    for (const testsupport::FixtureEntry& entry : entries) {
        const std::string path = (fixtureDir() / entry.name).string();
        args.push_back(path);
        const std::string bytes = readText(path);
        // The table is 38 patterns of 8 bytes, 304 in all, after the four-byte version word. It
        // starts at byte 4 of a plain file and at byte 132 behind a MacBinary header.
        ++tables[bytes.substr((entry.layout == "wrapped" ? 128 : 0) + 4, 304)];
    }
    const auto standard = std::ranges::max_element(
        tables, [](const auto& a, const auto& b) { return a.second < b.second; });
    // Asks for a strict majority, so the commonest table cannot be a tie; without one, the
    // "standard" expected below would have no footing.
    ASSERT_GT(standard->second * 2, static_cast<int>(entries.size())) << "most carry one table";

    const Outcome outcome = run(args);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    std::size_t at = 0;
    for (const testsupport::FixtureEntry& entry : entries) {
        SCOPED_TRACE(entry.name);
        const std::size_t end = outcome.out.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        const std::string line = outcome.out.substr(at, end - at);
        at = end + 1;
        const std::string bytes = readText((fixtureDir() / entry.name).string());
        const bool wrapped = entry.layout == "wrapped";
        if (wrapped) {
            EXPECT_TRUE(jsonField(line, "variant").starts_with("\"MacBinary ")) << line;
            for (const auto& [key, offset] : {std::pair{"created", 91}, std::pair{"modified", 95}}) {
                const std::uint32_t seconds = wordOf(bytes, static_cast<std::size_t>(offset));
                // A date of zero counts as not set, and the field must then be missing from the
                // JSON.
                EXPECT_EQ(jsonField(line, key), seconds == 0 ? "" : "\"" + isoOf(seconds) + "\"");
            }
            // The flags lie in two places, the high byte at 73 and the low one at 101, and JSON
            // gives them as one decimal number: 0x01 and 0x20 make 288.
            EXPECT_EQ(jsonField(line, "flags"),
                      std::to_string(static_cast<std::uint8_t>(bytes[73]) * 256 +
                                     static_cast<std::uint8_t>(bytes[101])));
        } else {
            // The manifest's layout for a plain file has the version after its first seven
            // characters.
            EXPECT_EQ(jsonField(line, "variant"), "\"plain, version " + entry.layout.substr(7) + "\"");
        }
        const std::string table = bytes.substr((wrapped ? 128 : 0) + 4, 304);
        EXPECT_EQ(jsonField(line, "patterns"), table == standard->first             ? "\"standard\""
                                               : table == std::string(304, '\0') ? "\"blank\""
                                                                                 : "\"other\"");
    }
}

// A file the probe refuses, read both ways: a data fork of version 3 (as
// MacPaint 2.0 writes) reads from byte 512, a text file neither way; bytes
// that are odd in a file the probe takes give warnings.
TEST(Identification, RefusedFilesAreReadBothWaysAndOddRowsWarn)
{
    const std::string fork = readText((fixtureDir() / "chipwits_CW_Map.pntg").string());
    if (fork.empty()) {
        GTEST_SKIP() << "no fixtures at " << fixtureDir().string();
    }
    const ScratchFolder folder;
    std::string version3 = fork;
    // The version word is stored high byte first, so byte 3 is its low byte and the word becomes
    // 3.
    version3[3] = 3;
    writeFile(folder / "v3.pntg", version3);
    writeFile(folder / "notes.tsv", "name\tvalue\nfirst\t1\n" + std::string(900, 'x'));
    std::string across(512, '\0');
    across[3] = 2;
    // Each pair is a PackBits run: 0x81 repeats the next byte 257 - 129 = 128 times, and 405 runs
    // fill the 51840 bytes. Rows are 72 bytes, so a row end meets a run end only every 1152 bytes,
    // or 16 rows. That is 45 of the 720 row ends, and the other 675 fall within a code, row 0's
    // first.
    for (int code = 0; code < 51840 / 128; ++code) {
        across += std::string("\x81\xFF", 2);
    }
    writeFile(folder / "across.mac", across);
    // Leaves 1488 bytes of codes after the 512-byte header. The check below does not pin the row
    // at which they run out.
    writeFile(folder / "cut.mac", fork.substr(0, 2000));

    const Outcome refused = run({"info", folder / "v3.pntg", folder / "notes.tsv"});
    EXPECT_EQ(refused.status, 1);
    // The two offsets tried are 512, the plain header alone, and 640, the same behind a 128-byte
    // MacBinary header.
    EXPECT_EQ(refused.out,
              folder / "v3.pntg" + ": not a MacPaint image: not a MacPaint file; plain, version 3; "
                                   "patterns standard; warning: 457 bytes after the last row; looks "
                                   "like plain, version 3: 720 of 720 rows decode from byte 512, 0 "
                                   "from byte 640 (confidence 100 %); --force reads it as a "
                                   "MacPaint data fork\n" +
                  folder / "notes.tsv" + ": not a MacPaint file\n");
    const Outcome json = run({"info", "--json", folder / "notes.tsv"});
    EXPECT_EQ(jsonField(json.out, "variant"), "\"not a MacPaint file\"");
    EXPECT_EQ(jsonField(json.out, "layout"), "");

    for (const auto& [file, warning] :
         {std::pair{"across.mac", "codes cross rows: 675 row ends fall within a code, the first in row 0"},
          std::pair{"cut.mac", "cut short: row "}}) {
        SCOPED_TRACE(file);
        const Outcome info = run({"info", "--json", folder / file});
        EXPECT_NE(jsonField(info.out, "warnings").find(warning), std::string::npos) << info.out;
    }
}

// decode --patterns: the 38 patterns of the file's table, each drawn in its
// framed swatch, in place of the picture.
TEST(Identification, DecodePatternsDrawsTheTable)
{
    const std::string file = (fixtureDir() / "twelvemonkeys_porsches.mac").string();
    const std::string bytes = readText(file);
    if (bytes.empty()) {
        GTEST_SKIP() << "no fixtures at " << fixtureDir().string();
    }
    const Outcome sheet = run({"decode", "--patterns", file, "-o", "-"});
    ASSERT_EQ(sheet.status, 0) << sheet.err;
    const Picture picture = parsePbm(sheet.out);
    constexpr int swatch = 26;  // 24 pixels and a frame
    constexpr int gap = 4;
    // Nineteen swatches across and two down, with a gap on every side: 574 x 64 pixels. These
    // assertions must come before the loops, because Picture::at does not check its range.
    ASSERT_EQ(picture.width, 19 * (swatch + gap) + gap);
    ASSERT_EQ(picture.height, 2 * (swatch + gap) + gap);
    for (int index = 0; index < 38; ++index) {
        // Patterns run along the first row and then the second: index 20 is column 1 of row 1,
        // with its corner at 34, 34.
        const int left = gap + (index % 19) * (swatch + gap);
        const int top = gap + (index / 19) * (swatch + gap);
        for (int y = 0; y < swatch; ++y) {
            for (int x = 0; x < swatch; ++x) {
                const bool frame = x == 0 || y == 0 || x == swatch - 1 || y == swatch - 1;
                // The pattern starts inside the frame, hence y - 1, and repeats every 8 pixels,
                // three times across the 24. Adding 8 before the remainder keeps the index from
                // going negative on the frame's own row, where y - 1 is -1.
                const auto row = static_cast<std::uint8_t>(
                    bytes[static_cast<std::size_t>(128 + 4 + index * 8 + (y - 1 + 8) % 8)]);
                // The leftmost pixel is the high bit: x = 1 and x = 9 both read bit 7.
                const bool black = frame || ((row >> (7 - (x - 1 + 8) % 8)) & 1) != 0;
                ASSERT_EQ(picture.at(left + x, top + y), black)
                    << "pattern " << index << " at " << x << "," << y;
            }
        }
    }
}

} // namespace
} // namespace clitest
