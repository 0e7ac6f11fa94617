// macpaint encode IN -o OUT: PNG, PBM, PGM or PPM to MacPaint.
#include <array>
#include <cstdio>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/errors.h"
#include "cli/image_input.h"
#include "cli/macpaint_io.h"

namespace cli {
namespace {

constexpr const char* ENCODE_HELP =
    "Usage: macpaint encode IN -o OUT [--fit] [--threshold N]\n"
    "Read a PNG (any bit depth and colour type, interlaced or not; alpha is\n"
    "composed onto white) or a PBM, PGM or PPM image (raw or plain), and save it\n"
    "as a MacPaint image of 576 x 720 pixels at OUT. Grey and colour pictures are\n"
    "made black and white by Floyd-Steinberg dithering; 1-bit pictures are taken\n"
    "as they are. OUT appears only once it is complete; a failed conversion\n"
    "leaves no file behind and an existing file of that name as it was.\n"
    "\n"
    "  -o, --output OUT   the MacPaint file to write\n"
    "      --fit          keep the picture's proportions, on a white margin\n"
    "                     (default: stretch it to 576 x 720)\n"
    "      --threshold N  make grey levels below N (0 to 255) black and the\n"
    "                     rest white, instead of dithering\n"
    "  -h, --help         show this help\n"
    "\n"
    "Exit status: 0 on success, 1 on failure, 2 on a usage error.\n";

constexpr std::array<OptionDefinition, 4> ENCODE_OPTIONS{
    OptionDefinition{'o', "output", true},
    OptionDefinition{0, "fit", false},
    OptionDefinition{0, "threshold", true},
    OptionDefinition{'h', "help", false},
};

constexpr std::int32_t MAX_THRESHOLD = 255;

} // namespace

int runEncode(std::span<const std::string> args)
{
    const Arguments arguments = parseArguments("encode", args, ENCODE_OPTIONS);
    if (arguments.has("help")) {
        std::fputs(ENCODE_HELP, stdout);
        return EXIT_OK;
    }
    const std::vector<std::string>& inputs = arguments.operands();
    if (inputs.size() != 1) {
        throw UsageError("encode", inputs.empty() ? "no input file" : "encode takes one input");
    }
    const std::optional<std::string> output = arguments.value("output");
    if (!output.has_value()) {
        throw UsageError("encode", "no output: give -o OUT");
    }
    if (*output == "-") {
        throw UsageError("encode", "a MacPaint image is written to a file, not to standard output");
    }
    SaveOptions options;
    options.fit = arguments.has("fit");
    if (const std::optional<std::string> threshold = arguments.value("threshold")) {
        options.method = Binariser::Method::threshold;
        options.threshold = static_cast<std::uint8_t>(
            parseInteger("encode", "--threshold", *threshold, 0, MAX_THRESHOLD));
    }

    const std::string& input = inputs.front();
    const FilterModule module(locateFilterModule());
    const Raster picture = readImageFile(input);
    saveMacPaint(module, picture, options, input == "-" ? STANDARD_INPUT_NAME : input,
                 *output);
    return EXIT_OK;
}

} // namespace cli
