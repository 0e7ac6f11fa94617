// encode's other input formats, each from a real file that the formats'
// own tools make from a PNG, and decode's TIFF output read back by libtiff.
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"

namespace clitest {
namespace {


// Squares of 16 pixels, on the 8 x 8 blocks of JPEG and the 16 x 16 of
// WebP's lossy coding, with a few single pixels the lossless codings must
// keep: thresholded at mid-grey, every coding gives these pixels back.
[[nodiscard]] Picture blockyPicture(bool withSinglePixels)
{
    Picture picture = blankPicture(576, 720);
    for (int y = 0; y < 720; ++y) {
        for (int x = 0; x < 576; ++x) {
            // Two blocks in five are black, and each row of blocks shifts the pattern: row 0 is
            // black at columns 0 and 1, row 1 at columns 2 and 3. Neither a mirrored nor an
            // upside-down page equals the original, so a reader that ignores orientation can't
            // pass.
            picture.set(x, y, ((x / 16) + (y / 16) * 3) % 5 < 2);
        }
    }
    if (withSinglePixels) {
        // 53 shares no factor with 720, so the 40 rows all differ and no pixel is flipped twice.
        // The pixels are inverted, not set, so each one stands out from its block: (0, 0) turns
        // white inside a black square, and i = 20 turns (164, 340) black inside a white one.
        for (int i = 0; i < 40; ++i) {
            const int x = (i * 37) % 576;
            const int y = (i * 53) % 720;
            picture.set(x, y, !picture.at(x, y));
        }
    }
    return picture;
}

// Takes the input through encode and back to pixels. Thresholding keeps dithering from adding a
// pattern of its own, so the result can be compared pixel for pixel. The checks are EXPECT because
// ASSERT can't be used in a function that returns a value. Calls that share a folder also share
// out.mac, so they must run one after another.
[[nodiscard]] Picture encodedAndDecoded(const ScratchFolder& folder, const std::string& input)
{
    const Outcome encoded =
        run({"encode", input, "-o", folder / "out.mac", "--dither", "threshold"});
    EXPECT_EQ(encoded.status, 0) << encoded.err;
    const Outcome decoded = run({"decode", folder / "out.mac", "-o", "-"});
    EXPECT_EQ(decoded.status, 0) << decoded.err;
    return decoded.status == 0 ? parsePbm(decoded.out) : Picture{};
}

TEST(Formats, EveryInputFormatMadeByItsToolsDecodesToThePngsPixels)
{
    const ScratchFolder folder;
    const Picture exact = blockyPicture(true);
    const Picture blocky = blockyPicture(false);
    const std::string exactPng = folder / "exact.png";
    const std::string blockyPng = folder / "blocky.png";
    writeFile(exactPng, pngBytes(blackAndWhitePng(exact, PNG_COLOR_TYPE_GRAY, 8, false)));
    writeFile(blockyPng, pngBytes(blackAndWhitePng(blocky, PNG_COLOR_TYPE_RGB, 8, false)));
    const std::string exactPbm = folder / "exact.pbm";
    writeFile(exactPbm, pbmBytes(exact));
    const struct {
        std::string name;
        std::string command; // makes the file from the PNGs or the PBM
        const Picture* picture;
    } files[] = {
        {"grey.jpg", "convert " + quoted(blockyPng) + " -colorspace Gray -quality 95", &blocky},
        {"colour.jpg", "convert " + quoted(blockyPng) + " -type TrueColor -quality 90", &blocky},
        {"progressive.jpg", "convert " + quoted(blockyPng) + " -interlace Plane -quality 90",
         &blocky},
        {"still.gif", "convert " + quoted(exactPng), &exact},
        {"interlaced.gif", "convert " + quoted(exactPng) + " -interlace GIF", &exact},
        {"g4.tif", "convert " + quoted(exactPng) + " -monochrome -compress Group4", &exact},
        {"g3.tif", "convert " + quoted(exactPng) + " -monochrome -compress Fax", &exact},
        {"bottom-up.tif",
         "convert " + quoted(exactPng) + " -flip -orient BottomLeft -monochrome -compress Group4",
         &exact},
        {"mirrored.tif",
         "convert " + quoted(exactPng) + " -flop -orient TopRight -monochrome -compress Group4",
         &exact},
        {"lzw.tif", "convert " + quoted(exactPng) + " -type Grayscale -compress LZW", &exact},
        {"tiled.tif",
         "convert " + quoted(exactPng) +
             " -type TrueColor -compress Zip -define tiff:tile-geometry=128x128",
         &exact},
        // 1-bit tiles, uncompressed as ImageMagick makes them from a PBM by
        // default, tiles that pass the right and bottom edges, bottom row
        // first; and grey ones, in tiles and in strips, bottom row first.
        {"bilevel-tiled.tif", "convert " + quoted(exactPbm) + " -define tiff:tile-geometry=64x64",
         &exact},
        {"bilevel-tiled-edges.tif",
         "convert " + quoted(exactPbm) + " -compress Group4 -define tiff:tile-geometry=80x48",
         &exact},
        {"bilevel-tiled-bottom-up.tif",
         "convert " + quoted(exactPbm) +
             " -flip -orient BottomLeft -compress LZW -define tiff:tile-geometry=64x64",
         &exact},
        {"grey-tiled-bottom-up.tif",
         "convert " + quoted(exactPng) +
             " -flip -orient BottomLeft -compress LZW -define tiff:tile-geometry=64x64",
         &exact},
        {"grey-strips-bottom-up.tif",
         "convert " + quoted(exactPng) +
             " -flip -orient BottomLeft -compress LZW -define tiff:rows-per-strip=16",
         &exact},
        {"palette.bmp", "convert " + quoted(exactPng) + " -type Palette BMP3:", &exact},
        {"rle8.bmp", "convert " + quoted(exactPng) + " -type Palette -compress RLE BMP3:", &exact},
        {"bilevel.bmp", "convert " + quoted(exactPng) + " -monochrome BMP3:", &exact},
        {"truecolour.bmp", "convert " + quoted(exactPng) + " -type TrueColor BMP3:", &exact},
        {"alpha.bmp", "convert " + quoted(exactPng) + " -type TrueColorAlpha BMP:", &exact},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        const std::string path = folder / file.name;
        // convert's last argument is the output, its prefix (BMP3:) the form.
        const std::string command = file.command.back() == ':' ? file.command + quoted(path)
                                                               : file.command + " " + quoted(path);
        if (!shell(command)) {
            continue;
        }
        EXPECT_EQ(encodedAndDecoded(folder, path), *file.picture);
    }
    // The formats' own tools.
    const struct {
        std::string name;
        std::string command;
        const Picture* picture;
    } made[] = {
        {"lossless.webp", "cwebp -quiet -lossless " + quoted(exactPng) + " -o ", &exact},
        {"lossy.webp", "cwebp -quiet -q 95 " + quoted(blockyPng) + " -o ", &blocky},
        {"tiffcp.tif", "tiffcp -c g4 " + quoted(folder / "g4.tif") + " ", &exact},
    };
    for (const auto& file : made) {
        SCOPED_TRACE(file.name);
        const std::string path = folder / file.name;
        if (shell(file.command + quoted(path))) {
            EXPECT_EQ(encodedAndDecoded(folder, path), *file.picture);
        }
    }
}

TEST(Formats, TransparencyIsWhiteAndOnlyTheFirstFrameOfAGifIsRead)
{
    const ScratchFolder folder;
    // Black everywhere, the left half transparent: that half comes out white.
    Picture rightHalfBlack = blankPicture(576, 720);
    PngImage halfTransparent =
        blackAndWhitePng(blankPicture(576, 720), PNG_COLOR_TYPE_RGB_ALPHA, 8, false);
    // The helper supplies the size and colour type only; its samples are replaced by four per
    // pixel, row by row from the top, which is why y is the outer loop.
    halfTransparent.samples.clear();
    for (int y = 0; y < 720; ++y) {
        for (int x = 0; x < 576; ++x) {
            rightHalfBlack.set(x, y, x >= 288);
            // The transparent pixels are black as well, so a reader that drops alpha would give an
            // all-black page. The edge lies between x = 287 (alpha 0) and x = 288 (alpha 255).
            halfTransparent.samples.insert(
                halfTransparent.samples.end(),
                {0, 0, 0, static_cast<std::uint16_t>(x < 288 ? 0 : 255)});
        }
    }
    writeFile(folder / "alpha.png", pngBytes(halfTransparent));
    const Picture first = blockyPicture(true);
    writeFile(folder / "first.png",
              pngBytes(blackAndWhitePng(first, PNG_COLOR_TYPE_GRAY, 8, false)));
    // The second frame is blank, so reading it instead of the first can't give the expected
    // pattern.
    writeFile(folder / "second.png",
              pngBytes(blackAndWhitePng(blankPicture(576, 720), PNG_COLOR_TYPE_GRAY, 8, false)));

    const struct {
        std::string name;
        std::string command;
        const Picture* picture;
    } files[] = {
        {"alpha.gif", "convert " + quoted(folder / "alpha.png") + " ", &rightHalfBlack},
        {"alpha.webp", "cwebp -quiet -lossless " + quoted(folder / "alpha.png") + " -o ",
         &rightHalfBlack},
        {"alpha.tif", "convert " + quoted(folder / "alpha.png") + " -compress LZW ",
         &rightHalfBlack},
        {"frames.gif",
         "convert " + quoted(folder / "first.png") + " " + quoted(folder / "second.png") + " ",
         &first},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        const std::string path = folder / file.name;
        if (shell(file.command + quoted(path))) {
            EXPECT_EQ(encodedAndDecoded(folder, path), *file.picture);
        }
    }
}

TEST(Formats, AColourOrCoverageKeepsItsLightInEveryFormat)
{
    // Red, opaque and at half coverage: worked out in light, it comes out
    // 21 % and 61 % white whichever format carries it.
    const ScratchFolder folder;
    PngImage red = blackAndWhitePng(blankPicture(576, 720), PNG_COLOR_TYPE_RGB, 8, false);
    PngImage halfRed =
        blackAndWhitePng(blankPicture(576, 720), PNG_COLOR_TYPE_RGB_ALPHA, 8, false);
    red.samples.clear();
    halfRed.samples.clear();
    for (int i = 0; i < 576 * 720; ++i) {
        red.samples.insert(red.samples.end(), {255, 0, 0});
        halfRed.samples.insert(halfRed.samples.end(), {255, 0, 0, 128});
    }
    const std::string redPng = folder / "red.png";
    const std::string halfPng = folder / "half.png";
    writeFile(redPng, pngBytes(red));
    writeFile(halfPng, pngBytes(halfRed));
    const double half = 128 / 255.0;
    // Coverage mixes the red with white paper in linear light: 0.502 * 0.2126 + 0.498 is about
    // 0.605. Mixing the coded sRGB values instead would give about 0.38, far outside the tolerance
    // below.
    const double halfRedWhite = half * 0.2126 + (1 - half);
    const struct {
        std::string name;
        std::string command; // makes the file, named last
        double white;
    } files[] = {
        {"red.jpg", "convert " + quoted(redPng) + " -quality 95 ", 0.2126},
        {"red.gif", "convert " + quoted(redPng) + " ", 0.2126},
        {"red.tif", "convert " + quoted(redPng) + " -compress LZW ", 0.2126},
        {"red.webp", "cwebp -quiet -lossless " + quoted(redPng) + " -o ", 0.2126},
        {"red.bmp", "convert " + quoted(redPng) + " BMP3:", 0.2126},
        {"half.tif", "convert " + quoted(halfPng) + " -define tiff:alpha=unassociated ",
         halfRedWhite},
        {"half-associated.tif", "convert " + quoted(halfPng) + " -define tiff:alpha=associated ",
         halfRedWhite},
        {"half.webp", "cwebp -quiet -lossless " + quoted(halfPng) + " -o ", halfRedWhite},
        {"half.bmp", "convert " + quoted(halfPng) + " BMP:", halfRedWhite},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        const std::string path = folder / file.name;
        // The path follows the command directly, so BMP3: and the quoted path join into one shell
        // word, which convert needs to see the prefix.
        if (!shell(file.command + quoted(path))) {
            continue;
        }
        // No threshold here: the default dithering has to turn the even colour into a share of
        // white pixels, where a threshold would make the page all one colour.
        const Outcome encoded = run({"encode", path, "-o", folder / "out.mac"});
        ASSERT_EQ(encoded.status, 0) << encoded.err;
        const Outcome decoded = run({"decode", folder / "out.mac", "-o", "-"});
        ASSERT_EQ(decoded.status, 0) << decoded.err;
        // The tolerance allows for dithering and lossy coding: full red passes from 0.1926 to
        // 0.2326.
        EXPECT_NEAR(1.0 - blackShare(parsePbm(decoded.out)), file.white, 0.02);
    }
}

// Lets unique_ptr close the file even when an ASSERT leaves the test early; it is not called for a
// null pointer.
struct CloseTiff {
    void operator()(TIFF* tiff) const noexcept { TIFFClose(tiff); }
};

TEST(Formats, DecodeWritesGroup4TiffThatLibtiffReadsBackToTheSamePixels)
{
    const ScratchFolder folder;
    const Outcome pbm = run({"decode", MACPAINT_SAMPLE, "-o", "-"});
    ASSERT_EQ(pbm.status, 0) << pbm.err;
    const Picture expected = parsePbm(pbm.out);
    // By the extension, by --format, and into a folder as NAME.tif.
    const struct {
        // The name is also the path opened below, relative to the folder, so it must match where
        // the arguments make decode write.
        std::string name;
        std::vector<std::string> args;
    } outputs[] = {
        {"out.tif", {"decode", MACPAINT_SAMPLE, "-o", folder / "out.tif"}},
        {"OUT.TIFF", {"decode", MACPAINT_SAMPLE, "-o", folder / "OUT.TIFF"}},
        {"asked.bin", {"decode", MACPAINT_SAMPLE, "-o", folder / "asked.bin", "--format", "tiff"}},
        {"sheets/sample.tif",
         {"decode", MACPAINT_SAMPLE, "-d", folder / "sheets", "--format", "tiff"}},
    };
    for (const auto& [name, args] : outputs) {
        SCOPED_TRACE(name);
        const Outcome outcome = run(args);
        ASSERT_EQ(outcome.status, 0) << outcome.err;

        const std::unique_ptr<TIFF, CloseTiff> tiff(TIFFOpen((folder / name).c_str(), "r"));
        ASSERT_NE(tiff, nullptr);
        // TIFFGetField takes variable arguments, so the compiler can't check these types: the
        // dimensions need 32 bits, the other two tags 16.
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint16_t compression = 0;
        std::uint16_t photometric = 0;
        TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
        TIFFGetField(tiff.get(), TIFFTAG_COMPRESSION, &compression);
        TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric);
        EXPECT_EQ(width, 576u);
        EXPECT_EQ(height, 720u);
        EXPECT_EQ(compression, COMPRESSION_CCITTFAX4);
        // The loop below takes a set bit as black, which holds only for this photometric; the
        // other one would invert the page.
        ASSERT_EQ(photometric, PHOTOMETRIC_MINISWHITE);
        Picture read = blankPicture(576, 720);
        std::vector<std::uint8_t> row(static_cast<std::size_t>(TIFFScanlineSize(tiff.get())));
        for (std::uint32_t y = 0; y < height; ++y) {
            ASSERT_EQ(TIFFReadScanline(tiff.get(), row.data(), y, 0), 1);
            for (int x = 0; x < 576; ++x) {
                // The leftmost pixel is the highest bit of its byte: x = 10 is in byte 1, shifted
                // down by 5.
                read.set(x, static_cast<int>(y),
                         ((row[static_cast<std::size_t>(x / 8)] >> (7 - x % 8)) & 1) != 0);
            }
        }
        EXPECT_EQ(read, expected);

        // Calls run directly because shell() returns only success, and the text tiffinfo prints is
        // needed here.
        RunOptions options;
        options.program = "/bin/sh";
        const Outcome info = run({"-c", "tiffinfo " + quoted(folder / name)}, options);
        EXPECT_NE(info.out.find("CCITT Group 4"), std::string::npos) << info.out << info.err;
    }
}


// A BMP of run-length codes as the test writes them: a Windows header, the
// palette (black, then white, then greys), bottom row first.
[[nodiscard]] std::string runLengthBmp(int width, int height, int bits, const std::string& codes)
{
    const auto le = [](std::uint32_t value, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i) {
            out += static_cast<char>((value >> (8 * i)) & 0xFF);
        }
        return out;
    };
    const int colours = 1 << bits;
    std::string palette;
    for (int i = 0; i < colours; ++i) {
        const auto level = static_cast<char>(i == 0 ? 0 : 255);
        palette += std::string(3, level) + '\0';
    }
    const std::uint32_t offset = 14 + 40 + static_cast<std::uint32_t>(palette.size());
    return "BM" + le(offset + static_cast<std::uint32_t>(codes.size()), 4) + le(0, 4) + le(offset, 4) +
           le(40, 4) + le(static_cast<std::uint32_t>(width), 4) + le(static_cast<std::uint32_t>(height), 4) +
           le(1, 2) + le(static_cast<std::uint32_t>(bits), 2) + le(bits == 8 ? 1 : 2, 4) +
           le(static_cast<std::uint32_t>(codes.size()), 4) + le(2835, 4) + le(2835, 4) +
           le(static_cast<std::uint32_t>(colours), 4) + le(0, 4) + palette + codes;
}

// Run-length BMP of 8 and 4 bits, made here: runs, pixels stored as they
// are (an odd count, padded), a move, rows ended early and the picture
// ended early, read as the codes say, skipped pixels colour 0 (black here),
// nothing stored past the size the header states; a file cut within its
// codes is refused, and a size the memory limit does not allow is refused
// before anything is allocated, however few bytes state it.
TEST(Formats, RunLengthBmpIsReadWithinItsStatedSize)
{
    const ScratchFolder folder;
    const auto bytes = [](std::initializer_list<int> values) {
        std::string out;
        for (const int value : values) {
            out += static_cast<char>(value);
        }
        return out;
    };
    // 8 x 4, bottom row first; index 0 black, every other white. Bottom row:
    // 3 white, 3 stored as they are (black, white, black; padded), the row
    // ended; then a run of 12 cut to the row's 8; a move of 2 right and 1 up
    // past the third row; 2 white, and the picture ended.
    const std::string rle8 = bytes({3, 1, 0, 3, 0, 1, 0, 0, 0, 0, 12, 1, 0, 0, 0, 2, 2, 1, 2, 1, 0, 1});
    // 6 x 3: 5 alternating white and black, the row ended; 3 stored (black,
    // white, white), the row ended; the picture ended.
    const std::string rle4 = bytes({5, 0x10, 0, 0, 0, 3, 0x01, 0x10, 0, 0, 0, 1});
    struct Case {
        const char* name;
        std::string file;
        std::vector<std::string> rows;  // top row first, '#' black
    };
    const std::vector<Case> cases{
        {"rle8.bmp", runLengthBmp(8, 4, 8, rle8), {"##..####", "########", "........", "...#.###"}},
        {"rle4.bmp", runLengthBmp(6, 3, 4, rle4), {"######", "#..###", ".#.#.#"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        writeFile(folder / test.name, test.file);
        const Picture page = encodedAndDecoded(folder, folder / test.name);
        ASSERT_EQ(page.width, 576);
        const int width = static_cast<int>(test.rows.front().size());
        const int height = static_cast<int>(test.rows.size());
        const int left = (576 - width) / 2;
        const int top = (720 - height) / 2;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                EXPECT_EQ(page.at(left + x, top + y), test.rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '#')
                    << x << "," << y;
            }
        }
        writeFile(folder / "cut.bmp", test.file.substr(0, test.file.size() - 3));
        const Outcome cut = run({"encode", folder / "cut.bmp", "-o", folder / "cut.mac"});
        EXPECT_EQ(cut.status, 1);
        EXPECT_NE(cut.err.find("cut short"), std::string::npos) << cut.err;
    }
    writeFile(folder / "huge.bmp", runLengthBmp(16384, 16384, 8, bytes({0, 1})));
    const Outcome huge = run({"encode", folder / "huge.bmp", "-o", folder / "huge.mac"});
    EXPECT_EQ(huge.status, 1);
    EXPECT_NE(huge.err.find("--memory-limit"), std::string::npos) << huge.err;
}

} // namespace
} // namespace clitest
