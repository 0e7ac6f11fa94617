// encode's readers of PNG, JPEG and Netpbm hand their rows on to the page as
// they decode them, the page keeping only what it needs; BMP hands on the
// rows of a whole raster. A picture larger than the page, read either way,
// must give the same page under every placement, and a file that fails
// part way down must fail as it would have whole, leaving nothing behind.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "harness.h"

namespace clitest {
namespace {

// Stands in the output's place before each failing run, and is compared byte for byte afterwards.
const std::string PRECIOUS = "an existing file that a failed conversion must not destroy\n";

// Taller and wider than the page, so that every placement cuts, shrinks or
// enlarges rows the reader has already handed on.
constexpr int WIDTH = 640;
constexpr int HEIGHT = 1700;

// Soft gradients, hard edges and fine noise, in each channel differently.
[[nodiscard]] std::uint8_t levelAt(int x, int y, int channel)
{
    // The slopes differ by channel: (3x + 2y) / 7 for channel 0, (4x + y) / 7 for channel 1 and
    // (5x + 2y) / 7 for channel 2. Mixed-up channels therefore change the picture.
    const int gradient = (x * (3 + channel) + y * (2 - channel % 2)) / 7;
    const int edge = ((x / (40 + 9 * channel)) + (y / 57)) % 2 == 0 ? 0 : 90;
    // The sum fits an int at these dimensions. The cast comes before the large multiplication so
    // that it wraps as unsigned arithmetic instead of overflowing.
    const auto hash = static_cast<std::uint32_t>(x * 7919 + y * 104729 + channel * 31);
    // Keeps the top five bits, a value from 0 to 31.
    const auto noise = static_cast<int>((hash * 2654435761u) >> 27);
    // The sum runs past 255 over much of the picture and wraps, which adds more hard edges. At x
    // 40, y 0, channel 0 it is 17 + 90 + 14 = 121.
    return static_cast<std::uint8_t>((gradient + edge + noise) % 256);
}

// The raw forms, with one newline between maxval and the samples. Grey uses channel 0 alone, as
// pngOf does, so the two give the same pixels.
[[nodiscard]] std::string netpbmBytes(bool colour)
{
    std::string bytes = std::string(colour ? "P6" : "P5") + "\n" + std::to_string(WIDTH) + " " +
                        std::to_string(HEIGHT) + "\n255\n";
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            for (int channel = 0; channel < (colour ? 3 : 1); ++channel) {
                bytes += static_cast<char>(levelAt(x, y, channel));
            }
        }
    }
    return bytes;
}

[[nodiscard]] std::string pngOf(bool colour, bool interlaced)
{
    PngImage image;
    image.width = WIDTH;
    image.height = HEIGHT;
    image.colourType = colour ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY;
    // Interlacing spreads the rows over several passes, so full rows are not complete from the top
    // down as in the other files.
    image.interlaced = interlaced;
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            for (int channel = 0; channel < (colour ? 3 : 1); ++channel) {
                image.samples.push_back(levelAt(x, y, channel));
            }
        }
    }
    return pngBytes(image);
}

[[nodiscard]] Picture bitsOf()
{
    Picture picture = blankPicture(WIDTH, HEIGHT);
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            // Set means black, so the darker half of the grey levels becomes ink.
            picture.set(x, y, levelAt(x, y, 0) < 128);
        }
    }
    return picture;
}

// The data fork encode writes of `input` with these options.
[[nodiscard]] std::string encoded(const ScratchFolder& folder, const std::string& input,
                                  const std::vector<std::string>& options)
{
    // Each call overwrites the same out.mac, and its bytes are returned before the next call can
    // replace them.
    std::vector<std::string> args{"encode", input, "-o", folder / "out.mac", "--plain"};
    args.insert(args.end(), options.begin(), options.end());
    const Outcome outcome = run(args);
    // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value.
    // After a failed run the bytes returned mean nothing, but the failure is already recorded.
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    return readText(folder / "out.mac");
}

TEST(Stream, APictureLargerThanThePageGivesThePageOfThePictureReadWhole)
{
    const ScratchFolder folder;
    writeFile(folder / "grey.pgm", netpbmBytes(false));
    writeFile(folder / "colour.ppm", netpbmBytes(true));
    writeFile(folder / "grey.png", pngOf(false, false));
    writeFile(folder / "grey-interlaced.png", pngOf(false, true));
    writeFile(folder / "colour.png", pngOf(true, false));
    writeFile(folder / "bits.pbm", pbmBytes(bitsOf()));
    writeFile(folder / "bits-plain.pbm", pbmBytes(bitsOf(), true));
    writeFile(folder / "bits.png",
              pngBytes(blackAndWhitePng(bitsOf(), PNG_COLOR_TYPE_GRAY, 1, false)));
    // The whole rasters: BMP files, bottom row first, of the same pixels
    // (a JPEG's as libjpeg decodes them). The tools' words go to tools.txt.
    ASSERT_TRUE(shell("cd " + quoted(folder.path()) + " && ("
                      "pnmtoplainpnm grey.pgm > grey-plain.pgm"
                      " && pnmtoplainpnm colour.ppm > colour-plain.ppm"
                      " && pnmtojpeg grey.pgm > grey.jpg && pnmtojpeg colour.ppm > colour.jpg"
                      " && ppmtobmp grey.pgm > grey.bmp && ppmtobmp colour.ppm > colour.bmp"
                      " && ppmtobmp bits.pbm > bits.bmp"
                      " && jpegtopnm grey.jpg | ppmtobmp > grey-jpeg.bmp"
                      " && jpegtopnm colour.jpg | ppmtobmp > colour-jpeg.bmp) 2> tools.txt"));

    // Each streamed file is paired with a BMP of the same pixels. JPEG loses detail, so its
    // partner is made from the decoded JPEG and not from the original grey or colour picture.
    const struct {
        const char* streamed;
        const char* whole;
    } pairs[] = {
        {"grey.pgm", "grey.bmp"},          {"grey-plain.pgm", "grey.bmp"},
        {"grey.png", "grey.bmp"},          {"grey-interlaced.png", "grey.bmp"},
        {"colour.ppm", "colour.bmp"},      {"colour-plain.ppm", "colour.bmp"},
        {"colour.png", "colour.bmp"},      {"grey.jpg", "grey-jpeg.bmp"},
        {"colour.jpg", "colour-jpeg.bmp"}, {"bits.pbm", "bits.bmp"},
        {"bits-plain.pbm", "bits.bmp"},    {"bits.png", "bits.bmp"},
    };
    // The empty list is encode's default placement. The others vary scale, offset, dithering and
    // levels, so that rows are cut and resampled in different ways.
    const std::vector<std::vector<std::string>> placements{
        {},
        {"--scale", "1", "--offset", "-20,-300"},
        {"--scale", "3", "--offset", "-100,-1500"},
        {"--stretch", "--dither", "atkinson"},
        {"--fit", "--offset", "30,-40", "--dither", "ordered"},
        {"--offset", "500,690", "--levels", "10,240,1.4", "--invert"},
    };
    for (const std::vector<std::string>& options : placements) {
        std::string shown;
        for (const std::string& option : options) {
            shown += option + " ";
        }
        SCOPED_TRACE(shown);
        // Holds the page of each BMP so that it is encoded once: the twelve pairs share five BMPs.
        // The map must start empty for each placement, because the page depends on the options.
        std::map<std::string, std::string> pages;
        for (const auto& pair : pairs) {
            SCOPED_TRACE(pair.streamed);
            if (pages.count(pair.whole) == 0) {
                pages[pair.whole] = encoded(folder, folder / pair.whole, options);
            }
            EXPECT_EQ(encoded(folder, folder / pair.streamed, options), pages[pair.whole]);
        }
    }
}

TEST(Stream, AFileDamagedPartWayDownFailsAsWholeAndLeavesTheOutputAlone)
{
    const ScratchFolder folder;
    const std::string png = pngOf(false, false);
    // The chunks' ends, for a file cut between two chunks of image data.
    std::vector<std::size_t> chunkEnds;
    // Starts after PNG's 8-byte signature. The condition makes sure a chunk's length and type are
    // there before they are read.
    for (std::size_t at = 8; at + 8 <= png.size();) {
        std::size_t length = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            // The length is big-endian. The cast to an unsigned byte keeps values from 0x80 up
            // from being sign-extended over the other bits.
            length = length << 8 | static_cast<std::uint8_t>(png[at + i]);
        }
        // Length, type and checksum take 4 bytes each beside the data. The header chunk has 13
        // bytes of data, so it ends at 8 + 12 + 13 = 33.
        at += 12 + length;
        chunkEnds.push_back(at);
    }
    std::size_t halfway = 0;
    for (const std::size_t end : chunkEnds) {
        // Takes the first chunk end at or after the middle; zero means none found yet.
        if (halfway == 0 && end >= png.size() / 2) {
            halfway = end;
        }
    }
    // The closing IEND chunk is 12 bytes. Were all the image data in one chunk, the cut would fall
    // right before IEND and no rows would be lost.
    ASSERT_LT(halfway, png.size() - 12) << "the image data is in more than one chunk";
    std::string badChecksum = png;
    // XOR with a nonzero value always changes the byte, and three fifths of the way in, the reader
    // has already handed on many rows.
    badChecksum[png.size() * 3 / 5] = static_cast<char>(badChecksum[png.size() * 3 / 5] ^ 0x55);
    // Plain Netpbm samples are checked as they are read: the fault lies in
    // row 1200.
    std::string over = "P2\n" + std::to_string(WIDTH) + " " + std::to_string(HEIGHT) + "\n200\n";
    std::string junk = "P3\n" + std::to_string(WIDTH) + " " + std::to_string(HEIGHT) + "\n255\n";
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            // Scaling by 200 / 255 keeps the other samples at 200 or below, so the 250 at row 1200
            // is the only fault.
            over += (y == 1200 && x == 5 ? "250" : std::to_string(levelAt(x, y, 0) * 200 / 255)) +
                    " ";
            // A letter takes the place of one sample, with the count of words unchanged, so the
            // fault is the bad sample and not a short file.
            junk += y == 1200 && x == 5 ? "1 x 1 " : "1 2 3 ";
        }
        over += "\n";
        junk += "\n";
    }
    writeFile(folder / "whole.pgm", netpbmBytes(false));
    ASSERT_TRUE(shell("pnmtojpeg " + quoted(folder / "whole.pgm") + " > " +
                      quoted(folder / "whole.jpg")));
    const std::string jpeg = readText(folder / "whole.jpg");

    const struct {
        std::string name;
        std::string content;
        std::string reason;
    } cases[] = {
        {"cut.jpg", jpeg.substr(0, jpeg.size() * 3 / 5), "the file is cut short"},
        {"cut.png", png.substr(0, halfway), "unsupported or damaged PNG: the file is cut short"},
        {"checksum.png", badChecksum, "unsupported or damaged PNG: IDAT: CRC error"},
        {"over.pgm", over, "not a valid Netpbm image (a sample exceeds the maximum value 200)"},
        {"junk.ppm", junk, "not a valid Netpbm image (bad sample)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(folder / c.name, c.content);
        // Each fault is met under the default placement and under one with its own scale and
        // offset; the message must be the same.
        for (const std::vector<std::string>& options :
             {std::vector<std::string>{}, {"--scale", "1", "--offset", "0,-200"}}) {
            // Written afresh before each run, so damage done by one run can't carry over into the
            // check of the next.
            writeFile(folder / "kept.mac", PRECIOUS);
            std::vector<std::string> args{"encode", folder / c.name, "-o", folder / "kept.mac"};
            args.insert(args.end(), options.begin(), options.end());
            const Outcome outcome = run(args);
            EXPECT_EQ(outcome.status, 1);
            // Compares all of standard error, so a second message or a library's own warning would
            // fail the test.
            EXPECT_EQ(outcome.err, "macpaint: " + folder / c.name + ": " + c.reason + "\n");
            EXPECT_EQ(readText(folder / "kept.mac"), PRECIOUS);
        }
    }
    std::vector<std::string> expectedNames{"kept.mac", "whole.jpg", "whole.pgm"};
    for (const auto& c : cases) {
        expectedNames.push_back(c.name);
    }
    // The names are compared as an ordered list, and the cases are not in alphabetical order.
    std::sort(expectedNames.begin(), expectedNames.end());
    // Any temporary file left beside the output would show up here as an extra name.
    EXPECT_EQ(folder.names(), expectedNames) << "no file of a failed conversion is left";
}

} // namespace
} // namespace clitest
