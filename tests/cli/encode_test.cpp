// macpaint encode: PNG and Netpbm pictures to MacPaint through the module,
// and back again with decode.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <functional>

#include "harness.h"

namespace clitest {
namespace {

const std::string PRECIOUS = "an existing file that a failed conversion must not destroy\n";

// Encodes the input file, decodes the result, and gives the picture.
[[nodiscard]] Picture throughMacPaint(const ScratchFolder& folder, const std::string& input,
                                      const std::vector<std::string>& options = {})
{
    std::vector<std::string> args{"encode", input, "-o", folder / "out.mac"};
    args.insert(args.end(), options.begin(), options.end());
    const Outcome encoded = run(args);
    EXPECT_EQ(encoded.status, 0) << encoded.err;
    EXPECT_EQ(encoded.err, "");
    const Outcome decoded = run({"decode", folder / "out.mac", "-o", "-"});
    EXPECT_EQ(decoded.status, 0) << decoded.err;
    return decoded.status == 0 ? parsePbm(decoded.out) : Picture{};
}

[[nodiscard]] std::string pgmBytes(int width, int height, int maxValue, bool plain,
                                   const std::function<int(int, int)>& level)
{
    std::string bytes = std::string(plain ? "P2" : "P5") + "\n" + std::to_string(width) + " " +
                        std::to_string(height) + "\n" + std::to_string(maxValue) + "\n";
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int value = level(x, y);
            if (plain) {
                bytes += std::to_string(value) + (x + 1 == width ? "\n" : " ");
            } else if (maxValue > 255) {
                bytes += static_cast<char>(value >> 8);
                bytes += static_cast<char>(value & 0xFF);
            } else {
                bytes += static_cast<char>(value);
            }
        }
    }
    return bytes;
}

[[nodiscard]] std::string ppmBytes(const Picture& picture, bool plain)
{
    std::string bytes = std::string(plain ? "P3" : "P6") + "\n" + std::to_string(picture.width) +
                        " " + std::to_string(picture.height) + "\n255\n";
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const int value = picture.at(x, y) ? 0 : 255;
            for (int channel = 0; channel < 3; ++channel) {
                if (plain) {
                    bytes += std::to_string(value) + "\n";
                } else {
                    bytes += static_cast<char>(value);
                }
            }
        }
    }
    return bytes;
}

[[nodiscard]] double blackShare(const Picture& picture)
{
    double black = 0;
    for (const std::uint8_t pixel : picture.black) {
        black += pixel;
    }
    return black / static_cast<double>(picture.black.size());
}

TEST(Encode, FullSizePbmDecodesToTheSamePixels)
{
    std::vector<Picture> pictures{detailedPicture()};
    for (const std::string& fixture : fixtureFiles().value_or(std::vector<std::string>{})) {
        pictures.push_back(parsePbm(readText(fixture + ".pbm")));
    }
    const ScratchFolder folder;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        SCOPED_TRACE("picture " + std::to_string(i));
        for (const bool plain : {false, true}) {
            writeFile(folder / "in.pbm", pbmBytes(pictures[i], plain));
            EXPECT_EQ(throughMacPaint(folder, folder / "in.pbm"), pictures[i]);
        }
    }
}

TEST(Encode, TheSavedFileCarriesTheOutputsOwnName)
{
    const ScratchFolder folder;
    writeFile(folder / "in.pbm", pbmBytes(detailedPicture()));
    const std::string longName(70, 'n');
    for (const std::string name : {"out.mac", "My Picture.pntg", longName.c_str()}) {
        SCOPED_TRACE(name);
        const Outcome outcome = run({"encode", folder / "in.pbm", "-o", folder / name});
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        const std::string file = readText(folder / name);
        EXPECT_EQ(macBinaryName(file), name.substr(0, 63));
        EXPECT_EQ(file.substr(65, 8), "PNTGMPNT");
        EXPECT_LE(file.size(), 60032u);
    }
}

TEST(Encode, OneBitPngWithWhiteOnesGivesTheSameFileAsPbm)
{
    // PBM's 1 bits are black, a 1-bit grey PNG's are white: the module is
    // told which through the colour record, and the files must not differ.
    const Picture picture = detailedPicture();
    const ScratchFolder pbmFolder;
    writeFile(pbmFolder / "in.pbm", pbmBytes(picture));
    ASSERT_EQ(run({"encode", pbmFolder / "in.pbm", "-o", pbmFolder / "out.mac"}).status, 0);
    for (const bool interlaced : {false, true}) {
        const ScratchFolder pngFolder;
        writeFile(pngFolder / "in.png",
                  pngBytes(blackAndWhitePng(picture, PNG_COLOR_TYPE_GRAY, 1, interlaced)));
        ASSERT_EQ(run({"encode", pngFolder / "in.png", "-o", pngFolder / "out.mac"}).status, 0);
        EXPECT_EQ(readText(pngFolder / "out.mac"), readText(pbmFolder / "out.mac"));
    }
}

TEST(Encode, EveryKindOfPngOfABlackAndWhitePicture)
{
    const Picture picture = detailedPicture();
    const struct {
        int colourType;
        int bitDepth;
        bool interlaced;
    } forms[] = {
        {PNG_COLOR_TYPE_GRAY, 1, false},       {PNG_COLOR_TYPE_GRAY, 2, false},
        {PNG_COLOR_TYPE_GRAY, 4, true},        {PNG_COLOR_TYPE_GRAY, 8, false},
        {PNG_COLOR_TYPE_GRAY, 8, true},        {PNG_COLOR_TYPE_GRAY, 16, false},
        {PNG_COLOR_TYPE_GRAY_ALPHA, 8, false}, {PNG_COLOR_TYPE_GRAY_ALPHA, 16, true},
        {PNG_COLOR_TYPE_RGB, 8, false},        {PNG_COLOR_TYPE_RGB, 16, true},
        {PNG_COLOR_TYPE_RGB_ALPHA, 8, true},   {PNG_COLOR_TYPE_RGB_ALPHA, 16, false},
        {PNG_COLOR_TYPE_PALETTE, 1, false},    {PNG_COLOR_TYPE_PALETTE, 2, true},
        {PNG_COLOR_TYPE_PALETTE, 4, false},    {PNG_COLOR_TYPE_PALETTE, 8, true},
    };
    const ScratchFolder folder;
    for (const auto& form : forms) {
        SCOPED_TRACE("colour type " + std::to_string(form.colourType) + ", " +
                     std::to_string(form.bitDepth) + " bits" +
                     (form.interlaced ? ", interlaced" : ""));
        writeFile(folder / "in.png", pngBytes(blackAndWhitePng(picture, form.colourType,
                                                               form.bitDepth, form.interlaced)));
        EXPECT_EQ(throughMacPaint(folder, folder / "in.png"), picture);
    }
}

TEST(Encode, TransparencyIsComposedOntoWhite)
{
    // Each image is black everywhere, its left half transparent: that half
    // must come out white.
    Picture rightHalfBlack = blankPicture(576, 720);
    for (int y = 0; y < 720; ++y) {
        for (int x = 288; x < 576; ++x) {
            rightHalfBlack.set(x, y, true);
        }
    }
    const auto blackWithAlpha = [](int colourType, int bitDepth) {
        PngImage image = blackAndWhitePng(blankPicture(576, 720), colourType, bitDepth, false);
        image.samples.clear();
        const auto opaque = static_cast<std::uint16_t>((1u << bitDepth) - 1);
        const std::size_t colours = colourType == PNG_COLOR_TYPE_RGB_ALPHA ? 3 : 1;
        for (int y = 0; y < 720; ++y) {
            for (int x = 0; x < 576; ++x) {
                image.samples.insert(image.samples.end(), colours, 0);
                image.samples.push_back(x < 288 ? 0 : opaque);
            }
        }
        return image;
    };
    // Palette: the left half uses entry 1, black too but transparent.
    PngImage transparentEntry = blackAndWhitePng(rightHalfBlack, PNG_COLOR_TYPE_PALETTE, 8, false);
    transparentEntry.palette = {0, 0, 0, 0, 0, 0};
    transparentEntry.paletteAlpha = {255, 0};
    // Grey: the left half a dark level that tRNS makes transparent.
    PngImage transparentLevel = blackAndWhitePng(rightHalfBlack, PNG_COLOR_TYPE_GRAY, 8, false);
    for (std::uint16_t& sample : transparentLevel.samples) {
        sample = sample == 0 ? 0 : 77;
    }
    transparentLevel.transparentGrey = 77;

    const ScratchFolder folder;
    for (const PngImage& image :
         {blackWithAlpha(PNG_COLOR_TYPE_RGB_ALPHA, 8),
          blackWithAlpha(PNG_COLOR_TYPE_GRAY_ALPHA, 16), transparentEntry, transparentLevel}) {
        SCOPED_TRACE("colour type " + std::to_string(image.colourType));
        writeFile(folder / "in.png", pngBytes(image));
        EXPECT_EQ(throughMacPaint(folder, folder / "in.png"), rightHalfBlack);
    }
}

TEST(Encode, NetpbmGreyAndColourPictures)
{
    const Picture picture = detailedPicture();
    const auto level = [&](int maxValue) {
        return [&picture, maxValue](int x, int y) { return picture.at(x, y) ? 0 : maxValue; };
    };
    const struct {
        std::string name;
        std::string bytes;
    } inputs[] = {
        {"raw 8-bit PGM", pgmBytes(576, 720, 255, false, level(255))},
        {"raw 16-bit PGM", pgmBytes(576, 720, 65535, false, level(65535))},
        {"plain PGM", pgmBytes(576, 720, 15, true, level(15))},
        {"raw PPM", ppmBytes(picture, false)},
        {"plain PPM", ppmBytes(picture, true)},
    };
    const ScratchFolder folder;
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.name);
        writeFile(folder / "in.pnm", input.bytes);
        EXPECT_EQ(throughMacPaint(folder, folder / "in.pnm"), picture);
    }
}

TEST(Encode, ThresholdCutsAtTheGivenLevel)
{
    const ScratchFolder folder;
    const auto ramp = [](int x, int) { return x * 255 / 575; };
    writeFile(folder / "ramp.pgm", pgmBytes(576, 720, 255, false, ramp));
    for (const int threshold : {0, 1, 100, 128, 255}) {
        SCOPED_TRACE("threshold " + std::to_string(threshold));
        const Picture result = throughMacPaint(folder, folder / "ramp.pgm",
                                               {"--threshold", std::to_string(threshold)});
        ASSERT_EQ(result.width, 576);
        bool exact = true;
        for (int y = 0; y < 720; ++y) {
            for (int x = 0; x < 576; ++x) {
                exact = exact && result.at(x, y) == (ramp(x, y) < threshold);
            }
        }
        EXPECT_TRUE(exact);
    }
}

TEST(Encode, DitheringKeepsTheShareOfBlack)
{
    const ScratchFolder folder;
    for (const int grey : {32, 64, 128, 192, 224}) {
        SCOPED_TRACE("grey " + std::to_string(grey));
        writeFile(folder / "flat.pgm",
                  pgmBytes(576, 720, 255, false, [grey](int, int) { return grey; }));
        const Picture result = throughMacPaint(folder, folder / "flat.pgm");
        EXPECT_NEAR(blackShare(result), 1.0 - grey / 255.0, 0.01);
    }
}

// Rows (or columns) that are all black, from first to last.
struct BlackBand {
    int first = -1;
    int last = -1;
    int count = 0;
};

[[nodiscard]] BlackBand blackRows(const Picture& picture)
{
    BlackBand band;
    for (int y = 0; y < picture.height; ++y) {
        bool all = true;
        for (int x = 0; x < picture.width; ++x) {
            all = all && picture.at(x, y);
        }
        if (all) {
            band.first = band.first < 0 ? y : band.first;
            band.last = y;
            ++band.count;
        }
    }
    return band;
}

TEST(Encode, SmallPicturesAreStretchedOrFittedOnWhite)
{
    const ScratchFolder folder;
    Picture wide = blankPicture(100, 50);
    std::fill(wide.black.begin(), wide.black.end(), 1);
    writeFile(folder / "wide.pbm", pbmBytes(wide));
    writeFile(folder / "wide.pgm", pgmBytes(100, 50, 255, false, [](int, int) { return 0; }));

    // The margin is added at the picture's own size, so the band is placed
    // to within one of its pixels (5.76 rows here). The kernel takes 1-bit
    // pixels from their nearest neighbour but blends grey ones, which leaves
    // a dithered edge a few rows deeper.
    const struct {
        std::string input;
        int edgeRows;
    } inputs[] = {{"wide.pbm", 6}, {"wide.pgm", 9}};
    for (const auto& [input, edgeRows] : inputs) {
        SCOPED_TRACE(input);
        EXPECT_EQ(blackShare(throughMacPaint(folder, folder / input)), 1.0);

        // 100 x 50 on a 4:5 canvas: 576 wide, so 288 rows high, centred.
        const Picture fitted = throughMacPaint(folder, folder / input, {"--fit"});
        const BlackBand band = blackRows(fitted);
        EXPECT_NEAR(band.count, 288, edgeRows);
        EXPECT_EQ(band.last - band.first + 1, band.count);
        EXPECT_NEAR(band.first, (720 - 288) / 2, edgeRows);
        EXPECT_NEAR(blackShare(fitted), 288.0 / 720.0, 0.01);
    }

    // 50 x 200 on a 4:5 canvas: 160 wide, so the picture takes 50/160 of the
    // width, in the middle, and all of the height.
    Picture tall = blankPicture(50, 200);
    std::fill(tall.black.begin(), tall.black.end(), 1);
    writeFile(folder / "tall.pbm", pbmBytes(tall));
    const Picture fitted = throughMacPaint(folder, folder / "tall.pbm", {"--fit"});
    EXPECT_FALSE(fitted.at(0, 360));
    EXPECT_FALSE(fitted.at(575, 360));
    EXPECT_TRUE(fitted.at(288, 0));
    EXPECT_TRUE(fitted.at(288, 719));
    EXPECT_NEAR(blackShare(fitted), 50.0 / 160.0, 0.01);
}

TEST(Encode, BadInputOrOutputFailsAndLeavesTheOutputAlone)
{
    const ScratchFolder folder;
    const std::string png =
        pngBytes(blackAndWhitePng(detailedPicture(), PNG_COLOR_TYPE_GRAY, 8, false));
    std::string badChecksum = png;
    badChecksum[badChecksum.size() / 2] =
        static_cast<char>(badChecksum[badChecksum.size() / 2] ^ 0x55);
    // Rows of two equal bytes and a single one code to 96 bytes, more than
    // a MacPaint file's 60,000 bytes hold.
    Picture tooDetailed = blankPicture(576, 720);
    for (int y = 0; y < 720; ++y) {
        for (int x = 0; x < 576; ++x) {
            tooDetailed.set(x, y, (x / 8) % 3 == 2);
        }
    }
    const struct {
        std::string name;
        std::optional<std::string> content; // nothing: no such file
        std::string subject;                // "": the input
        std::string reason;
    } cases[] = {
        {"notes.txt", std::string("hello\n"), "", "not a PNG, PBM, PGM or PPM image"},
        {"cut.png", png.substr(0, png.size() / 2), "", "the file is cut short (its IDAT chunk claims"},
        {"checksum.png", badChecksum, "", "unsupported or damaged PNG: "},
        {"cut.pbm", pbmBytes(detailedPicture()).substr(0, 2000), "",
         "the file is cut short (2000 bytes cannot hold a 576 x 720 image)"},
        {"over.pgm", "P2\n2 1\n15\n3 16\n", "",
         "not a valid Netpbm image (a sample exceeds the maximum value 15)"},
        {"empty.pbm", "P4\n0 0\n", "", "the image has no pixels (0 x 0)"},
        {"huge.pgm", "P5\n100000 100000\n255\n", "", "the image is too large (100000 x 100000)"},
        {"missing.png", std::nullopt, "", "cannot open: No such file or directory"},
        {"detailed.pbm", pbmBytes(tooDetailed), "out",
         "cannot save: the file could not be written whole (a full disk, or an image whose rows "
         "code longer than the 60,000 bytes a MacPaint file holds) (result -5, FLT_ERR_WRITE)"},
    };
    std::vector<std::string> expectedNames{"kept.mac"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = folder / c.name;
        if (c.content.has_value()) {
            writeFile(input, *c.content);
            expectedNames.push_back(c.name);
        }
        writeFile(folder / "kept.mac", PRECIOUS);
        const Outcome outcome = run({"encode", input, "-o", folder / "kept.mac"});
        EXPECT_EQ(outcome.status, 1);
        const std::string subject = c.subject.empty() ? input : folder / "kept.mac";
        EXPECT_EQ(outcome.err.rfind("macpaint: " + subject + ": " + c.reason, 0), 0u)
            << outcome.err;
        EXPECT_EQ(outcome.err.back(), '\n');
        EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << "one line";
        EXPECT_EQ(readText(folder / "kept.mac"), PRECIOUS);
    }
    const Outcome folderInput = run({"encode", folder.path(), "-o", folder / "kept.mac"});
    EXPECT_EQ(folderInput.status, 1);
    EXPECT_EQ(folderInput.err, "macpaint: " + folder.path() + ": cannot read: Is a directory\n");
    EXPECT_EQ(readText(folder / "kept.mac"), PRECIOUS);

    std::sort(expectedNames.begin(), expectedNames.end());
    EXPECT_EQ(folder.names(), expectedNames);

    writeFile(folder / "fine.pbm", pbmBytes(detailedPicture()));
    const Outcome noFolder = run({"encode", folder / "fine.pbm", "-o", folder / "no/out.mac"});
    EXPECT_EQ(noFolder.status, 1);
    EXPECT_EQ(noFolder.err, "macpaint: " + folder / "no/out.mac" + ": cannot create a file in " +
                                folder / "no" + ": No such file or directory\n");
}

} // namespace
} // namespace clitest
