// macpaint decode IN... (-o OUT | -d DIR): MacPaint to the formats of
// cli/writers/formats.h.
#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/publish/batch.h"
#include "cli/commands/command_line.h"
#include "cli/commands/commands.h"
#include "cli/errors.h"
#include "cli/readers/formats.h"
#include "cli/readers/input_file.h"
#include "cli/module/identify.h"
#include "cli/module/macpaint_io.h"
#include "cli/publish/outputs.h"
#include "cli/publish/parallel.h"
#include "cli/module/results.h"
#include "cli/text.h"
#include "cli/writers/formats.h"

namespace cli {
namespace {

// The help, its lists of formats from the table.
[[nodiscard]] std::string decodeHelp()
{
    const std::span<const OutputFormat> formats = OUTPUT_FORMATS;
    const std::string choice =
        "[--format " + fieldList(formats, &OutputFormat::key, "|", "|") + "]";
    std::vector<std::string_view> others;
    for (const OutputFormat& format : formats) {
        if (&format != &PNG_OUTPUT) {
            others.push_back(format.extensions.front());
        }
    }
    return "Usage: macpaint decode " +
           filled("IN -o OUT " + choice + " [--force] [--salvage] [--patterns]", 23, 36) +
           "   or: macpaint decode " +
           filled("IN... -d DIR " + choice + " [-j N] [--force] [--salvage]", 23, 36) +
           filled("Load MacPaint images (IN '-': standard input) and write them as " +
                      notedListOf(formats) +
                      ". An output file appears only once it is complete; a failed conversion "
                      "leaves no file behind and an existing file of that name as it was.",
                  0, 0) +
           "\n"
           "  -o, --output OUT     write the one IN to OUT: '-' is standard output; a\n"
           "                       device or named pipe is written in place; a link is\n"
           "                       followed and the file it leads to replaced, but\n"
           "                       not another user's link in a sticky folder (/tmp)\n"
           "  -d, --directory DIR  " +
           filled("write each IN to DIR (made if need be), named after IN with the extension " +
                      std::string(PNG_OUTPUT.extensions.front()) + " (or " +
                      listOf(others, ", ") + ")",
                  23, 23) +
           "      --format FORMAT  " +
           filled(fieldList(formats, &OutputFormat::key) + "; without it, OUT's extension (" +
                      listOf(extensionsOf(formats)) + ") tells, standard output gets " +
                      std::string(PBM_OUTPUT.name) + ", and -d " + std::string(PNG_OUTPUT.name) +
                      "; an OUT named for another format is refused",
                  23, 23) +
           "  -n, --no-clobber     leave outputs that exist as they are, and say so\n"
           "  -j, --jobs N         convert N files at a time (default: one for each\n"
           "                       processor), as far as the limits on descriptors\n"
           "                       and memory allow\n"
           "      --force          take a file whose header does not say MacPaint for\n"
           "                       one: a MacBinary file of another type, or else a\n"
           "                       data fork whatever its version word\n"
           "      --salvage        when a file's rows run out or overrun, keep the rows\n"
           "                       that decode, read codes that run across rows on,\n"
           "                       leave a row that cannot decode white and resume\n"
           "                       after it, and warn with the rows affected\n"
           "      --patterns       write the 38 patterns of the file's pattern table,\n"
           "                       drawn in two rows of swatches, in place of the\n"
           "                       picture\n"
           "  -v, --verbose        add the module's result code to its messages\n"
           "  -h, --help           show this help\n"
           "\n"
           "Exit status: 0 when every IN was converted, 1 otherwise, 2 on a usage\n"
           "error.\n";
}

constexpr std::array<OptionDefinition, 10> DECODE_OPTIONS{
    OptionDefinition{0, "force", false},       OptionDefinition{0, "salvage", false},
    OptionDefinition{0, "patterns", false},
    OptionDefinition{'o', "output", true},     OptionDefinition{'d', "directory", true},
    OptionDefinition{0, "format", true},       OptionDefinition{'n', "no-clobber", false},
    OptionDefinition{'j', "jobs", true},       OptionDefinition{'v', "verbose", false},
    OptionDefinition{'h', "help", false},
};

[[nodiscard]] const OutputFormat* parseFormat(const std::optional<std::string>& text)
{
    if (!text.has_value()) {
        return nullptr;
    }
    if (const OutputFormat* format = outputFormatCalled(*text)) {
        return format;
    }
    throw UsageError("decode", "option '--format' takes " +
                                   fieldList(OUTPUT_FORMATS, &OutputFormat::key) +
                                   ", not '" + *text + "'");
}

// The format of a single output: as its extension says, else as asked, else
// PBM for standard output. A name whose extension belongs to another format
// than the one asked for, or to a format decode does not write, is refused:
// the file would lie about what it holds.
[[nodiscard]] const OutputFormat& formatOfOutput(const OutputFormat* asked,
                                                 const std::string& output)
{
    const std::string extension = extensionOf(output);
    if (const OutputFormat* named = outputFormatOfExtension(extension)) {
        if (asked != nullptr && asked != named) {
            throw UsageError("decode", "'" + output + "' names a " + std::string(named->name) +
                                           " file, and --format asks for " +
                                           std::string(asked->key));
        }
        return *named;
    }
    if (const InputFormat* other = inputFormatOfExtension(extension)) {
        throw UsageError("decode", "decode writes " +
                                       fieldList(OUTPUT_FORMATS, &OutputFormat::name) +
                                       " images, and '" + output + "' names a " +
                                       std::string(other->name) + " file");
    }
    if (asked != nullptr) {
        return *asked;
    }
    if (output == "-") {
        return PBM_OUTPUT;
    }
    throw UsageError("decode", "cannot tell the format of '" + output +
                                   "' from its extension: use " +
                                   listOf(extensionsOf(OUTPUT_FORMATS)) +
                                   ", or --format");
}

} // namespace

int runDecode(std::span<const std::string> args)
{
    const Arguments arguments = parseArguments("decode", args, DECODE_OPTIONS);
    if (arguments.has("help")) {
        std::fputs(decodeHelp().c_str(), stdout);
        return EXIT_OK;
    }
    const std::vector<std::string>& inputs = arguments.operands();
    const Destination destination = destinationOf("decode", arguments);
    refuseFolderOutput("decode", destination.output);
    const std::optional<std::string>& output = destination.output;
    const std::optional<std::string>& directory = destination.directory;
    const OutputFormat* const asked = parseFormat(arguments.value("format"));
    const OutputFormat& format = output.has_value()  ? formatOfOutput(asked, *output)
                                 : asked != nullptr ? *asked
                                                    : PNG_OUTPUT;
    const BatchSettings settings = batchSettingsOf("decode", arguments, "decoded");

    const std::vector<Job> jobs =
        jobsOf("decode", inputs, destination, std::string(format.extensions.front()));
    if (directory.has_value()) {
        makeFolder(*directory);
    }
    ReadOptions options;
    options.force = arguments.has("force");
    options.salvage = arguments.has("salvage");
    options.offersSalvage = true;
    const bool patterns = arguments.has("patterns");
    const FilterModule module(locateFilterModule());
    return runBatch(jobs, settings,
                    [&](const std::string& input, const OutputTarget& target,
                        Publisher& publisher, Scratch& scratch,
                        std::size_t ticket) -> std::optional<std::string> {
                        const ModuleInput source(input, [&](const std::string& subject) {
                            return scratch.unnamedFile(subject);
                        });
                        if (patterns) {
                            const Raster sheet = source.with([&](const std::string& name) {
                                const ProbeOutcome probed = probeMacPaint(module, name, options.force);
                                if (probed.result != MACPAINT_OK) {
                                    throw Failure(name, describeResult(probed.result), probed.result);
                                }
                                const std::optional<PatternTable> table = patternTableOf(name);
                                if (!table.has_value()) {
                                    throw Failure(name, "the file is too short to hold a pattern table");
                                }
                                return patternSheet(name, *table);
                            });
                            writeOutput(publisher, target, format.write(sheet), ticket);
                            return std::nullopt;
                        }
                        const LoadedImage image = source.with([&](const std::string& name) {
                            return loadMacPaint(module, name, options);
                        });
                        writeOutput(publisher, target, format.write(image.raster),
                                    ticket);
                        if (!image.badRow.has_value()) {
                            return std::nullopt;
                        }
                        const std::int32_t rows = image.salvagedRows;
                        return source.subject() + ": warning: row " +
                               std::to_string(*image.badRow) + " did not decode (" +
                               describeResult(image.result) + "); " + std::to_string(rows) +
                               (rows == 1 ? " row" : " rows") +
                               " affected (read around a damaged code, left white, or read "
                               "across rows)";
                    });
}

} // namespace cli
