// macpaint encode: PNG and Netpbm pictures to MacPaint through the module,
// and back again with decode.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>

#include "harness.h"

namespace clitest {
namespace {

// Stands in the output before a run, to show either that a failed run left it alone or that a good
// one replaced it whole.
const std::string PRECIOUS = "an existing file that a failed conversion must not destroy\n";

// Encodes the input file, decodes the result, and gives the picture.
[[nodiscard]] Picture throughMacPaint(const ScratchFolder& folder, const std::string& input,
                                      const std::vector<std::string>& options = {})
{
    // The output has the same name in every call, so a test that calls this repeatedly in one
    // folder also writes over the file of the call before.
    std::vector<std::string> args{"encode", input, "-o", folder / "out.mac"};
    args.insert(args.end(), options.begin(), options.end());
    const Outcome encoded = run(args);
    // These are EXPECTs because the ASSERT macros return without a value and cannot stand in a
    // function that gives a Picture.
    EXPECT_EQ(encoded.status, 0) << encoded.err;
    EXPECT_EQ(encoded.err, "");
    const Outcome decoded = run({"decode", folder / "out.mac", "-o", "-"});
    EXPECT_EQ(decoded.status, 0) << decoded.err;
    // A failed decode gives an empty picture, which no page-sized picture equals; the caller's
    // comparison then fails without parsing half an output.
    return decoded.status == 0 ? parsePbm(decoded.out) : Picture{};
}

// Builds a PGM by asking level for each pixel, row by row from the top. The levels must lie
// between 0 and maxValue, as nothing here clips them.
[[nodiscard]] std::string pgmBytes(int width, int height, int maxValue, bool plain,
                                   const std::function<int(int, int)>& level)
{
    std::string bytes = std::string(plain ? "P2" : "P5") + "\n" + std::to_string(width) + " " +
                        std::to_string(height) + "\n" + std::to_string(maxValue) + "\n";
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int value = level(x, y);
            if (plain) {
                // Plain samples are decimal numbers parted by spaces, with a line break after the
                // last of each row.
                bytes += std::to_string(value) + (x + 1 == width ? "\n" : " ");
            } else if (maxValue > 255) {
                // With a maximum above 255, a raw sample takes two bytes, the high one first: 300
                // becomes 0x01 0x2C.
                bytes += static_cast<char>(value >> 8);
                bytes += static_cast<char>(value & 0xFF);
            } else {
                bytes += static_cast<char>(value);
            }
        }
    }
    return bytes;
}

// Gives the picture as colour samples: black is 0 and white 255 in all three channels, so no pixel
// has a tint or a grey that would need dithering.
[[nodiscard]] std::string ppmBytes(const Picture& picture, bool plain)
{
    std::string bytes = std::string(plain ? "P3" : "P6") + "\n" + std::to_string(picture.width) +
                        " " + std::to_string(picture.height) + "\n255\n";
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const int value = picture.at(x, y) ? 0 : 255;
            for (int channel = 0; channel < 3; ++channel) {
                if (plain) {
                    // One number to a line keeps the lines of a plain file short.
                    bytes += std::to_string(value) + "\n";
                } else {
                    bytes += static_cast<char>(value);
                }
            }
        }
    }
    return bytes;
}

TEST(Encode, FullSizePbmDecodesToTheSamePixels)
{
    // The detailed picture is there without any fixtures, so the test has something to check on
    // every machine.
    std::vector<Picture> pictures{detailedPicture()};
    for (const std::string& fixture : fixtureFiles().value_or(std::vector<std::string>{})) {
        pictures.push_back(parsePbm(readText(fixture + ".pbm")));
    }
    const ScratchFolder folder;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        SCOPED_TRACE("picture " + std::to_string(i));
        // Packed bits first, then the plain form, for the same pixels.
        for (const bool plain : {false, true}) {
            writeFile(folder / "in.pbm", pbmBytes(pictures[i], plain));
            // A page-sized black and white picture needs no placing, scaling or dithering, so
            // anything but equality is an error in the codes or in the sense of the bits.
            EXPECT_EQ(throughMacPaint(folder, folder / "in.pbm"), pictures[i]);
        }
    }
}

TEST(Encode, TheSavedFileCarriesTheOutputsOwnName)
{
    const ScratchFolder folder;
    writeFile(folder / "in.pbm", pbmBytes(detailedPicture()));
    const std::string longName(70, 'n');
    // The long name is passed as a C string so that all three elements have one type, which the
    // list's deduction needs.
    for (const std::string name : {"out.mac", "My Picture.pntg", longName.c_str()}) {
        SCOPED_TRACE(name);
        const Outcome outcome = run({"encode", folder / "in.pbm", "-o", folder / name});
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        const std::string file = readText(folder / name);
        // The header's name is the output's file name with its extension, cut to 31 characters:
        // the 70 letters become 31, and the two short names stay whole.
        EXPECT_EQ(macBinaryName(file), name.substr(0, 31));
        // In the MacBinary header the four bytes of the file type are followed at once by the four
        // of the creator, so one comparison covers both.
        EXPECT_EQ(file.substr(65, 8), "PNTGMPNT");
        EXPECT_LE(file.size(), 60032u);
    }
}

TEST(Encode, AFileOutputIsTheFileStandardOutputGets)
{
    // A file is written in its staged place and its header completed
    // there; standard output gets the whole file made in memory first. The
    // two ways must give the same bytes: name, dates (the input's time),
    // CRC and rows, for pictures whose 1 bits are black (PBM) and white (a
    // grey picture, dithered), into a new file and over an existing one.
    const ScratchFolder folder;
    writeFile(folder / "picture.pbm", pbmBytes(detailedPicture()));
    // The levels climb by 4 a column and by 1 a row, and wrap at 256, so the picture has many
    // greys for the dither to work on.
    writeFile(folder / "shade.pgm", pgmBytes(64, 48, 255, false, [](int x, int y) {
                  return (x * 4 + y) % 256;
              }));
    for (const std::string stem : {"picture", "shade"}) {
        const std::string input = folder / (stem + (stem == "picture" ? ".pbm" : ".pgm"));
        SCOPED_TRACE(input);
        // Run once for each input and kept as the reference for both ways of writing the file. The
        // input is not written again in between, so its time, and with it the dates in the header,
        // stays the same.
        const Outcome streamed = run({"encode", input, "-o", "-"});
        ASSERT_EQ(streamed.status, 0) << streamed.err;
        const std::string output = folder / (stem + ".mac");
        // The new file comes first; the second round puts other content in its place and must
        // still end with the same bytes, with nothing of the old content left at the end.
        for (const bool existing : {false, true}) {
            SCOPED_TRACE(existing ? "over an existing file" : "a new file");
            if (existing) {
                writeFile(output, PRECIOUS);
            } else {
                // Removing a file that is not there is no error, so this also works before
                // anything has been written.
                std::filesystem::remove(output);
            }
            const Outcome written = run({"encode", input, "-o", output});
            ASSERT_EQ(written.status, 0) << written.err;
            EXPECT_EQ(readText(output), streamed.out);
        }
    }
}

TEST(Encode, OneBitPngWithWhiteOnesGivesTheSameFileAsPbm)
{
    // PBM's 1 bits are black, a 1-bit grey PNG's are white: the module is
    // told which through the colour record, and the files must not differ.
    const Picture picture = detailedPicture();
    // Each source has its own folder so that both outputs can be called out.mac: the name is
    // stored in the file, and two names would make the files differ.
    const ScratchFolder pbmFolder;
    writeFile(pbmFolder / "in.pbm", pbmBytes(picture));
    ASSERT_EQ(run({"encode", pbmFolder / "in.pbm", "-o", pbmFolder / "out.mac"}).status, 0);
    for (const bool interlaced : {false, true}) {
        const ScratchFolder pngFolder;
        writeFile(pngFolder / "in.png",
                  pngBytes(blackAndWhitePng(picture, PNG_COLOR_TYPE_GRAY, 1, interlaced)));
        // The MacBinary dates are the source's: the two sources share theirs.
        std::filesystem::last_write_time(pngFolder / "in.png",
                                         std::filesystem::last_write_time(pbmFolder / "in.pbm"));
        ASSERT_EQ(run({"encode", pngFolder / "in.png", "-o", pngFolder / "out.mac"}).status, 0);
        EXPECT_EQ(readText(pngFolder / "out.mac"), readText(pbmFolder / "out.mac"));
    }
}

TEST(Encode, EveryKindOfPngOfABlackAndWhitePicture)
{
    const Picture picture = detailedPicture();
    // These are all the pairs of colour type and bit depth that PNG allows, with 8-bit grey both
    // plain and interlaced. The other interlaced rows are spread over the colour types, so the
    // passes are put together for samples of less than a byte, of one byte and of two.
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
        // Every form holds pure black and pure white alone, so the page must match to the pixel,
        // although most of these pictures are read as greys or colours.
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
    // Takes the size and form of a blank picture's PNG, then replaces its samples: every colour is
    // 0, and only alpha tells the halves apart. A reader that dropped the alpha would give a black
    // page.
    const auto blackWithAlpha = [](int colourType, int bitDepth) {
        PngImage image = blackAndWhitePng(blankPicture(576, 720), colourType, bitDepth, false);
        image.samples.clear();
        // The largest sample of the depth: 255 for 8 bits, 65535 for 16.
        const auto opaque = static_cast<std::uint16_t>((1u << bitDepth) - 1);
        // The number of colour samples before each alpha: three for RGB, one for grey.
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
    // Both entries are made black, so the colour no longer tells white from black and only the
    // alpha of entry 1 can turn the left half white.
    transparentEntry.palette = {0, 0, 0, 0, 0, 0};
    transparentEntry.paletteAlpha = {255, 0};
    // Grey: the left half a dark level that tRNS makes transparent.
    PngImage transparentLevel = blackAndWhitePng(rightHalfBlack, PNG_COLOR_TYPE_GRAY, 8, false);
    // White samples become 77 and black ones stay 0. With its transparency ignored, level 77 would
    // come out as a dark dither and not as white.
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
    // Makes a function that gives 0 for black and the format's own maximum for white. It refers to
    // the picture, which must therefore outlive it, as it does in this test.
    const auto level = [&](int maxValue) {
        return [&picture, maxValue](int x, int y) { return picture.at(x, y) ? 0 : maxValue; };
    };
    // White is a different number in each kind, 15 in one and 65535 in another. A reader that did
    // not divide by the stated maximum would turn white to grey, and the page would show dots.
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
        // One name for the grey and the colour forms, so the kind has to be read from the file's
        // first bytes.
        writeFile(folder / "in.pnm", input.bytes);
        EXPECT_EQ(throughMacPaint(folder, folder / "in.pnm"), picture);
    }
}

TEST(Encode, ThresholdCutsAtTheGivenLevel)
{
    const ScratchFolder folder;
    // Level 0 is in column 0 and level 255 in column 575 alone. A step to the next column raises
    // the level by 1 at most, so every level from 0 to 255 has at least one column.
    const auto ramp = [](int x, int) { return x * 255 / 575; };
    writeFile(folder / "ramp.pgm", pgmBytes(576, 720, 255, false, ramp));
    // A pixel is black when its level is below the threshold. So 0 leaves the page white, 255
    // leaves only column 575 white, and the word without a number has to cut at 128.
    const struct {
        std::string dither;
        int threshold;
    } cases[] = {{"threshold=0", 0},     {"threshold=1", 1},     {"threshold=100", 100},
                 {"threshold", 128},     {"threshold=128", 128}, {"threshold=255", 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dither);
        const Picture result = throughMacPaint(folder, folder / "ramp.pgm", {"--dither", c.dither});
        // Stops here if the conversion failed, since the loops below read pixels that an empty
        // picture does not have.
        ASSERT_EQ(result.width, 576);
        bool exact = true;
        for (int y = 0; y < 720; ++y) {
            for (int x = 0; x < 576; ++x) {
                // Gathered into one flag, so that a wrong cut gives one failure and not one for
                // each of up to 414,720 pixels.
                exact = exact && result.at(x, y) == (ramp(x, y) < c.threshold);
            }
        }
        EXPECT_TRUE(exact);
    }
}

// The light of an sRGB level: the share of white a flat grey of that level
// should come out with.
[[nodiscard]] double srgbLight(double level)
{
    // The sRGB curve: a straight line near black and a power above it. Level 128 is 0.502 of the
    // range, and ((0.502 + 0.055) / 1.055) to the power 2.4 is about 0.216. The level is a double
    // because some cases ask for the light halfway between two levels, as 127.5.
    const double encoded = level / 255.0;
    return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

[[nodiscard]] std::string flatPgm(int width, int height, int level)
{
    return pgmBytes(width, height, 255, false, [level](int, int) { return level; });
}

TEST(Encode, AFlatGreyComesOutWithItsLightAsTheShareOfWhite)
{
    // Error diffusion passes all of each pixel's error on, and the 64
    // thresholds of the Bayer matrix are spread evenly over the light, so
    // both keep a grey's light to within 2 %. Dithering the levels instead
    // of the light would make level 128 half white, not 22 %.
    const ScratchFolder folder;
    for (const std::string dither : {"floyd-steinberg", "ordered"}) {
        // The levels go from near black to near white; 188 is close to half light, at about 0.503.
        for (const int level : {16, 32, 64, 96, 128, 160, 188, 224, 240}) {
            SCOPED_TRACE(dither + ", level " + std::to_string(level));
            writeFile(folder / "flat.pgm", flatPgm(576, 720, level));
            const Picture result =
                throughMacPaint(folder, folder / "flat.pgm", {"--dither", dither});
            // The share of white is what the black leaves, and it is measured over the whole page.
            EXPECT_NEAR(1.0 - blackShare(result), srgbLight(level), 0.02);
        }
    }
    writeFile(folder / "flat.pgm", flatPgm(576, 720, 128));
    // Without the option the page must be the very one Floyd-Steinberg gives, which fixes the
    // default.
    EXPECT_EQ(throughMacPaint(folder, folder / "flat.pgm"),
              throughMacPaint(folder, folder / "flat.pgm", {"--dither", "floyd-steinberg"}));
}

TEST(Encode, AtkinsonDropsAQuarterOfTheErrorForContrast)
{
    // Passing on 3/4 of the error, a black pixel's error is 4 times its
    // light at most, so greys below 1/8 light stay solid black and those
    // above 7/8 solid white, where the other dithers leave scattered dots;
    // half light is kept.
    const ScratchFolder folder;
    // Levels 64 and 80 have about 0.05 and 0.08 of light, below the 1/8 where black becomes solid.
    // Levels 248 and 252 have about 0.94 and 0.97, above 7/8. Level 188 lies at the middle and
    // keeps its light.
    const struct {
        int level;
        double white;
    } cases[] = {{64, 0.0}, {80, 0.0}, {188, srgbLight(188)}, {248, 1.0}, {252, 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level));
        writeFile(folder / "flat.pgm", flatPgm(576, 720, c.level));
        const Picture atkinson =
            throughMacPaint(folder, folder / "flat.pgm", {"--dither", "atkinson"});
        EXPECT_NEAR(1.0 - blackShare(atkinson), c.white, 0.02);
        // The same grey with the default dither keeps its share, which shows that the solid pages
        // above come from Atkinson and not from the reading of the picture.
        const Picture diffused = throughMacPaint(folder, folder / "flat.pgm");
        EXPECT_NEAR(1.0 - blackShare(diffused), srgbLight(c.level), 0.02);
    }
}

TEST(Encode, LevelsAndInvertAdjustTheTone)
{
    const ScratchFolder folder;
    // Levels work on the stored numbers, before these are turned into light: with 0,128 level 64
    // becomes 64 / 128 of 255, that is 127.5, and 200 is clipped to white. A third number is a
    // gamma whose inverse is the exponent. Levels come before the negative: with 50,150 level 100
    // goes to the middle and stays there when inverted, whereas inverted first it would be 155,
    // above the white point, and the page white.
    const struct {
        int level;
        std::vector<std::string> options;
        double light;
    } cases[] = {
        {128, {"--invert"}, srgbLight(127)},
        {64, {"--levels", "0,128"}, srgbLight(127.5)},
        {200, {"--levels", "0,128"}, 1.0},
        {40, {"--levels", "50,150"}, 0.0},
        {128, {"--levels", "0,255,2.2"}, srgbLight(255 * std::pow(128 / 255.0, 1 / 2.2))},
        {128, {"--levels", "0,255,0.5"}, srgbLight(255 * std::pow(128 / 255.0, 2.0))},
        {100, {"--levels", "50,150", "--invert"}, srgbLight(127.5)},
        {255, {"--invert", "--levels", "0,200"}, 0.0},
    };
    for (const auto& c : cases) {
        std::string name = "level " + std::to_string(c.level);
        for (const std::string& option : c.options) {
            name += " " + option;
        }
        SCOPED_TRACE(name);
        writeFile(folder / "flat.pgm", flatPgm(576, 720, c.level));
        EXPECT_NEAR(1.0 - blackShare(throughMacPaint(folder, folder / "flat.pgm", c.options)),
                    c.light, 0.02);
    }

    // The negative is the picture's: the page around it stays white.
    writeFile(folder / "white.pgm", flatPgm(100, 60, 255));
    const Picture inverted = throughMacPaint(folder, folder / "white.pgm", {"--invert"});
    Picture expected = blankPicture(576, 720);
    for (int y = 330; y < 390; ++y) {
        for (int x = 238; x < 338; ++x) {
            expected.set(x, y, true);
        }
    }
    EXPECT_EQ(inverted, expected);
}

// The PNG with one more chunk after its header.
[[nodiscard]] std::string withChunk(const std::string& png, const std::string& type,
                                    const std::string& data)
{
    // A chunk's CRC is taken over its type and data, without the length. A wrong value would make
    // the reader drop or refuse the chunk, and the test would then be of something else.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : type + data) {
        crc ^= static_cast<std::uint8_t>(byte);
        for (int bit = 0; bit < 8; ++bit) {
            // Subtracting the lowest bit from 0 gives all ones when it is set and zero when it is
            // not, so the polynomial is applied only to the bits that need it.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    crc ^= 0xFFFFFFFFu;
    // PNG stores its numbers with the high byte first; each cast keeps the low eight bits of what
    // was shifted down.
    const auto bigEndian = [](std::uint32_t value) {
        return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8), static_cast<char>(value)};
    };
    // IHDR is 4 bytes of length, 4 of type, 13 of data and 4 of CRC, 25 in all.
    constexpr std::size_t AFTER_HEADER = 8 + 25; // signature, then IHDR
    // Right after the header is a valid place for both gAMA and sRGB, which must come before the
    // palette and the image data. When calls are nested, the chunk added last stands first in the
    // file.
    return png.substr(0, AFTER_HEADER) + bigEndian(static_cast<std::uint32_t>(data.size())) +
           type + data + bigEndian(crc) + png.substr(AFTER_HEADER);
}

// A gAMA chunk's data: the gamma times 100000, big-endian.
[[nodiscard]] std::string gamma(std::uint32_t times100000)
{
    // A gamma of 1 is 100000, or 0x000186A0, and gives the bytes 00 01 86 A0. The braces list
    // single characters, so zero bytes are kept.
    return std::string{static_cast<char>(times100000 >> 24), static_cast<char>(times100000 >> 16),
                       static_cast<char>(times100000 >> 8), static_cast<char>(times100000)};
}

TEST(Encode, APngsGammaOrSrgbChunkSaysHowItsLevelsStandForLight)
{
    PngImage flat;
    flat.width = 576;
    flat.height = 720;
    flat.colourType = PNG_COLOR_TYPE_GRAY;
    // One grey for the whole page. The pixels are the same in all the cases, so any change in the
    // share of white comes from the chunks.
    flat.samples.assign(576 * 720, 128);
    const std::string png = pngBytes(flat);
    // The chunk's value is the exponent the picture was stored with, so the light is the level to
    // the power of its inverse: 1/4 gives 0.502 to the 4th, about 0.06, and linear gives 0.502
    // itself. In the last case the two chunks disagree and sRGB wins, at 0.216. Its data is one
    // zero byte, written as a character list because an empty literal would hold none.
    const struct {
        std::string name;
        std::string bytes;
        double light;
    } cases[] = {
        {"no chunk", png, srgbLight(128)},
        {"linear gAMA", withChunk(png, "gAMA", gamma(100000)), 128 / 255.0},
        {"gAMA 1/4", withChunk(png, "gAMA", gamma(25000)), std::pow(128 / 255.0, 4)},
        {"sRGB over gAMA", withChunk(withChunk(png, "gAMA", gamma(100000)), "sRGB", {'\0'}),
         srgbLight(128)},
    };
    const ScratchFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(folder / "flat.png", c.bytes);
        EXPECT_NEAR(1.0 - blackShare(throughMacPaint(folder, folder / "flat.png")), c.light, 0.02);
    }
}

// A page-sized PNG of one colour type with every pixel's samples `pixel`.
[[nodiscard]] PngImage flatPng(int colourType, int bitDepth,
                               const std::vector<std::uint16_t>& pixel)
{
    // The number of samples in pixel must match the colour type, for example four for RGB with
    // alpha. An empty list is allowed and gives the form without samples, for a caller that adds
    // its own.
    PngImage image;
    image.width = 576;
    image.height = 720;
    image.colourType = colourType;
    image.bitDepth = bitDepth;
    for (int i = 0; i < 576 * 720; ++i) {
        image.samples.insert(image.samples.end(), pixel.begin(), pixel.end());
    }
    return image;
}

[[nodiscard]] std::string flatPpm(int red, int green, int blue)
{
    std::string bytes = "P6\n576 720\n255\n";
    for (int i = 0; i < 576 * 720; ++i) {
        // The braces add exactly three characters, zero bytes included, which a C string would cut
        // short.
        bytes += {static_cast<char>(red), static_cast<char>(green), static_cast<char>(blue)};
    }
    return bytes;
}

TEST(Encode, AFlatColourOrCoverageComesOutWithItsLightAsTheShareOfWhite)
{
    // A colour's light is the BT.709 luminance of its components' light,
    // and a pixel of coverage a over white sends back a times its light and
    // 1 - a of the white, both on the file's curve. Weighing stored levels
    // instead would make pure red 7 % white, not 21 %, and black at half
    // coverage 21 %, not 50 %.
    const double half = 128 / 255.0;
    // Every pixel is index 0, whose colour is pure blue and whose alpha is 128.
    PngImage blueEntry = flatPng(PNG_COLOR_TYPE_PALETTE, 8, {0});
    blueEntry.palette = {0, 0, 255};
    blueEntry.paletteAlpha = {128};
    // Each expected share is written out as its sum. Grey 128 at coverage 64 / 255 sends back
    // 0.251 x 0.216 of its own and 0.749 of the white, about 0.80. The 16-bit cases use 0x8080
    // because it is exactly 128 x 257, and 65535 is 255 x 257, so their light equals that of the
    // 8-bit level 128. With a linear gAMA the middle level counts as 0.502 and no longer as 0.216.
    const struct {
        std::string name;
        std::string bytes;
        double white;
    } cases[] = {
        {"red", pngBytes(flatPng(PNG_COLOR_TYPE_RGB, 8, {255, 0, 0})), 0.2126},
        {"green", pngBytes(flatPng(PNG_COLOR_TYPE_RGB, 8, {0, 255, 0})), 0.7152},
        {"blue", pngBytes(flatPng(PNG_COLOR_TYPE_RGB, 8, {0, 0, 255})), 0.0722},
        {"orange", pngBytes(flatPng(PNG_COLOR_TYPE_RGB, 8, {255, 128, 0})),
         0.2126 + 0.7152 * srgbLight(128)},
        {"16-bit cyan", pngBytes(flatPng(PNG_COLOR_TYPE_RGB, 16, {0, 0x8080, 0xFFFF})),
         0.7152 * srgbLight(128) + 0.0722},
        {"PPM red", flatPpm(255, 0, 0), 0.2126},
        {"PPM cyan", flatPpm(0, 128, 255), 0.7152 * srgbLight(128) + 0.0722},
        {"black at half coverage", pngBytes(flatPng(PNG_COLOR_TYPE_GRAY_ALPHA, 8, {0, 128})),
         1 - half},
        {"grey at a quarter", pngBytes(flatPng(PNG_COLOR_TYPE_GRAY_ALPHA, 8, {128, 64})),
         64 / 255.0 * srgbLight(128) + (1 - 64 / 255.0)},
        {"red at half coverage", pngBytes(flatPng(PNG_COLOR_TYPE_RGB_ALPHA, 8, {255, 0, 0, 128})),
         half * 0.2126 + (1 - half)},
        {"16-bit blue at half",
         pngBytes(flatPng(PNG_COLOR_TYPE_RGB_ALPHA, 16, {0, 0, 0xFFFF, 0x8080})),
         half * 0.0722 + (1 - half)},
        {"palette blue at half", pngBytes(blueEntry), half * 0.0722 + (1 - half)},
        {"orange, linear gAMA",
         withChunk(pngBytes(flatPng(PNG_COLOR_TYPE_RGB, 8, {255, 128, 0})), "gAMA", gamma(100000)),
         0.2126 + 0.7152 * half},
        {"grey at half, linear gAMA",
         withChunk(pngBytes(flatPng(PNG_COLOR_TYPE_GRAY_ALPHA, 8, {128, 128})), "gAMA",
                   gamma(100000)),
         half * half + (1 - half)},
    };
    const ScratchFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // PNG and PPM files go under one neutral extension, so the format must be found from the
        // content.
        writeFile(folder / "flat.img", c.bytes);
        EXPECT_NEAR(1.0 - blackShare(throughMacPaint(folder, folder / "flat.img")), c.white, 0.02);
    }
}

TEST(Encode, NeutralColoursAndOpaquePixelsKeepTheirLevels)
{
    // A ramp through every level, as grey and as colour or grey-and-alpha
    // pictures that are grey in fact: each gives the grey's page exactly.
    const auto level = [](int x) { return static_cast<std::uint16_t>(x * 255 / 575); };
    // The grey level is repeated for each colour channel, and an opaque alpha follows where there
    // is one. So channels counts the colours alone: 1 for grey with alpha, 3 for RGBA.
    const auto ramp = [&](int colourType, int channels, bool alpha) {
        // Starts with no samples, as the loops below add them pixel by pixel.
        PngImage image = flatPng(colourType, 8, {});
        for (int y = 0; y < 720; ++y) {
            for (int x = 0; x < 576; ++x) {
                image.samples.insert(image.samples.end(), static_cast<std::size_t>(channels),
                                     level(x));
                if (alpha) {
                    image.samples.push_back(255);
                }
            }
        }
        return pngBytes(image);
    };
    std::string ppm = "P6\n576 720\n255\n";
    for (int y = 0; y < 720; ++y) {
        for (int x = 0; x < 576; ++x) {
            ppm.append(3, static_cast<char>(level(x)));
        }
    }
    const ScratchFolder folder;
    // No chunk, a linear one and a steep one, so that the equality holds on each curve and not
    // only on the sRGB one.
    for (const std::string& gAMA : {std::string(), gamma(100000), gamma(25000)}) {
        const auto withGamma = [&](const std::string& png) {
            return gAMA.empty() ? png : withChunk(png, "gAMA", gAMA);
        };
        writeFile(folder / "grey.png", withGamma(ramp(PNG_COLOR_TYPE_GRAY, 1, false)));
        // The reference for this curve. The pages are compared pixel by pixel, so a colour's
        // weighted sum or an opaque pixel's blend has to give practically the same light as the
        // grey: error diffusion hands each difference on, and a small one could move dots further
        // along.
        const Picture grey = throughMacPaint(folder, folder / "grey.png");
        const struct {
            std::string name;
            std::string bytes;
        } cases[] = {
            {"RGB", withGamma(ramp(PNG_COLOR_TYPE_RGB, 3, false))},
            {"grey and alpha", withGamma(ramp(PNG_COLOR_TYPE_GRAY_ALPHA, 1, true))},
            {"RGBA", withGamma(ramp(PNG_COLOR_TYPE_RGB_ALPHA, 3, true))},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name + (gAMA.empty() ? "" : ", gAMA"));
            writeFile(folder / "ramp.png", c.bytes);
            EXPECT_EQ(throughMacPaint(folder, folder / "ramp.png"), grey);
        }
        // A PPM has no chunk to carry a gamma, so it can be compared only with the page made
        // without one.
        if (gAMA.empty()) {
            writeFile(folder / "ramp.ppm", ppm);
            EXPECT_EQ(throughMacPaint(folder, folder / "ramp.ppm"), grey);
        }
    }
}

// A picture of random pixels, half of them black.
[[nodiscard]] Picture noisePicture(int width, int height, unsigned seed)
{
    // The pixels follow from the seed alone, so a failure can be repeated with the same picture.
    Picture picture = blankPicture(width, height);
    for (std::uint8_t& pixel : picture.black) {
        // A linear congruential step; the unsigned product wraps, which is well defined.
        seed = seed * 1103515245u + 12345u;
        // Takes bit 16, because the lowest bits of such a sequence repeat after very few steps:
        // bit 0 would simply alternate.
        pixel = static_cast<std::uint8_t>((seed >> 16) & 1u);
    }
    return picture;
}

// The page a picture placed pixel for pixel at (left, top) should give,
// each pixel repeated scale x scale times.
[[nodiscard]] Picture placedPage(const Picture& picture, int left, int top, int scale = 1)
{
    // Works back from each page pixel to the source pixel under it, so parts beyond the page's
    // edge are never asked for and whatever the picture does not cover stays white.
    Picture page = blankPicture(576, 720);
    for (int y = 0; y < 720; ++y) {
        for (int x = 0; x < 576; ++x) {
            const int sourceX = x - left;
            const int sourceY = y - top;
            // The test for negative values has to come before the division: integer division
            // rounds towards zero, so -1 / 3 would be 0 and draw the first column again, left of
            // the picture.
            if (sourceX >= 0 && sourceY >= 0 && sourceX < picture.width * scale &&
                sourceY < picture.height * scale) {
                // At left 213 and scale 3, page column 218 is 5 into the picture, and 5 / 3 gives
                // source column 1.
                page.set(x, y, picture.at(sourceX / scale, sourceY / scale));
            }
        }
    }
    return page;
}

TEST(Encode, APictureThatFitsIsPlacedPixelForPixel)
{
    // The odd sizes are on purpose: 203 fills no whole number of bytes, and the margins of 373 and
    // 569 cannot be halved evenly, so the rounding of the centre is tested as well.
    const Picture picture = noisePicture(203, 151, 5);
    const ScratchFolder folder;
    writeFile(folder / "in.pbm", pbmBytes(picture));
    writeFile(folder / "in.png",
              pngBytes(blackAndWhitePng(picture, PNG_COLOR_TYPE_GRAY, 1, false)));
    writeFile(folder / "in.pgm", pgmBytes(203, 151, 255, false, [&](int x, int y) {
                  return picture.at(x, y) ? 0 : 255;
              }));
    // Centred, the picture starts at 186, 284, both rounded down. At 500,700 only 76 columns and
    // 20 rows are on the page. At -50,-20 the left and top are cut off. At 373,-150 the right edge
    // meets the page's at 576, and only the last of the 151 rows is left.
    const struct {
        std::vector<std::string> options;
        int left;
        int top;
    } cases[] = {
        {{}, (576 - 203) / 2, (720 - 151) / 2},
        {{"--offset", "0,0"}, 0, 0},
        {{"--offset", "3,5"}, 3, 5},
        {{"--offset", "500,700"}, 500, 700},
        {{"--offset=-50,-20"}, -50, -20},
        {{"--offset=373,-150"}, 373, -150},
    };
    // The same pixels as PBM, as 1-bit PNG and as 8-bit grey, so that each way of reading a
    // picture goes through the same placing.
    for (const std::string input : {"in.pbm", "in.png", "in.pgm"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(input + " at " + std::to_string(c.left) + "," + std::to_string(c.top));
            EXPECT_EQ(throughMacPaint(folder, folder / input, c.options),
                      placedPage(picture, c.left, c.top));
        }
    }
    // Pure black and white leave no error to spread and lie beyond any middle threshold, so the
    // choice of dither must not change a pixel.
    for (const std::string dither : {"atkinson", "ordered", "threshold"}) {
        SCOPED_TRACE(dither);
        EXPECT_EQ(throughMacPaint(folder, folder / "in.pgm", {"--dither", dither}),
                  placedPage(picture, (576 - 203) / 2, (720 - 151) / 2));
    }
}

TEST(Encode, ScaleMakesEveryPixelABlock)
{
    const Picture picture = noisePicture(50, 40, 9);
    const ScratchFolder folder;
    writeFile(folder / "in.pbm", pbmBytes(picture));
    // Scale 3 makes 150 x 120, which is centred at 213, 300. Scale 20 makes 1000 x 800, larger
    // than the page: the centre is then negative, and the middle part is shown and not a shrunken
    // whole. At -7 with scale 4 the left edge of the page cuts through a block, and from row 600
    // the 160 rows run past the bottom.
    const struct {
        std::vector<std::string> options;
        int scale;
        int left;
        int top;
    } cases[] = {
        {{"--scale", "1"}, 1, 263, 340},
        {{"--scale", "3"}, 3, 213, 300},
        {{"--scale", "20"}, 20, -212, -40},
        {{"--scale", "4", "--offset", "-7,600"}, 4, -7, 600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("scale " + std::to_string(c.scale));
        EXPECT_EQ(throughMacPaint(folder, folder / "in.pbm", c.options),
                  placedPage(picture, c.left, c.top, c.scale));
    }
}

// The first and last rows that have a black pixel, and whether every row
// between them is all black and every other row all white.
struct Band {
    // Both stay -1 for a page without black, which no expected band matches.
    int first = -1;
    int last = -1;
    bool solid = true;
};

[[nodiscard]] Band blackBand(const Picture& picture)
{
    // Works in two passes. The first finds the outermost rows with black and notes any row that is
    // mixed; the second looks for white rows inside the band.
    Band band;
    for (int y = 0; y < picture.height; ++y) {
        int black = 0;
        for (int x = 0; x < picture.width; ++x) {
            black += picture.at(x, y) ? 1 : 0;
        }
        if (black > 0) {
            // Set by the first row with black and kept from then on, while last moves on with each
            // such row.
            band.first = band.first < 0 ? y : band.first;
            band.last = y;
        }
        band.solid = band.solid && (black == 0 || black == picture.width);
    }
    // For a white page last is -1, so the loop does not run and solid stays true; a caller must
    // therefore check the rows too.
    for (int y = std::max(band.first, 0); y <= band.last; ++y) {
        // One pixel is enough, because solid is still true only if every row has a single colour.
        band.solid = band.solid && picture.at(0, y);
    }
    return band;
}

TEST(Encode, FitStretchAndLargePicturesScaleToThePage)
{
    const ScratchFolder folder;
    // The pictures are black throughout, so the page shows their outline, and any blending with
    // the white page at the borders would make a mixed row.
    writeFile(folder / "small.pgm", flatPgm(100, 50, 0));
    writeFile(folder / "wide.pgm", flatPgm(1152, 100, 0));
    writeFile(folder / "strip.pgm", flatPgm(20000, 16, 0));
    Picture tall = blankPicture(50, 2000);
    std::fill(tall.black.begin(), tall.black.end(), 1);
    writeFile(folder / "tall.pbm", pbmBytes(tall));
    // Wide.pgm is halved to 576 x 50, so its top is (720 - 50) / 2 = 335. Strip.pgm would be 16 x
    // 576 / 20000 = 0.46 of a row high, and a picture must not vanish, so it gets one row. At
    // offset 600 the fitted 288 rows end at the bottom of the page.
    const struct {
        std::string input;
        std::vector<std::string> options;
        int first;
        int last;
    } bands[] = {
        // 100 x 50 fitted: 576 x 288, centred.
        {"small.pgm", {"--fit"}, 216, 503},
        {"small.pgm", {"--stretch"}, 0, 719},
        {"small.pgm", {"--fit", "--offset", "0,600"}, 600, 719},
        // Larger than the page: fitted without being asked, 576 x 50.
        {"wide.pgm", {}, 335, 384},
        {"wide.pgm", {"--fit"}, 335, 384},
        // 20000 x 16 shrinks to one row.
        {"strip.pgm", {}, 359, 359},
        {"strip.pgm", {"--fit"}, 359, 359},
    };
    for (const auto& c : bands) {
        SCOPED_TRACE(c.input + (c.options.empty() ? "" : " " + c.options.front()));
        const Band band = blackBand(throughMacPaint(folder, folder / c.input, c.options));
        EXPECT_EQ(band.first, c.first);
        EXPECT_EQ(band.last, c.last);
        EXPECT_TRUE(band.solid);
    }
    // 50 x 2000 fitted: 18 x 720, in the middle columns.
    Picture column = blankPicture(18, 720);
    std::fill(column.black.begin(), column.black.end(), 1);
    EXPECT_EQ(throughMacPaint(folder, folder / "tall.pbm"), placedPage(column, 279, 0));
}

// Enlarging by --fit or --stretch interpolates in light: between a black
// square and a white one the page goes through grey, dithered, rather than
// stepping from block to block. --scale N keeps its blocks.
TEST(Encode, FitAndStretchEnlargeSmoothlyAndScaleInBlocks)
{
    // Squares of 2 x 2 pixels, 4 across and 5 down: 144 page pixels each
    // when fitted.
    Picture board = blankPicture(8, 10);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 8; ++x) {
            // Halving x and y makes the squares two pixels wide, and the one at the top left is
            // black.
            board.set(x, y, (x / 2 + y / 2) % 2 == 0);
        }
    }
    const ScratchFolder folder;
    writeFile(folder / "board.pbm", pbmBytes(board));
    // 8 x 72 is 576 and 10 x 72 is 720, so the blocks fill the page exactly, and fitting and
    // stretching both come to the same enlargement.
    EXPECT_EQ(throughMacPaint(folder, folder / "board.pbm", {"--scale", "72"}),
              placedPage(board, 0, 0, 72));
    for (const std::string option : {"--fit", "--stretch"}) {
        SCOPED_TRACE(option);
        const Picture page = throughMacPaint(folder, folder / "board.pbm", {option});
        // Row 72 runs through the middle of the first row of squares: black
        // at a black square's middle, white at a white one's, and mixed in
        // the 72 columns around each edge, darker towards the black side.
        const auto blackIn = [&](int from, int to) {
            int black = 0;
            for (int x = from; x < to; ++x) {
                black += page.at(x, 72) ? 1 : 0;
            }
            // The share of black in columns from up to, but not including, to.
            return static_cast<double>(black) / (to - from);
        };
        // A square is 144 columns wide, so the first has its middle at 72 and the second at 216;
        // both ranges take 12 columns either side. Two neighbouring source pixels are alike there,
        // and nothing is left to dither.
        EXPECT_EQ(blackIn(60, 84), 1.0);
        EXPECT_EQ(blackIn(204, 228), 0.0);
        // The source pixels next to an edge have their centres 36 columns before and after it, and
        // the light changes between those two.
        for (const int edge : {144, 288, 432}) {
            // Blocks would be solid on each side right up to the edge.
            for (const int from : {edge - 24, edge}) {
                EXPECT_GT(blackIn(from, from + 24), 0.1) << edge << " from " << from;
                EXPECT_LT(blackIn(from, from + 24), 0.9) << edge << " from " << from;
            }
            // Column edge - 1 still belongs to the square on the left: for edge 144 it is source
            // column 143 / 72 = 1, which is black.
            const bool blackOnTheLeft = board.at((edge - 1) / 72, 0);
            // Compares two ranges at equal distance from the edge. Whether the left one is darker
            // must agree with the board, which catches a blend that runs the wrong way.
            EXPECT_EQ(blackIn(edge - 36, edge - 12) > blackIn(edge + 12, edge + 36),
                      blackOnTheLeft)
                << edge;
        }
    }
}

TEST(Encode, ShrinkingACheckerboardKeepsHalfGreyWithoutBands)
{
    // Resampled by nearest neighbour or bilinear interpolation, a 1-pixel
    // checkerboard falls into bands of black and white as its squares fall
    // in or out of step with the page's pixels. Averaged, it is half grey
    // everywhere, and dithered half white in every row and column.
    const ScratchFolder folder;
    // The shapes are all very close to the page's 4 to 5, so the pattern covers it whole. They
    // shrink by 1.74, by just under 2 and by 1.04: ratios near a whole number are where the
    // squares drift out of step slowest and bands would be widest.
    for (const auto& [width, height] :
         {std::pair{1000, 1250}, std::pair{1151, 1439}, std::pair{600, 750}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        Picture board = blankPicture(width, height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                board.set(x, y, (x + y) % 2 == 0);
            }
        }
        writeFile(folder / "board.pbm", pbmBytes(board));
        const Picture page = throughMacPaint(folder, folder / "board.pbm");
        // Needed before the loops, which read every pixel of a full page.
        ASSERT_EQ(page.width, 576);
        EXPECT_NEAR(blackShare(page), 0.5, 0.02);
        // The lowest starts at the top of the range and the highest at the bottom, so the first
        // row replaces both.
        double lowestRow = 1;
        double highestRow = 0;
        for (int y = 0; y < 720; ++y) {
            int black = 0;
            for (int x = 0; x < 576; ++x) {
                black += page.at(x, y) ? 1 : 0;
            }
            lowestRow = std::min(lowestRow, black / 576.0);
            highestRow = std::max(highestRow, black / 576.0);
        }
        double lowestColumn = 1;
        double highestColumn = 0;
        for (int x = 0; x < 576; ++x) {
            int black = 0;
            for (int y = 0; y < 720; ++y) {
                black += page.at(x, y) ? 1 : 0;
            }
            lowestColumn = std::min(lowestColumn, black / 720.0);
            highestColumn = std::max(highestColumn, black / 720.0);
        }
        // A page can be half black as a whole and still have bands, so each row and column must
        // pass too: from 271 to 305 black pixels of the 576 in a row, and from 339 to 381 of the
        // 720 in a column.
        EXPECT_GT(lowestRow, 0.47);
        EXPECT_LT(highestRow, 0.53);
        EXPECT_GT(lowestColumn, 0.47);
        EXPECT_LT(highestColumn, 0.53);
    }
}

TEST(Encode, AnOffsetThatPutsThePictureOffThePageFails)
{
    const ScratchFolder folder;
    writeFile(folder / "in.pbm", pbmBytes(noisePicture(20, 10, 3)));
    // The first four miss the page by the least possible: the 20 x 10 picture begins on the first
    // column or row past the page, or ends just before column or row 0. The last lies far outside.
    for (const std::string offset : {"576,0", "0,720", "-20,0", "0,-10", "9999999,5"}) {
        SCOPED_TRACE(offset);
        const Outcome outcome =
            run({"encode", folder / "in.pbm", "-o", folder / "out.mac", "--offset", offset});
        // The option itself is well formed, and only the picture's size shows that nothing would
        // be seen, so this is a failed conversion with status 1 and not a usage mistake.
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, "macpaint: " + folder / "in.pbm" +
                                   ": the offset puts the whole picture off the page\n");
        EXPECT_FALSE(exists(folder / "out.mac"));
    }
}

TEST(Encode, BadInputOrOutputFailsAndLeavesTheOutputAlone)
{
    const ScratchFolder folder;
    const std::string png =
        pngBytes(blackAndWhitePng(detailedPicture(), PNG_COLOR_TYPE_GRAY, 8, false));
    std::string badChecksum = png;
    // Flipping bits with a value other than zero is sure to change the byte. The length stays the
    // same, so the file is damaged without being cut short.
    badChecksum[badChecksum.size() / 2] =
        static_cast<char>(badChecksum[badChecksum.size() / 2] ^ 0x55);
    // Rows of two equal bytes and a single one code to 96 bytes, more than
    // a MacPaint file's 60,000 bytes hold.
    Picture tooDetailed = blankPicture(576, 720);
    for (int y = 0; y < 720; ++y) {
        for (int x = 0; x < 576; ++x) {
            // Of every three bytes two are white and one is black. That makes 24 groups a row,
            // each a run of 2 bytes and a single of 2 bytes, hence the 96; over 720 rows it comes
            // to 69,120 bytes.
            tooDetailed.set(x, y, (x / 8) % 3 == 2);
        }
    }
    // The subject is the file the message must name. It is the input in every case but the last,
    // where the picture reads well and the trouble comes up only while saving. Reasons are
    // compared by their beginnings, so some are given only in part.
    const struct {
        std::string name;
        std::optional<std::string> content; // nothing: no such file
        std::string subject;                // "": the input
        std::string reason;
    } cases[] = {
        // The whole list of formats is input_test.cpp's to check.
        {"notes.txt", std::string("hello\n"), "", "not an image encode reads ("},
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
         "code longer than the 60,000 bytes a MacPaint file holds)"},
    };
    std::vector<std::string> expectedNames{"kept.mac"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = folder / c.name;
        if (c.content.has_value()) {
            writeFile(input, *c.content);
            // Only inputs that were really written are expected at the end, so the missing one is
            // left out.
            expectedNames.push_back(c.name);
        }
        // Filled again for each case, so every failure is tested against an untouched output.
        writeFile(folder / "kept.mac", PRECIOUS);
        const Outcome outcome = run({"encode", input, "-o", folder / "kept.mac"});
        EXPECT_EQ(outcome.status, 1);
        const std::string subject = c.subject.empty() ? input : folder / "kept.mac";
        EXPECT_EQ(outcome.err.rfind("macpaint: " + subject + ": " + c.reason, 0), 0u)
            << outcome.err;
        EXPECT_EQ(outcome.err.back(), '\n');
        // The first line break must also be the last character, so the report is a single line
        // even when the reason comes from deeper down.
        EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << "one line";
        EXPECT_EQ(readText(folder / "kept.mac"), PRECIOUS);
    }
    // A folder can be given where a picture is expected; it must be reported by name like any
    // other input, and the output kept.
    const Outcome folderInput = run({"encode", folder.path(), "-o", folder / "kept.mac"});
    EXPECT_EQ(folderInput.status, 1);
    EXPECT_EQ(folderInput.err, "macpaint: " + folder.path() + ": cannot read: Is a directory\n");
    EXPECT_EQ(readText(folder / "kept.mac"), PRECIOUS);

    std::sort(expectedNames.begin(), expectedNames.end());
    // Nothing but the inputs and the kept output may remain after all the failures.
    EXPECT_EQ(folder.names(), expectedNames);

    // Comes after the check of the names because it adds a file of its own. The picture is a good
    // one, so the missing output folder is the only thing that can fail.
    writeFile(folder / "fine.pbm", pbmBytes(detailedPicture()));
    const Outcome noFolder = run({"encode", folder / "fine.pbm", "-o", folder / "no/out.mac"});
    EXPECT_EQ(noFolder.status, 1);
    EXPECT_EQ(noFolder.err, "macpaint: " + folder / "no/out.mac" + ": cannot create a file in " +
                                folder / "no" + ": No such file or directory\n");
}

} // namespace
} // namespace clitest
