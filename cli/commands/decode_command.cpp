// macpaint decode IN... (-o OUT | -d DIR): MacPaint to PNG or PBM.
#include <array>
#include <cstdio>
#include <optional>
#include <vector>

#include "cli/publish/batch.h"
#include "cli/commands/command_line.h"
#include "cli/commands/commands.h"
#include "cli/errors.h"
#include "cli/writers/image_files.h"
#include "cli/readers/input_file.h"
#include "cli/module/macpaint_io.h"
#include "cli/publish/outputs.h"
#include "cli/publish/parallel.h"
#include "cli/module/results.h"

namespace cli {
namespace {

constexpr const char* DECODE_HELP =
    "Usage: macpaint decode IN -o OUT [--format png|pbm|tiff] [--force] [--salvage]\n"
    "   or: macpaint decode IN... -d DIR [--format png|pbm|tiff] [-j N] [--force]\n"
    "                                    [--salvage]\n"
    "Load MacPaint images (IN '-': standard input) and write them as PNG (1 bit,\n"
    "black on white), PBM (P4) or TIFF (CCITT Group 4). An output file appears\n"
    "only once it is complete; a failed conversion leaves no file behind and an\n"
    "existing file of that name as it was.\n"
    "\n"
    "  -o, --output OUT     write the one IN to OUT: '-' is standard output; a\n"
    "                       device or named pipe is written in place; a link is\n"
    "                       followed and the file it leads to replaced\n"
    "  -d, --directory DIR  write each IN to DIR (made if need be), named after\n"
    "                       IN with the extension .png (or .pbm, .tif)\n"
    "      --format FORMAT  png, pbm or tiff; without it, OUT's extension\n"
    "                       (.png, .pbm, .tif or .tiff) tells, standard output\n"
    "                       gets PBM, and -d PNG\n"
    "  -n, --no-clobber     leave outputs that exist as they are, and say so\n"
    "  -j, --jobs N         convert N files at a time (default: one for each\n"
    "                       processor)\n"
    "      --force          take a file whose header does not say MacPaint for\n"
    "                       one: a MacBinary file of another type, or else a\n"
    "                       data fork whatever its version word\n"
    "      --salvage        when a file's rows run out or overrun, keep the rows\n"
    "                       that decoded, make the rest white and warn\n"
    "  -v, --verbose        add the module's result code to its messages\n"
    "  -h, --help           show this help\n"
    "\n"
    "Exit status: 0 when every IN was converted, 1 otherwise, 2 on a usage\n"
    "error.\n";

constexpr std::array<OptionDefinition, 9> DECODE_OPTIONS{
    OptionDefinition{0, "force", false},       OptionDefinition{0, "salvage", false},
    OptionDefinition{'o', "output", true},     OptionDefinition{'d', "directory", true},
    OptionDefinition{0, "format", true},       OptionDefinition{'n', "no-clobber", false},
    OptionDefinition{'j', "jobs", true},       OptionDefinition{'v', "verbose", false},
    OptionDefinition{'h', "help", false},
};

[[nodiscard]] std::optional<ImageFormat> parseFormat(const std::optional<std::string>& text)
{
    if (!text.has_value()) {
        return std::nullopt;
    }
    if (*text == "png") {
        return ImageFormat::png;
    }
    if (*text == "pbm") {
        return ImageFormat::pbm;
    }
    if (*text == "tiff") {
        return ImageFormat::tiff;
    }
    throw UsageError("decode", "option '--format' takes png, pbm or tiff, not '" + *text + "'");
}

// The format of a single output: as asked, else by its extension, else PBM
// for standard output.
[[nodiscard]] ImageFormat formatOfOutput(const std::optional<ImageFormat>& asked,
                                         const std::string& output)
{
    if (asked.has_value()) {
        return *asked;
    }
    if (const std::optional<ImageFormat> format = formatOfExtension(output)) {
        return *format;
    }
    if (output == "-") {
        return ImageFormat::pbm;
    }
    throw UsageError("decode", "cannot tell the format of '" + output +
                                   "' from its extension: use .png, .pbm, .tif or .tiff, or "
                                   "--format");
}

} // namespace

int runDecode(std::span<const std::string> args)
{
    const Arguments arguments = parseArguments("decode", args, DECODE_OPTIONS);
    if (arguments.has("help")) {
        std::fputs(DECODE_HELP, stdout);
        return EXIT_OK;
    }
    const std::vector<std::string>& inputs = arguments.operands();
    const Destination destination = destinationOf("decode", arguments);
    const std::optional<std::string>& output = destination.output;
    const std::optional<std::string>& directory = destination.directory;
    const std::optional<ImageFormat> asked = parseFormat(arguments.value("format"));
    const ImageFormat format = output.has_value() ? formatOfOutput(asked, *output)
                                                  : asked.value_or(ImageFormat::png);
    const BatchSettings settings = batchSettingsOf("decode", arguments, "decoded");

    const std::vector<Job> jobs = jobsOf("decode", inputs, destination, extensionOf(format));
    if (directory.has_value()) {
        makeFolder(*directory);
    }
    ReadOptions options;
    options.force = arguments.has("force");
    options.salvage = arguments.has("salvage");
    const FilterModule module(locateFilterModule());
    return runBatch(jobs, settings,
                    [&](const std::string& input, const OutputTarget& target,
                        Publisher& publisher, Scratch& scratch,
                        std::size_t ticket) -> std::optional<std::string> {
                        const ModuleInput source(input, [&](const std::string& subject) {
                            return scratch.unnamedFile(subject);
                        });
                        const LoadedImage image = source.with([&](const std::string& name) {
                            return loadMacPaint(module, name, options);
                        });
                        writeOutput(publisher, target, imageFileBytes(image.raster, format),
                                    ticket);
                        if (!image.badRow.has_value()) {
                            return std::nullopt;
                        }
                        return source.subject() + ": warning: row " +
                               std::to_string(*image.badRow) +
                               " and those after it did not decode (" +
                               describeResult(image.result) + "); they are white";
                    });
}

} // namespace cli
