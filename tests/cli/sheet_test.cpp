// macpaint sheet: a grid of thumbnails, each a quarter of its image shrunk
// by averaging areas in light, its file name under it, the unreadable inputs
// listed on standard error. The sheet is read back by netpbm's pngtopnm.
#include <cmath>
#include <cstdint>
#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace clitest {
namespace {

// The sheet's layout: a 12-pixel margin and gap, cells of a 144 x 180
// thumbnail in a 1-pixel frame, 4 pixels, then a 7-pixel label.
constexpr int MARGIN = 12;
constexpr int GAP = 12;
constexpr int CELL_WIDTH = 146;
// 193 is the two frame lines, 180 thumbnail rows, 4 blank rows and 7 label rows: 2 + 180 + 4 + 7.
// The width has no such extras, so 146 is 144 and the frame. Change one part and the total must
// follow, since labelled() counts back from the cell's bottom.
constexpr int CELL_HEIGHT = 193;
// A quarter of a 576 x 720 picture each way, so one thumbnail pixel stands for a 4 x 4 block.
constexpr int THUMB_WIDTH = 144;
constexpr int THUMB_HEIGHT = 180;

// One byte a pixel, rows from the top with no padding, 0 black and 255 white. A default Grey is
// empty, which is what readSheet returns when it can't make out the header.
struct Grey {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> levels;
    [[nodiscard]] int at(int x, int y) const
    {
        // vector::at throws past the end, so a sheet that came out too small fails the test
        // instead of reading stray memory. An x beyond the width is not caught: it lands in the
        // next row.
        return levels.at(static_cast<std::size_t>(y * width + x));
    }
};

// The PNG as netpbm reads it: pngtopnm's PGM (P5, maxval 255).
[[nodiscard]] Grey readSheet(const std::string& png)
{
    RunOptions shell;
    shell.program = "/bin/sh";
    // With sh -c the first argument after the command becomes $0, so the path reaches pngtopnm as
    // one word whatever characters it holds. Because of exec, the status is pngtopnm's own.
    const Outcome converted = run({"-c", "exec pngtopnm \"$0\"", png}, shell);
    EXPECT_EQ(converted.status, 0) << converted.err;
    // "P5", width, height, maxval, each after white space, then one white
    // space character and the levels.
    const std::string& pgm = converted.out;
    std::size_t at = 0;
    std::vector<std::string> fields;
    while (fields.size() < 4 && at < pgm.size()) {
        while (at < pgm.size() && std::isspace(static_cast<unsigned char>(pgm[at])) != 0) {
            ++at;
        }
        const std::size_t start = at;
        while (at < pgm.size() && std::isspace(static_cast<unsigned char>(pgm[at])) == 0) {
            ++at;
        }
        // The scan leaves `at` on the white space that ended the field, which matters after the
        // fourth one.
        fields.push_back(pgm.substr(start, at - start));
    }
    Grey grey;
    EXPECT_EQ(fields.size(), 4U);
    // The EXPECT above only records a failure and goes on, so this return is what keeps stoi from
    // throwing on a missing or non-numeric field.
    if (fields.size() != 4 || fields[0] != "P5" || fields[3] != "255") {
        ADD_FAILURE() << "not an 8-bit PGM";
        return grey;
    }
    grey.width = std::stoi(fields[1]);
    grey.height = std::stoi(fields[2]);
    // Exactly one byte is skipped after maxval. Skipping all white space would swallow levels such
    // as 10 or 32, which look like a newline or a space.
    grey.levels.assign(pgm.begin() + static_cast<std::ptrdiff_t>(at + 1), pgm.end());
    EXPECT_EQ(grey.levels.size(), static_cast<std::size_t>(grey.width * grey.height));
    return grey;
}

// Takes linear light from 0 to 1 through the sRGB curve to a byte, with the straight segment near
// black. Half light gives 0.735 x 255, rounded to 188, not 128.
[[nodiscard]] int srgbLevel(double light)
{
    const double encoded = light <= 0.0031308 ? 12.92 * light : 1.055 * std::pow(light, 1 / 2.4) - 0.055;
    return static_cast<int>(std::lround(encoded * 255));
}

// Gives the outer edge of the frame, so the thumbnail starts one pixel further in. Column 1 starts
// at 12 + 158 = 170, and in cellTop row 1 starts at 12 + 205 = 217.
[[nodiscard]] int cellLeft(int column)
{
    return MARGIN + column * (CELL_WIDTH + GAP);
}
[[nodiscard]] int cellTop(int row)
{
    return MARGIN + row * (CELL_HEIGHT + GAP);
}

// Whether any pixel of the label band of a cell is black.
[[nodiscard]] bool labelled(const Grey& sheet, int column, int row)
{
    const int top = cellTop(row) + CELL_HEIGHT - 7;
    for (int y = top; y < top + 7; ++y) {
        for (int x = cellLeft(column); x < cellLeft(column) + CELL_WIDTH; ++x) {
            // Only pure black counts, so a label drawn in grey would not be found.
            if (sheet.at(x, y) == 0) {
                return true;
            }
        }
    }
    return false;
}

TEST(Sheet, ThumbnailsAreAreaAveragesOfTheirImages)
{
    const std::optional<std::vector<std::string>> fixtures = fixtureFiles();
    if (!fixtures.has_value() || fixtures->size() < 3) {
        GTEST_SKIP() << "no fixtures at " << fixtureDir().string();
    }
    const ScratchFolder folder;
    // Three inputs in two columns make two rows and leave the last cell unfilled, which the end of
    // the test looks at.
    const std::vector<std::string> inputs(fixtures->begin(), fixtures->begin() + 3);
    std::vector<std::string> args{"sheet", "-o", folder / "sheet.png", "--columns", "2"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    const Outcome outcome = run(args);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");

    const Grey sheet = readSheet(folder / "sheet.png");
    EXPECT_EQ(sheet.width, 2 * MARGIN + 2 * CELL_WIDTH + GAP);
    EXPECT_EQ(sheet.height, 2 * MARGIN + 2 * CELL_HEIGHT + GAP);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(inputs[i]);
        const Picture picture = parsePbm(readText(inputs[i] + ".pbm"));
        // Cells fill row by row: input 2 goes to column 0, row 1. The added 1 steps over the
        // frame.
        const int left = cellLeft(static_cast<int>(i % 2)) + 1;
        const int top = cellTop(static_cast<int>(i / 2)) + 1;
        int worst = 0;
        for (int y = 0; y < THUMB_HEIGHT; ++y) {
            for (int x = 0; x < THUMB_WIDTH; ++x) {
                int white = 0;
                for (int dy = 0; dy < 4; ++dy) {
                    for (int dx = 0; dx < 4; ++dx) {
                        // A set pixel is black, so this counts the white ones. With 4 white of 16
                        // the light is 0.25 and the level 137; averaging the bytes themselves
                        // would give about 64.
                        white += picture.at(4 * x + dx, 4 * y + dy) ? 0 : 1;
                    }
                }
                // Keeping the largest difference gives one failure for each picture instead of up
                // to 25920, one for each pixel.
                worst = std::max(worst, std::abs(sheet.at(left + x, top + y) - srgbLevel(white / 16.0)));
            }
        }
        // One level of slack leaves room for a different rounding in the conversion from light to
        // a byte.
        EXPECT_LE(worst, 1) << "a thumbnail pixel is not the light of its 4 x 4 block";
        EXPECT_EQ(sheet.at(left - 1, top - 1), 0) << "no frame";
        EXPECT_TRUE(labelled(sheet, static_cast<int>(i % 2), static_cast<int>(i / 2)));
    }
    // The fourth cell is empty: white.
    EXPECT_EQ(sheet.at(cellLeft(1) + 50, cellTop(1) + 50), 255);
}

TEST(Sheet, DitheredGreyStaysGrey)
{
    const ScratchFolder folder;
    Picture checkerboard = blankPicture(576, 720);
    for (int y = 0; y < 720; ++y) {
        for (int x = 0; x < 576; ++x) {
            // Every 4 x 4 block holds eight black and eight white pixels, so all thumbnail pixels
            // must have the same level, 188.
            checkerboard.set(x, y, (x + y) % 2 == 0);
        }
    }
    writeFile(folder / "grey.pbm", pbmBytes(checkerboard));
    ASSERT_EQ(run({"encode", folder / "grey.pbm", "-o", folder / "grey.mac"}).status, 0);
    ASSERT_EQ(run({"sheet", folder / "grey.mac", "-o", folder / "sheet.png"}).status, 0);
    const Grey sheet = readSheet(folder / "sheet.png");
    // One input without --columns gives a sheet a single cell wide.
    EXPECT_EQ(sheet.width, 2 * MARGIN + CELL_WIDTH);
    for (int y = 0; y < THUMB_HEIGHT; ++y) {
        for (int x = 0; x < THUMB_WIDTH; ++x) {
            // The match is exact here, and ASSERT stops at the first wrong pixel.
            ASSERT_EQ(sheet.at(MARGIN + 1 + x, MARGIN + 1 + y), srgbLevel(0.5)) << x << ", " << y;
        }
    }
}

TEST(Sheet, UnreadableInputsAreListedAndTheRestDrawn)
{
    const ScratchFolder folder;
    writeFile(folder / "notes.txt", std::string(1000, 'x'));
    // Dropping the sample's first 128 bytes leaves its data fork at the start of the file.
    std::string fork = readText(MACPAINT_SAMPLE).substr(128);
    // The explicit length of 4 is needed: without it the string would end at the first zero byte
    // and the replacement would be empty.
    fork.replace(0, 4, std::string("\0\0\0\3", 4));
    writeFile(folder / "version3.fork", fork);
    const std::vector<std::string> args{"sheet", MACPAINT_SAMPLE, folder / "missing.mac", folder / "notes.txt",
                                        folder / "version3.fork", "-o", folder / "sheet.png", "--columns", "1"};

    const Outcome plain = run(args);
    EXPECT_EQ(plain.status, 1);
    // The whole of standard error is compared, so the messages must come in the order of the
    // inputs, with the count last.
    EXPECT_EQ(plain.err, "macpaint: " + folder / "missing.mac" + ": cannot open: No such file or directory\n" +
                             "macpaint: " + folder / "notes.txt" +
                             ": not a MacPaint file\n" +
                             "macpaint: " + folder / "version3.fork" +
                             ": not a MacPaint file; --force reads it as a "
                             "MacPaint data fork\n" +
                             "macpaint: 3 of 4 files could not be read\n");
    // The height is that of one cell, 217: a file that can't be read takes no place in the grid.
    EXPECT_EQ(readSheet(folder / "sheet.png").height, 2 * MARGIN + CELL_HEIGHT);

    std::vector<std::string> forced = args;
    forced.push_back("--force");
    // --force rescues only the fork. The missing file and the 1000 letters still fail, so the
    // count falls to 2 and the status stays 1.
    const Outcome withForce = run(forced);
    EXPECT_EQ(withForce.status, 1);
    EXPECT_NE(withForce.err.find("2 of 4 files could not be read"), std::string::npos) << withForce.err;
    // The second run wrote to the same path, so the sheet has to be read again.
    const Grey sheet = readSheet(folder / "sheet.png");
    EXPECT_EQ(sheet.height, 2 * MARGIN + 2 * CELL_HEIGHT + GAP);
    // The data fork is the sample's picture: both thumbnails alike.
    for (int y = 0; y < THUMB_HEIGHT; ++y) {
        for (int x = 0; x < THUMB_WIDTH; ++x) {
            ASSERT_EQ(sheet.at(cellLeft(0) + 1 + x, cellTop(0) + 1 + y),
                      sheet.at(cellLeft(0) + 1 + x, cellTop(1) + 1 + y));
        }
    }

    // With -v, the module's result code follows the reason.
    std::vector<std::string> verbose = args;
    verbose.push_back("-v");
    const Outcome detailed = run(verbose);
    EXPECT_EQ(detailed.status, 1);
    EXPECT_NE(detailed.err.find(folder / "notes.txt" +
                                ": not a MacPaint file (result -9, FLT_ERR_FORMAT)\n"),
              std::string::npos)
        << detailed.err;

    // With no readable input there is nothing to draw and no sheet may appear. The output name is
    // a new one because sheet.png is already there from the earlier runs.
    const Outcome none = run({"sheet", folder / "missing.mac", "-o", folder / "none.png"});
    EXPECT_EQ(none.status, 1);
    EXPECT_FALSE(exists(folder / "none.png"));
}


// A label is the file's name in its own case: "moon.mac" and "MOON.MAC"
// of the same picture get different labels, as wide as each other.
TEST(Sheet, LabelsKeepTheNamesCase)
{
    const ScratchFolder folder;
    const std::string picture = readText(MACPAINT_SAMPLE);
    // Both files hold the same bytes, so any difference between the cells must come from their
    // names.
    writeFile(folder / "moon.mac", picture);
    writeFile(folder / "MOON.MAC", picture);
    const Outcome made = run({"sheet", folder / "moon.mac", folder / "MOON.MAC", "--columns", "2",
                              "-o", folder / "sheet.png"});
    ASSERT_EQ(made.status, 0) << made.err;
    const Grey sheet = readSheet(folder / "sheet.png");
    // Flattens a label band to 7 x 146 = 1022 characters, counted from the cell's own corner, so
    // bands from different columns can be compared directly.
    const auto band = [&sheet](int column) {
        std::string ink;
        const int top = cellTop(0) + CELL_HEIGHT - 7;
        for (int y = top; y < top + 7; ++y) {
            for (int x = cellLeft(column); x < cellLeft(column) + CELL_WIDTH; ++x) {
                ink += sheet.at(x, y) == 0 ? '#' : '.';
            }
        }
        return ink;
    };
    // Without these two checks, one label missing altogether would also make the bands differ and
    // let the last check pass.
    EXPECT_TRUE(labelled(sheet, 0, 0));
    EXPECT_TRUE(labelled(sheet, 1, 0));
    EXPECT_NE(band(0), band(1));
}

} // namespace
} // namespace clitest
