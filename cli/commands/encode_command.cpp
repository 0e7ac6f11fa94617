// macpaint encode IN... (-o OUT | -d DIR): pictures in the formats of
// cli/readers/formats.h made into MacPaint pages.
#include <sys/stat.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#include "cli/publish/batch.h"
#include "cli/commands/command_line.h"
#include "cli/commands/commands.h"
#include "cli/errors.h"
#include "cli/readers/formats.h"
#include "cli/readers/image_input.h"
#include "cli/readers/input_file.h"
#include "cli/readers/memory_bound.h"
#include "libmacpaint/src/mac_roman.h"
#include "cli/module/macpaint_io.h"
#include "cli/picture/page.h"
#include "cli/publish/parallel.h"
#include "cli/text.h"
#include "cli/writers/formats.h"

namespace cli {
using macpaint::MacName;
using macpaint::fromMacRoman;
using macpaint::macNameOf;
namespace {

// The help, its list of formats from the table.
[[nodiscard]] std::string encodeHelp()
{
    return "Usage: macpaint encode IN -o OUT [OPTION]...\n"
           "   or: macpaint encode IN... -d DIR [OPTION]...\n" +
           filled("Read a picture (IN '-': standard input) and save it as a MacPaint page of "
                  "576 x 720 pixels. IN is " +
                      notedListOf(inputFormats()) +
                      ", all but PNG taken as sRGB, or MacPaint (a data fork or MacBinary, its "
                      "bits taken as they are, so that a file comes back bit for bit, wrapped "
                      "or --plain); alpha and a transparent colour are composed "
                      "onto white. A picture that fits the page is placed pixel for pixel, "
                      "centred on white; a larger one is scaled down to fit, proportions kept. "
                      "Shrinking averages areas, enlarging interpolates smoothly, and both, "
                      "like dithering, work in linear light, so a grey "
                      "keeps its brightness: a flat grey comes out with its light as the share "
                      "of white pixels. An output file appears only once it is complete; a "
                      "failed conversion leaves no file behind and an existing file of that "
                      "name as it was. The file carries a MacBinary II header, named after the "
                      "output in Mac OS Roman (':' becomes '/', a character with no Mac OS "
                      "Roman form '?', cut to 31 bytes), written to a stream after IN with .mac, "
                      "from standard input 'untitled' with a warning, and dated (created and "
                      "modified) by IN's modification time, or the time of the save for "
                      "standard input; unless --plain asks for the data fork alone.",
                  0, 0) +
           "\n"
           "  -o, --output OUT     the MacPaint file to write for the one IN: '-' is\n"
           "                       standard output; a device or named pipe is written\n"
           "                       in place; a link is followed and the file it leads\n"
           "                       to replaced, but not another user's link in a\n"
           "                       sticky folder (/tmp)\n"
           "  -d, --directory DIR  write each IN to DIR (made if need be), named after\n"
           "                       IN with the extension .mac\n"
           "      --keep-extension with -d, name each output after IN's whole name:\n"
           "                       photo.jpg gives photo.jpg.mac, so that photo.jpg\n"
           "                       and photo.png keep apart (default: IN's extension\n"
           "                       replaced)\n"
           "  -r, --recursive      with -d, take a folder IN for the files of its\n"
           "                       tree, hidden ones aside, each written under DIR at\n"
           "                       its path within the folder\n"
           "  -n, --no-clobber     leave outputs that exist as they are, and say so\n"
           "                       (default: replace them)\n"
           "  -j, --jobs N         convert N files at a time (default: one for each\n"
           "                       processor), as far as the limits on descriptors\n"
           "                       and memory allow\n"
           "  -v, --verbose        add the module's result code to its messages\n"
           "                       (default: off)\n"
           "      --memory-limit MIB\n"
           "                       the most memory, in MiB, that reading one picture\n"
           "                       may take (1 to 65536); a picture that needs more\n"
           "                       is refused before it is read (default: 48)\n"
           "\n"
           "Placement (at most one of --fit, --stretch and --scale):\n"
           "      --fit            scale the picture up (smoothly) or down to fit the\n"
           "                       page, proportions kept (default for a picture\n"
           "                       larger than 576 x 720)\n"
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
           "      --name NAME      the Mac name of the file, with -o only, ':' made '/';\n"
           "                       any other name is kept, 'a/../b' or '/' too, and\n"
           "                       names nothing on disk (default: the output's own\n"
           "                       name; to a stream IN's, or 'untitled')\n"
           "      --plain          write the data fork alone: the MacPaint header and\n"
           "                       the rows, as a Mac disk holds them (default: off)\n"
           "  -h, --help           show this help\n"
           "\n"
           "Exit status: 0 when every IN was converted, 1 otherwise, 2 on a usage\n"
           "error.\n";
}

constexpr std::array<OptionDefinition, 18> ENCODE_OPTIONS{
    OptionDefinition{0, "keep-extension", false}, OptionDefinition{'r', "recursive", false},
    OptionDefinition{0, "name", true},     OptionDefinition{0, "plain", false},
    OptionDefinition{'o', "output", true}, OptionDefinition{'d', "directory", true},
    OptionDefinition{'n', "no-clobber", false}, OptionDefinition{'j', "jobs", true},
    OptionDefinition{'v', "verbose", false}, OptionDefinition{0, "fit", false},
    OptionDefinition{0, "stretch", false}, OptionDefinition{0, "scale", true},
    OptionDefinition{0, "offset", true},   OptionDefinition{0, "dither", true},
    OptionDefinition{0, "levels", true},   OptionDefinition{0, "invert", false},
    OptionDefinition{0, "memory-limit", true}, OptionDefinition{'h', "help", false},
};

constexpr std::int32_t MAX_SCALE = PageLayout::MAX_SCALE;
constexpr std::int32_t MAX_OFFSET = PageLayout::MAX_OFFSET;
constexpr std::int32_t MAX_LEVEL = Levels::MAX_LEVEL;
constexpr double MIN_GAMMA = Levels::MIN_GAMMA;
constexpr double MAX_GAMMA = Levels::MAX_GAMMA;

// The comma-separated parts of an option's value.
[[nodiscard]] std::vector<std::string> parts(const std::string& text)
{
    std::vector<std::string> found;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        found.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) {
            return found;
        }
        start = comma + 1;
    }
}

[[nodiscard]] PageLayout layoutOf(const Arguments& arguments)
{
    PageLayout layout;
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
        if (xy.size() != 2) {
            throw UsageError("encode", "option '--offset' needs X,Y, not '" + *offset + "'");
        }
        layout.offset = PageOffset{
            parseInteger("encode", "--offset", xy[0], -MAX_OFFSET, MAX_OFFSET),
            parseInteger("encode", "--offset", xy[1], -MAX_OFFSET, MAX_OFFSET)};
    }
    return layout;
}

[[nodiscard]] DitherOptions ditherOf(const std::optional<std::string>& text)
{
    DitherOptions options;
    if (!text.has_value() || *text == "floyd-steinberg") {
        return options;
    }
    if (*text == "atkinson") {
        options.method = DitherMethod::atkinson;
    } else if (*text == "ordered") {
        options.method = DitherMethod::ordered;
    } else if (*text == "threshold") {
        options.method = DitherMethod::threshold;
    } else if (text->starts_with("threshold=")) {
        options.method = DitherMethod::threshold;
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

[[nodiscard]] Levels levelsOf(const std::string& text)
{
    const std::vector<std::string> values = parts(text);
    if (values.size() != 2 && values.size() != 3) {
        throw UsageError("encode", "option '--levels' needs B,W or B,W,G, not '" + text + "'");
    }
    Levels levels;
    levels.black = parseInteger("encode", "--levels", values[0], 0, MAX_LEVEL);
    levels.white = parseInteger("encode", "--levels", values[1], 0, MAX_LEVEL);
    if (levels.black >= levels.white) {
        throw UsageError("encode", "option '--levels' needs B below W, not '" + text + "'");
    }
    if (values.size() == 3) {
        const std::string& gamma = values[2];
        const char* const end = gamma.data() + gamma.size();
        const auto [stop, error] = std::from_chars(gamma.data(), end, levels.gamma);
        if (gamma.empty() || error != std::errc{} || stop != end || !(levels.gamma >= MIN_GAMMA) ||
            !(levels.gamma <= MAX_GAMMA)) {
            throw UsageError("encode", "option '--levels' needs a gamma from 0.1 to 10, not '" +
                                           gamma + "'");
        }
    }
    return levels;
}

// The Mac name of a file saved from standard input to a stream, which
// has no name of its own to give it.
constexpr const char* UNTITLED = "untitled";

// The MacBinary dates of the file saved from the input: the input's
// modification time, or now for a stream (standard input, a pipe).
[[nodiscard]] std::int64_t dateOf(const std::string& input)
{
    struct stat status {};
    if (input != "-" && ::stat(input.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
        return static_cast<std::int64_t>(status.st_mtime);
    }
    return static_cast<std::int64_t>(std::time(nullptr));
}

// encode writes only MacPaint: an output named like a picture of another
// format, one it reads or one decode writes, is a mistake on the command
// line.
void refuseOtherFormats(const std::string& output)
{
    const std::string extension = extensionOf(output);
    const std::string start = "encode writes MacPaint images, and '" + output + "' names a ";
    if (const OutputFormat* written = outputFormatOfExtension(extension)) {
        throw UsageError("encode",
                         start + std::string(written->name) + " file; to write one, use decode");
    }
    if (const InputFormat* read = inputFormatOfExtension(extension)) {
        throw UsageError("encode", start + std::string(read->name) + " file, which macpaint "
                                           "does not write");
    }
}

} // namespace

int runEncode(std::span<const std::string> args)
{
    const Arguments arguments = parseArguments("encode", args, ENCODE_OPTIONS);
    if (arguments.has("help")) {
        std::fputs(encodeHelp().c_str(), stdout);
        return EXIT_OK;
    }
    const std::vector<std::string>& inputs = arguments.operands();
    const Destination destination = destinationOf("encode", arguments);
    refuseFolderOutput("encode", destination.output);
    const std::optional<std::string>& output = destination.output;
    const std::optional<std::string>& directory = destination.directory;
    if (output.has_value()) {
        refuseOtherFormats(*output);
    }
    PageOptions options;
    options.layout = layoutOf(arguments);
    options.dither = ditherOf(arguments.value("dither"));
    if (const std::optional<std::string> levels = arguments.value("levels")) {
        options.adjustments.levels = levelsOf(*levels);
    }
    options.adjustments.invert = arguments.has("invert");
    const BatchSettings settings = batchSettingsOf("encode", arguments, "encoded");

    const std::optional<std::string> limit = arguments.value("memory-limit");
    const std::uint64_t memoryLimit =
        mebibytes(limit.has_value() ? parseInteger("encode", MEMORY_LIMIT_OPTION, *limit, 1,
                                                   MAX_MEMORY_LIMIT_MIB)
                                    : DEFAULT_MEMORY_LIMIT_MIB);

    const bool plain = arguments.has("plain");
    const std::optional<std::string> name = arguments.value("name");
    if (name.has_value() && name->empty()) {
        throw UsageError("encode", "option '--name' needs a name");
    }
    if (name.has_value() && directory.has_value()) {
        throw UsageError("encode", "option '--name' names one file: give -o OUT");
    }

    const std::vector<Job> jobs = jobsOf("encode", inputs, destination, ".mac",
                                         folderNamingOf("encode", arguments, destination));
    if (directory.has_value()) {
        makeFolders(*directory, jobs);
    }
    const FilterModule module(locateFilterModule());
    return runBatch(
        jobs, settings,
        [&](const std::string& input, const OutputTarget& target, Publisher& publisher,
            Scratch& scratch, std::size_t ticket) -> std::optional<std::string> {
            // The Mac name: as asked, else the name of the file written,
            // else (to a stream) the input's with .mac; standard input to a
            // stream has none, and gets one.
            MacFileOptions file;
            file.plain = plain;
            file.date = dateOf(input);
            std::optional<std::string> warning;
            const bool toStream = target.kind == OutputTarget::Kind::stream;
            if (!name.has_value() && toStream && input == "-") {
                file.macName = macNameOf(UNTITLED).bytes;
                if (!plain) {
                    warning = std::string(STANDARD_INPUT_NAME) +
                              ": warning: no name to give the Mac file; it is named '" +
                              UNTITLED + "' (--name NAME names it)";
                }
            }
            const std::string fileName = name.has_value() ? *name
                                         : toStream       ? std::string()
                                                          : outputFileName(target.path);
            if (name.has_value() || !toStream) {
                const MacName macName = macNameOf(fileName);
                file.macName = macName.bytes;
                if (macName.replaced != 0 && !plain) {
                    warning = target.name + ": warning: " + std::to_string(macName.replaced) +
                              " character(s) of the name have no Mac OS Roman form; the Mac "
                              "name is '" +
                              fromMacRoman(macName.bytes) + "'";
                }
            }
            const std::string subject = input == "-" ? STANDARD_INPUT_NAME : input;
            const Raster page = makePage(subject,
                                         readImageFile(
                                             input,
                                             [&](const std::string& copied) {
                                                 return scratch.unnamedFile(copied);
                                             },
                                             memoryLimit, module),
                                         options);
            saveMacPaint(module, page, subject, target, publisher, ticket, file);
            return warning;
        });
}

} // namespace cli
