// macpaint decode: MacPaint files to PBM and PNG, one to a named output or
// to standard output, many into a folder in parallel; failures reported
// with the file and the reason, leaving no output behind.
#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>

#include "harness.h"

namespace clitest {
namespace {

// Put in an output file before a run that should fail, and compared byte for byte afterwards. The
// text is neither a PNG nor a PBM, so any conversion that reached the file would show.
const std::string PRECIOUS = "an existing file that a failed conversion must not destroy\n";

// Gives an empty list both when fixtureFiles() has no value and when it finds nothing. It cannot
// skip by itself: GTEST_SKIP returns from the function it stands in, which must return void, so
// each test decides what an empty list means.
[[nodiscard]] std::vector<std::string> fixturesOrSkip()
{
    const std::optional<std::vector<std::string>> fixtures = fixtureFiles();
    return fixtures.value_or(std::vector<std::string>{});
}

TEST(Decode, EveryFixtureGivesExactlyTheRowsOfItsPbm)
{
    const std::vector<std::string> fixtures = fixturesOrSkip();
    if (fixtures.empty()) {
        GTEST_SKIP() << "no fixtures at " << fixtureDir().string();
    }
    const ScratchFolder folder;
    for (const std::string& fixture : fixtures) {
        SCOPED_TRACE(fixture);
        const std::string expected = readText(fixture + ".pbm");
        // The same two output names serve every fixture, so from the second fixture on each run
        // also replaces an existing file.
        const Outcome pbm = run({"decode", fixture, "-o", folder / "out.pbm"});
        ASSERT_EQ(pbm.status, 0) << pbm.err;
        EXPECT_EQ(pbm.err, "");
        // Both sides are parsed first, so the test is of the picture and not of the file's bytes.
        EXPECT_EQ(parsePbm(readText(folder / "out.pbm")), parsePbm(expected));

        // The capital extension is deliberate: the format must follow from the name whatever its
        // case, and parsePng then has to accept what was written.
        const Outcome png = run({"decode", fixture, "-o", folder / "out.PNG"});
        ASSERT_EQ(png.status, 0) << png.err;
        const ReadPng read = parsePng(readText(folder / "out.PNG"));
        EXPECT_TRUE(read.oneBitGrey);
        EXPECT_EQ(read.picture, parsePbm(expected));
    }
    // Capitals sort before small letters, so out.PNG comes first. The exact list also shows that
    // successful runs leave no other file behind.
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"out.PNG", "out.pbm"}));
}

// A MacPaint picture has 72 pixels an inch, as the Macintosh's screen: every
// PNG the program writes says so, 2,835 pixels a metre each way.
TEST(Decode, PngOutputsCarrySeventyTwoPixelsAnInch)
{
    const ScratchFolder folder;
    ASSERT_EQ(run({"decode", MACPAINT_SAMPLE, "-o", folder / "page.png"}).status, 0);
    ASSERT_EQ(run({"sheet", MACPAINT_SAMPLE, "-o", folder / "sheet.png"}).status, 0);
    // 72 pixels an inch over 0.0254 metres an inch is 2834.6, which rounds to the 2,835 expected
    // here.
    for (const std::string name : {"page.png", "sheet.png"}) {
        EXPECT_EQ(parsePng(readText(folder / name)).density,
                  (PngDensity{2835, 2835, PNG_RESOLUTION_METER}))
            << name;
    }
}

TEST(Decode, DashWritesPbmToStandardOutput)
{
    const ScratchFolder folder;
    // The file written by name is the reference for the bytes that standard output must get.
    ASSERT_EQ(run({"decode", MACPAINT_SAMPLE, "-o", folder / "sample.pbm"}).status, 0);
    const Outcome outcome = run({"decode", MACPAINT_SAMPLE, "-o", "-"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out, readText(folder / "sample.pbm"));
    // rfind from position 0 can match only at the start, so this is a test of the prefix: raw PBM,
    // then the page's 576 x 720.
    EXPECT_EQ(outcome.out.rfind("P4\n576 720\n", 0), 0u);
}

TEST(Decode, ManyInputsGoIntoAFolderWhateverTheNumberOfJobs)
{
    // With no fixtures the test still runs, on the sample alone.
    std::vector<std::string> inputs = fixturesOrSkip();
    inputs.push_back(MACPAINT_SAMPLE);
    // The ways to give the number of jobs: not at all, as a separate word, joined to the short
    // option, and by the long option. The first element spells out its type because the type of
    // the whole list is deduced from it; the braced ones after it could not give one.
    for (const std::vector<std::string>& jobs :
         {std::vector<std::string>{}, {"-j", "1"}, {"-j3"}, {"--jobs", "64"}}) {
        SCOPED_TRACE(jobs.empty() ? "default jobs" : jobs.back());
        // A new folder for each way, so that the names found at the end come from this run and not
        // from the one before.
        const ScratchFolder folder;
        std::vector<std::string> args{"decode", "-d", folder.path()};
        args.insert(args.end(), jobs.begin(), jobs.end());
        args.insert(args.end(), inputs.begin(), inputs.end());
        const Outcome outcome = run(args);
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.err, "");

        std::vector<std::string> expectedNames;
        for (const std::string& input : inputs) {
            // Without a slash rfind gives npos, and npos + 1 is 0, so the whole name is kept. For
            // example a/b/cat.mac gives cat.mac here and cat.png on the next line; a name with no
            // dot just gains .png.
            const std::string base = input.substr(input.rfind('/') + 1);
            const std::string name = base.substr(0, base.rfind('.')) + ".png";
            expectedNames.push_back(name);
            const Picture decoded = parsePng(readText(folder / name)).picture;
            // The sample is checked only to be a PNG that parses; the fixtures are compared with
            // the PBM beside them.
            if (input != MACPAINT_SAMPLE) {
                EXPECT_EQ(decoded, parsePbm(readText(input + ".pbm"))) << input;
            }
        }
        // Sorted to match the order of folder.names(). The inputs need different stems: two that
        // gave the same output name would stand twice in this list but once in the folder.
        std::sort(expectedNames.begin(), expectedNames.end());
        EXPECT_EQ(folder.names(), expectedNames);
    }
}

// A wrapped MacPaint file: MacBinary header naming PNTG, an empty MacPaint
// header, then the given row codes.
[[nodiscard]] std::string wrappedFile(const std::string& codes)
{
    // 128 bytes of MacBinary header and 512 of MacPaint header make 640, so the row codes begin
    // right after. The file type is at byte 65 of the MacBinary header.
    std::string file(640, '\0');
    file.replace(65, 4, "PNTG");
    return file + codes;
}

// Each row is one PackBits run: the code 0xB9 is 185, which repeats the next byte 257 - 185 = 72
// times, and 72 bytes of zero are 576 white pixels.
[[nodiscard]] std::string whiteRows(int count)
{
    std::string codes;
    for (int i = 0; i < count; ++i) {
        codes += "\xB9";
        // Appended as a character, since a zero byte inside a string literal would end the text
        // being added.
        codes += '\0';
    }
    return codes;
}

// --compression changes a PNG's bytes, never its pixels: level 7 is what no
// option gives, "best" is no larger than it, and a level out of range, a
// word other than "best" or an output that is not PNG is refused before
// any file is written.
TEST(Decode, CompressionLevelsKeepThePixels)
{
    const ScratchFolder folder;
    ASSERT_EQ(run({"decode", MACPAINT_SAMPLE, "-o", folder / "default.png"}).status, 0);
    // The bytes that no option gives, against which the levels are measured.
    const std::string standard = readText(folder / "default.png");
    // "best" has to come after "12", because its check reads the file level-12.png that the
    // earlier round wrote.
    for (const std::string level : {"1", "7", "12", "best"}) {
        SCOPED_TRACE(level);
        const std::string output = folder / ("level-" + level + ".png");
        const Outcome outcome =
            run({"decode", MACPAINT_SAMPLE, "-o", output, "--compression", level});
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        const std::string bytes = readText(output);
        const ReadPng read = parsePng(bytes);
        EXPECT_TRUE(read.oneBitGrey);
        EXPECT_EQ(read.picture, parsePng(standard).picture);
        if (level == "7") {
            EXPECT_EQ(bytes, standard);
        }
        if (level == "best") {
            EXPECT_LE(bytes.size(), standard.size());
            EXPECT_EQ(bytes, readText(folder / "level-12.png"));
        }
    }
    // A separate folder, so that the last check can ask for it to be quite empty.
    const ScratchFolder refused;
    const struct {
        std::string output;
        std::string level;
        std::string message;
    } cases[] = {
        {"x.png", "0", "option '--compression' needs a whole number from 1 to 12, not '0'"},
        {"x.png", "13", "option '--compression' needs a whole number from 1 to 12, not '13'"},
        {"x.png", "fast", "option '--compression' needs a whole number from 1 to 12, not 'fast'"},
        {"x.pbm", "best", "option '--compression' is for PNG, and the output is PBM"},
        {"x.tif", "9", "option '--compression' is for PNG, and the output is TIFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output + " " + c.level);
        const Outcome outcome =
            run({"decode", MACPAINT_SAMPLE, "-o", refused / c.output, "--compression", c.level});
        // Status 2 is for a mistake in the command line; a conversion that fails gives 1. Only the
        // start of the message is compared, so more lines may follow it.
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.err.rfind("macpaint decode: " + c.message + "\n", 0), 0u) << outcome.err;
    }
    EXPECT_EQ(refused.names(), std::vector<std::string>{});
}

TEST(Decode, BadInputFailsWithItsReasonAndLeavesTheOutputAlone)
{
    const ScratchFolder folder;
    const std::string sample = readText(MACPAINT_SAMPLE);
    // The cut sample's row number depends on the sample's own codes, so another sample needs
    // another number. In overrun.mac ten good rows come first; then 0x81 asks for 257 - 129 = 128
    // bytes in a row that holds 72, at row 10 counted from 0. The 709 rows after it bring the
    // count to 720, so the overrun is the only thing wrong.
    const struct {
        std::string name;
        std::optional<std::string> content; // nothing: the input does not exist
        std::string reason;
    } cases[] = {
        {"text.mac", std::string(1000, 'x'), "not a MacPaint file"},
        {"short.mac", std::string(100, '\0'), "the file is cut short or cannot be read"},
        {"cut.mac", sample.substr(0, sample.size() / 2),
         "the file is cut short or cannot be read at row 326; --salvage keeps the rows that decode"},
        {"overrun.mac", wrappedFile(whiteRows(10) + "\x81\xFF" + whiteRows(709)),
         "a row's codes run past the end of the row at row 10; --salvage keeps the rows that "
         "decode"},
        {"missing.mac", std::nullopt, "cannot open: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = folder / c.name;
        // A case without content writes no file, which is what makes its input missing.
        if (c.content.has_value()) {
            writeFile(input, *c.content);
        }
        // Both formats are tried, each over an output filled afresh, so damage done in one round
        // cannot hide in the next.
        for (const std::string output : {"kept.png", "kept.pbm"}) {
            writeFile(folder / output, PRECIOUS);
            const Outcome outcome = run({"decode", input, "-o", folder / output});
            EXPECT_EQ(outcome.status, 1);
            EXPECT_EQ(outcome.err, "macpaint: " + input + ": " + c.reason + "\n");
            EXPECT_EQ(readText(folder / output), PRECIOUS);
        }
        // Nothing may reach standard output either, not even a PBM header: whoever reads the pipe
        // would take it for the start of a picture.
        const Outcome toStandardOutput = run({"decode", input, "-o", "-"});
        EXPECT_EQ(toStandardOutput.status, 1);
        EXPECT_EQ(toStandardOutput.out, "");
    }
    // A folder in place of a file cannot be read.
    const Outcome folderInput = run({"decode", folder.path(), "-o", folder / "kept.png"});
    EXPECT_EQ(folderInput.status, 1);
    EXPECT_EQ(folderInput.err, "macpaint: " + folder.path() + ": cannot open: Is a directory\n");
    EXPECT_EQ(readText(folder / "kept.png"), PRECIOUS);

    // Only the inputs and the untouched outputs: no half-written file, no
    // temporary left over.
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"cut.mac", "kept.pbm", "kept.png",
                                                        "overrun.mac", "short.mac", "text.mac"}));
}

TEST(Decode, AFolderOfInputsReportsEveryFailureAndWritesTheRest)
{
    const ScratchFolder inputs;
    const ScratchFolder outputs;
    writeFile(inputs / "good.mac", readText(MACPAINT_SAMPLE));
    writeFile(inputs / "bad.mac", std::string(1000, 'x'));
    writeFile(inputs / "also-good.pntg", readText(MACPAINT_SAMPLE));
    // The output that belongs to the bad input exists beforehand, so the test can tell that it is
    // left alone.
    writeFile(outputs / "bad.png", PRECIOUS);
    const Outcome outcome =
        run({"decode", "-j", "2", "-d", outputs.path(), inputs / "good.mac", inputs / "bad.mac",
             inputs / "missing.mac", inputs / "also-good.pntg"});
    EXPECT_EQ(outcome.status, 1);
    // The whole text is compared, so the failures must come in the order of the inputs even though
    // two jobs work at once, with the count after them.
    EXPECT_EQ(outcome.err, "macpaint: " + inputs / "bad.mac" +
                               ": not a MacPaint file\n"
                               "macpaint: " +
                               inputs / "missing.mac" +
                               ": cannot open: No such file or directory\n"
                               "macpaint: 2 of 4 files failed\n");
    // bad.png is in the list only because it was put there above; missing.mac has no output at
    // all.
    EXPECT_EQ(outputs.names(), (std::vector<std::string>{"also-good.png", "bad.png", "good.png"}));
    EXPECT_EQ(readText(outputs / "bad.png"), PRECIOUS);
}

TEST(Decode, OutputsThatCannotBeWrittenAreReported)
{
    const ScratchFolder folder;
    const std::string notAFolder = folder / "file";
    // An ordinary file, given further down where a folder is needed.
    writeFile(notAFolder, PRECIOUS);
    // The parent folder does not exist and must be reported, not created; the list of names at the
    // end would show it.
    const Outcome missingFolder = run({"decode", MACPAINT_SAMPLE, "-o", folder / "no/such.png"});
    EXPECT_EQ(missingFolder.status, 1);
    EXPECT_EQ(missingFolder.err, "macpaint: " + folder / "no/such.png" +
                                     ": cannot create a file in " + folder / "no" +
                                     ": No such file or directory\n");

    // An output path ending in a slash counts as a usage mistake, status 2, unlike the missing
    // parent above, which is a failure of the conversion.
    const Outcome overAFolder = run({"decode", MACPAINT_SAMPLE, "-o", folder.path() + "/"});
    EXPECT_EQ(overAFolder.status, 2);

    const Outcome intoAFile = run({"decode", MACPAINT_SAMPLE, "-d", notAFolder});
    EXPECT_EQ(intoAFile.status, 1);
    EXPECT_EQ(intoAFile.err, "macpaint: " + notAFolder + ": not a directory\n");
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"file"}));
}

TEST(Decode, ShowsProgressOnlyOnATerminal)
{
    const ScratchFolder inputs;
    writeFile(inputs / "a.mac", readText(MACPAINT_SAMPLE));
    writeFile(inputs / "b.mac", readText(MACPAINT_SAMPLE));
    const ScratchFolder outputs;
    const std::vector<std::string> args{"decode", "-d", outputs.path(), inputs / "a.mac",
                                        inputs / "b.mac"};

    // The same arguments run twice, and the kind of standard error is the one thing that differs.
    RunOptions terminal;
    terminal.terminalStandardError = true;
    const Outcome onTerminal = run(args, terminal);
    EXPECT_EQ(onTerminal.status, 0);
    // The carriage return takes the cursor back to the start of the line, so each count overwrites
    // the last. The text is searched and not compared whole, which leaves room for whatever else
    // the progress line holds.
    EXPECT_NE(onTerminal.err.find("\rmacpaint: decoded 1 of 2"), std::string::npos)
        << onTerminal.err;
    EXPECT_NE(onTerminal.err.find("\rmacpaint: decoded 2 of 2"), std::string::npos)
        << onTerminal.err;

    // The outputs exist by now, so this run also shows that replacing them is no error and calls
    // for no message.
    const Outcome notOnTerminal = run(args);
    EXPECT_EQ(notOnTerminal.status, 0);
    EXPECT_EQ(notOnTerminal.err, "");
}


// -o naming a folder that is there (or a link to one) is a usage mistake
// that says so and points at -d, for decode and encode alike; nothing is
// written into the folder.
TEST(Decode, AnOutputThatIsAFolderPointsAtDirectory)
{
    const ScratchFolder folder;
    std::filesystem::create_directory(folder / "out");
    std::filesystem::create_directory_symlink(folder / "out", folder / "link");
    writeFile(folder / "in.pbm", pbmBytes(blankPicture(8, 8)));
    for (const std::string target : {"out", "link"}) {
        // Both pairs must have the same type for the list to be deduced, so the sample's path is
        // made a std::string like the path the folder gives.
        for (const auto& [command, input] : {std::pair{"decode", std::string(MACPAINT_SAMPLE)},
                                             std::pair{"encode", folder / "in.pbm"}}) {
            SCOPED_TRACE(std::string(command) + " -o " + target);
            const Outcome outcome = run({command, input, "-o", folder / target});
            EXPECT_EQ(outcome.status, 2);
            EXPECT_NE(outcome.err.find("'" + folder / target + "' is a folder: -o names the file "
                                       "to write; to write into the folder, give -d " +
                                       folder / target),
                      std::string::npos)
                << outcome.err;
            // The link leads to the same folder, so looking into out covers both targets.
            EXPECT_TRUE(std::filesystem::is_empty(folder / "out"));
        }
    }
}

} // namespace
} // namespace clitest
