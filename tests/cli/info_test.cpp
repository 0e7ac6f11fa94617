// macpaint info: one line a file with what the module's probe reports.
#include <gtest/gtest.h>

#include "harness.h"

namespace clitest {
namespace {

const std::string MACPAINT_FACTS =
    ": MacPaint image, 576 x 720, 1 bit per pixel, 51840 bytes unpacked, Run Length "
    "compression (format 51)\n";

TEST(Info, EveryFixtureIsAMacPaintImage)
{
    const std::optional<std::vector<std::string>> fixtures = fixtureFiles();
    if (!fixtures.has_value()) {
        GTEST_SKIP() << "no fixtures at " << fixtureDir().string();
    }
    std::vector<std::string> args{"info"};
    std::string expected;
    for (const std::string& file : *fixtures) {
        args.push_back(file);
        expected += file + MACPAINT_FACTS;
    }
    const Outcome outcome = run(args);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, expected);
    EXPECT_EQ(outcome.err, "");
}

TEST(Info, EachFileGetsItsLineAndAnyRefusalFailsTheCommand)
{
    const ScratchFolder folder;
    const std::string text = folder / "notes.txt";
    writeFile(text, std::string(1000, 'x'));
    const std::string tiny = folder / "tiny.mac";
    writeFile(tiny, std::string(50, '\0'));
    const std::string missing = folder / "missing.mac";

    const Outcome outcome = run({"info", MACPAINT_SAMPLE, text, missing, tiny, folder.path()});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out,
              std::string(MACPAINT_SAMPLE) + MACPAINT_FACTS + text +
                  ": not a MacPaint image: not a MacPaint file (result -9, FLT_ERR_FORMAT)\n" +
                  tiny +
                  ": not a MacPaint image: the file is cut short or cannot be read (result -7, "
                  "FLT_ERR_READ)\n");
    EXPECT_EQ(outcome.err, "macpaint: " + missing + ": cannot open: No such file or directory\n" +
                               "macpaint: " + folder.path() +
                               ": cannot open: Is a directory\n");
}

} // namespace
} // namespace clitest
