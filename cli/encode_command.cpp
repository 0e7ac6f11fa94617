// macpaint encode IN -o OUT: a picture in PNG, PBM, PGM or PPM made into a
// MacPaint page.
#include <array>
#include <charconv>
#include <cstdio>
#include <string_view>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/errors.h"
#include "cli/image_input.h"
#include "cli/mac_roman.h"
#include "cli/macpaint_io.h"
#include "cli/page.h"
#include "cli/staging.h"

namespace cli {
namespace {

constexpr const char* ENCODE_HELP =
    "Usage: macpaint encode IN -o OUT [OPTION]...\n"
    "Read a PNG (any bit depth and colour type, interlaced or not; alpha is\n"
    "composed onto white; its gAMA or sRGB chunk is honoured) or a PBM, PGM or\n"
    "PPM image (raw or plain; sRGB), and save it as a MacPaint page of 576 x 720\n"
    "pixels at OUT. A picture that fits the page is placed pixel for pixel,\n"
    "centred on white; a larger one is scaled down to fit, proportions kept.\n"
    "Scaling averages areas and dithering works in linear light, so a grey\n"
    "keeps its brightness: a flat grey comes out with its light as the share\n"
    "of white pixels. OUT appears only once it is complete; a failed\n"
    "conversion leaves no file behind and an existing file of that name as it\n"
    "was. The file carries a MacBinary II header, named after OUT in Mac OS\n"
    "Roman (':' becomes '/', a character with no Mac OS Roman form '?', cut to\n"
    "31 bytes), unless --plain asks for the data fork alone.\n"
    "\n"
    "  -o, --output OUT     the MacPaint file to write\n"
    "\n"
    "Placement (at most one of --fit, --stretch and --scale):\n"
    "      --fit            scale the picture up or down to fit the page,\n"
    "                       proportions kept (default for a picture larger\n"
    "                       than 576 x 720)\n"
    "      --stretch        scale the picture to fill the page, proportions\n"
    "                       lost (default: off)\n"
    "      --scale N        make every pixel a block of N x N (1 to 720), for\n"
    "                       pixel art (default: 1 for a picture that fits)\n"
    "      --offset X,Y     put the picture's top left corner at column X,\n"
    "                       row Y of the page; what passes an edge is cut\n"
    "                       (default: centred)\n"
    "\n"
    "Tone:\n"
    "      --dither METHOD  floyd-steinberg (default): error diffusion, every\n"
    "                       grey kept; atkinson: the Macintosh's own, more\n"
    "                       contrast; ordered: an 8 x 8 Bayer pattern;\n"
    "                       threshold[=N]: black below the light of level N\n"
    "                       (0 to 255, default 128), white from it up\n"
    "      --levels B,W[,G] spread levels B to W (0 to 255) over black to\n"
    "                       white, then raise to 1/G (0.1 to 10; above 1\n"
    "                       lightens) (default: 0,255,1)\n"
    "      --invert         make a negative of the picture, after --levels;\n"
    "                       the page around it stays white (default: off)\n"
    "\n"
    "File:\n"
    "      --name NAME      the Mac name of the file (default: OUT's own name)\n"
    "      --plain          write the data fork alone: the MacPaint header and\n"
    "                       the rows, as a Mac disk holds them (default: off)\n"
    "  -h, --help           show this help\n"
    "\n"
    "Exit status: 0 on success, 1 on failure, 2 on a usage error.\n";

constexpr std::array<OptionDefinition, 11> ENCODE_OPTIONS{
    OptionDefinition{'o', "output", true}, OptionDefinition{0, "fit", false},
    OptionDefinition{0, "stretch", false}, OptionDefinition{0, "scale", true},
    OptionDefinition{0, "offset", true},   OptionDefinition{0, "dither", true},
    OptionDefinition{0, "levels", true},   OptionDefinition{0, "invert", false},
    OptionDefinition{0, "name", true},     OptionDefinition{0, "plain", false},
    OptionDefinition{'h', "help", false},
};

constexpr std::int32_t MAX_SCALE = 720;
// Allowed with either sign. It lies far beyond the 576 x 720 page, yet is less than a
// two-hundredth of what 32 bits hold, so adding page or picture coordinates to it stays well
// inside the type.
constexpr std::int32_t MAX_OFFSET = 10'000'000;
// Both --levels and the threshold of --dither are held to this bound; it is also what lets the
// threshold fit a std::uint8_t.
constexpr std::int32_t MAX_LEVEL = 255;
constexpr double MIN_GAMMA = 0.1;
constexpr double MAX_GAMMA = 10.0;

// The comma-separated parts of an option's value.
[[nodiscard]] std::vector<std::string> parts(const std::string& text)
{
    // Empty parts are kept, so the number of parts is always one more than the number of commas:
    // "10,20" gives "10" and "20", "10," gives "10" and an empty string, and an empty text gives
    // one empty string. Callers check the count and leave the contents to the number parsers.
    std::vector<std::string> found;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        // For the last part comma is npos, and the count becomes a huge number that substr cuts
        // down to the end of the text, so the same line serves every part.
        found.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) {
            return found;
        }
        // After a trailing comma start equals the size of the text, which find and substr both
        // accept; the next round then adds the empty last part.
        start = comma + 1;
    }
}

// Turns the placement options into a PageLayout. With none of them given, the layout keeps its
// default placement, and --offset may be joined to any of the three.
[[nodiscard]] PageLayout layoutOf(const Arguments& arguments)
{
    PageLayout layout;
    // The three options are tested one by one, not as alternatives, so that a second one is
    // counted. A later one overwrites the placement of an earlier one, which does no harm because
    // the count then leads to an exception.
    int placements = 0;
    if (arguments.has("fit")) {
        layout.placement = Placement::fit;
        ++placements;
    }
    if (arguments.has("stretch")) {
        layout.placement = Placement::stretch;
        ++placements;
    }
    if (const std::optional<std::string> scale = arguments.value("scale")) {
        layout.placement = Placement::scale;
        layout.scale = parseInteger("encode", "--scale", *scale, 1, MAX_SCALE);
        ++placements;
    }
    if (placements > 1) {
        throw UsageError("encode", "give at most one of --fit, --stretch and --scale");
    }
    if (const std::optional<std::string> offset = arguments.value("offset")) {
        const std::vector<std::string> xy = parts(*offset);
        // "5" and "1,2,3" stop here with one and three parts. "5," has two and goes on, its empty
        // second part being judged by parseInteger.
        if (xy.size() != 2) {
            throw UsageError("encode", "option '--offset' needs X,Y, not '" + *offset + "'");
        }
        // A braced list is evaluated from left to right, so when both numbers are bad the message
        // is about X.
        layout.offset = PageOffset{
            parseInteger("encode", "--offset", xy[0], -MAX_OFFSET, MAX_OFFSET),
            parseInteger("encode", "--offset", xy[1], -MAX_OFFSET, MAX_OFFSET)};
    }
    return layout;
}

// Takes the value as an optional so that a missing --dither and a spelled-out floyd-steinberg end
// in the same place.
[[nodiscard]] DitherOptions ditherOf(const std::optional<std::string>& text)
{
    DitherOptions options;
    if (!text.has_value() || *text == "floyd-steinberg") {
        // The options are returned untouched, so the defaults of DitherOptions themselves must
        // mean floyd-steinberg; a change there changes what encode does without --dither.
        return options;
    }
    if (*text == "atkinson") {
        options.method = DitherMethod::atkinson;
    } else if (*text == "ordered") {
        options.method = DitherMethod::ordered;
    } else if (*text == "threshold") {
        // The bare word leaves options.threshold at its default; only the form with "=" below sets
        // it.
        options.method = DitherMethod::threshold;
    } else if (text->starts_with("threshold=")) {
        options.method = DitherMethod::threshold;
        // The prefix is 10 characters long, so "threshold=200" leaves "200" to be parsed. The
        // range check of 0 to 255 comes before the cast, which therefore loses nothing.
        options.threshold = static_cast<std::uint8_t>(parseInteger(
            "encode", "--dither threshold=N", text->substr(std::string_view("threshold=").size()),
            0, MAX_LEVEL));
    } else {
        throw UsageError("encode", "option '--dither' takes floyd-steinberg, atkinson, ordered or "
                                   "threshold[=N], not '" +
                                       *text + "'");
    }
    return options;
}

// Parses B,W or B,W,G. With two values the gamma keeps the default that Levels gives it.
[[nodiscard]] Levels levelsOf(const std::string& text)
{
    const std::vector<std::string> values = parts(text);
    if (values.size() != 2 && values.size() != 3) {
        throw UsageError("encode", "option '--levels' needs B,W or B,W,G, not '" + text + "'");
    }
    Levels levels;
    levels.black = parseInteger("encode", "--levels", values[0], 0, MAX_LEVEL);
    levels.white = parseInteger("encode", "--levels", values[1], 0, MAX_LEVEL);
    // Equal levels are refused as well, since spreading them over black to white would mean
    // dividing by a width of zero: "0,255" passes, "128,128" does not.
    if (levels.black >= levels.white) {
        throw UsageError("encode", "option '--levels' needs B below W, not '" + text + "'");
    }
    if (values.size() == 3) {
        const std::string& gamma = values[2];
        const char* const end = gamma.data() + gamma.size();
        // from_chars ignores the locale, so the decimal point is a full stop everywhere and cannot
        // be confused with the comma between the parts. It accepts neither a leading space nor a
        // plus sign.
        const auto [stop, error] = std::from_chars(gamma.data(), end, levels.gamma);
        // The whole part must be used up: "1.8x" parses as 1.8 but stops at the x and is refused.
        // The range tests are negated on purpose: from_chars reads "nan", every comparison with it
        // is false, and only the negated form turns that into an error.
        if (gamma.empty() || error != std::errc{} || stop != end || !(levels.gamma >= MIN_GAMMA) ||
            !(levels.gamma <= MAX_GAMMA)) {
            throw UsageError("encode", "option '--levels' needs a gamma from 0.1 to 10, not '" +
                                           gamma + "'");
        }
    }
    return levels;
}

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
    PageOptions options;
    options.layout = layoutOf(arguments);
    options.dither = ditherOf(arguments.value("dither"));
    if (const std::optional<std::string> levels = arguments.value("levels")) {
        options.adjustments.levels = levelsOf(*levels);
    }
    options.adjustments.invert = arguments.has("invert");

    MacFileOptions file;
    file.plain = arguments.has("plain");
    const std::optional<std::string> name = arguments.value("name");
    if (name.has_value() && name->empty()) {
        throw UsageError("encode", "option '--name' needs a name");
    }
    const MacName macName = macNameOf(name.has_value() ? *name : outputFileName(*output));
    file.macName = macName.bytes;
    if (macName.replaced != 0 && !file.plain) {
        reportFailure(*output + ": warning: " + std::to_string(macName.replaced) +
                      " character(s) of the name have no Mac OS Roman form; the Mac name is '" +
                      fromMacRoman(macName.bytes) + "'");
    }

    const std::string& input = inputs.front();
    const FilterModule module(locateFilterModule());
    const std::string subject = input == "-" ? STANDARD_INPUT_NAME : input;
    const Raster page = makePage(subject, readImageFile(input), options);
    saveMacPaint(module, page, subject, *output, file);
    return EXIT_OK;
}

} // namespace cli
