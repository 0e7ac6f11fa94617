// Running the macpaint program as a user would, and the pictures around it:
// 1-bit pictures and their PBM and PNG forms. Scratch folders, whole files
// and the real files are the suites' shared ones (tests/support/test_files.h).
#ifndef TESTS_CLI_HARNESS_H
#define TESTS_CLI_HARNESS_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace clitest {

using testsupport::exists;
using testsupport::fixtureDir;
using testsupport::fixtureImages;
using testsupport::readText;
using testsupport::ScratchFolder;
using testsupport::writeFile;

struct Outcome {
    int status = -1; // exit status, or 128 + signal
    std::string out;
    std::string err;
};

struct RunOptions {
    std::string program;                                           // default: the macpaint program
    std::map<std::string, std::optional<std::string>> environment; // set, or unset with nullopt
    bool terminalStandardError = false;                            // stderr on a pseudo-terminal
};

// This process's environment with the changes made, as NAME=VALUE entries.
[[nodiscard]] std::vector<std::string>
environmentWith(const std::map<std::string, std::optional<std::string>>& changes);

// Runs the program with these arguments and waits for it.
[[nodiscard]] Outcome run(const std::vector<std::string>& args, const RunOptions& options = {});

// Runs a shell command line (the peers: ImageMagick's convert, cwebp,
// tiffcp, netpbm); true when it succeeds, a test failure with its messages
// when not.
[[nodiscard]] bool shell(const std::string& command);
// A path quoted for the shell (paths made by the tests hold no quote).
[[nodiscard]] std::string quoted(const std::string& path);

// A 1-bit picture, one bool a pixel, true black.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> black; // width * height, 1 black

    [[nodiscard]] bool at(int x, int y) const
    {
        return black[static_cast<std::size_t>(y * width + x)] != 0;
    }
    void set(int x, int y, bool isBlack)
    {
        black[static_cast<std::size_t>(y * width + x)] = isBlack ? 1 : 0;
    }
    [[nodiscard]] bool operator==(const Picture&) const = default;
};

[[nodiscard]] Picture blankPicture(int width, int height);
// The share of a picture's pixels that are black, 0 to 1.
[[nodiscard]] double blackShare(const Picture& picture);
// A 576 x 720 picture with fine detail everywhere, small enough coded.
[[nodiscard]] Picture detailedPicture();

// PBM: written raw (P4) or plain (P1); read back from raw P4 as the program
// writes it (throws when it is not one).
[[nodiscard]] std::string pbmBytes(const Picture& picture, bool plain = false);
[[nodiscard]] Picture parsePbm(const std::string& bytes);

// A PNG image as libpng writes it: samples a channel at a time, row by row,
// each at most 2^bitDepth - 1 (palette indices for palette images).
struct PngImage {
    int width = 0;
    int height = 0;
    int colourType = 0; // PNG_COLOR_TYPE_*
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<std::uint16_t> samples;
    std::vector<std::uint8_t> palette;            // red, green, blue for each entry
    std::vector<std::uint8_t> paletteAlpha;       // tRNS of a palette image
    std::optional<std::uint16_t> transparentGrey; // tRNS of a grey image
};
[[nodiscard]] std::string pngBytes(const PngImage& image);

// The picture as a PNG of this colour type and depth, black the darkest
// value and white the brightest (palette: entry 0 black, entry 1 white),
// opaque.
[[nodiscard]] PngImage blackAndWhitePng(const Picture& picture, int colourType, int bitDepth,
                                        bool interlaced);

// A PNG's pHYs chunk: pixels a unit across and down, the unit 1 for the
// metre.
struct PngDensity {
    std::uint32_t across = 0;
    std::uint32_t down = 0;
    int unit = 0;
    [[nodiscard]] bool operator==(const PngDensity&) const = default;
};

// A PNG read back by libpng: whether it is 1-bit grey, its density, and
// its picture (pixels darker than mid-grey black).
struct ReadPng {
    bool oneBitGrey = false;
    std::optional<PngDensity> density;
    Picture picture;
};
[[nodiscard]] ReadPng parsePng(const std::string& bytes);

// The real MacPaint files (each beside NAME.pbm, the rows it must load to),
// as the program is given them; nothing when the fixtures are not there.
[[nodiscard]] std::optional<std::vector<std::string>> fixtureFiles();

// The MacBinary name a MacPaint file carries (bytes 1 and 2.. of the file).
[[nodiscard]] std::string macBinaryName(const std::string& file);

} // namespace clitest

#endif // TESTS_CLI_HARNESS_H
