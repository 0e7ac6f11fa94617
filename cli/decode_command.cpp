// macpaint decode IN... (-o OUT | -d DIR): MacPaint to PNG or PBM.
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/errors.h"
#include "cli/image_files.h"
#include "cli/input_file.h"
#include "cli/macpaint_io.h"
#include "cli/parallel.h"
#include "cli/results.h"

namespace cli {
namespace {

constexpr const char* DECODE_HELP =
    "Usage: macpaint decode IN -o OUT [--force] [--salvage]\n"
    "   or: macpaint decode IN... -d DIR [-j N] [--force] [--salvage]\n"
    "Load MacPaint images and write them as PNG (1 bit, black on white) or as\n"
    "PBM (P4). An output appears only once it is complete; a failed conversion\n"
    "leaves no file behind and an existing file of that name as it was.\n"
    "\n"
    "  -o, --output OUT     write the one IN to OUT, as PNG or PBM by OUT's\n"
    "                       extension (.png or .pbm); '-' writes PBM to\n"
    "                       standard output\n"
    "  -d, --directory DIR  write each IN to DIR as PNG, named after IN with\n"
    "                       the extension .png\n"
    "  -j, --jobs N         convert N files at a time (default: one for each\n"
    "                       processor)\n"
    "      --force          take a file whose header does not say MacPaint for\n"
    "                       one: a MacBinary file of another type, or else a\n"
    "                       data fork whatever its version word\n"
    "      --salvage        when a file's rows run out or overrun, keep the rows\n"
    "                       that decoded, make the rest white and warn\n"
    "  -h, --help           show this help\n"
    "\n"
    "Exit status: 0 when every IN was converted, 1 otherwise, 2 on a usage\n"
    "error.\n";

constexpr std::int32_t MAX_JOBS = 1024;

constexpr std::array<OptionDefinition, 6> DECODE_OPTIONS{
    OptionDefinition{'o', "output", true},
    OptionDefinition{'d', "directory", true},
    OptionDefinition{'j', "jobs", true},
    OptionDefinition{0, "force", false},
    OptionDefinition{0, "salvage", false},
    OptionDefinition{'h', "help", false},
};

// One input and where it goes.
struct Conversion {
    std::string input;
    std::string output; // "-" for standard output
    ImageFormat format;
};

// Converts one input; the warning of a salvaged one, if any.
[[nodiscard]] std::optional<std::string> convert(const FilterModule& module,
                                                 const Conversion& conversion,
                                                 const ReadOptions& options)
{
    const ModuleInput input(conversion.input);
    const LoadedImage image = input.with(
        [&](const std::string& name) { return loadMacPaint(module, name, options); });
    if (conversion.output == "-") {
        writePbmToStandardOutput(image.raster);
    } else {
        writeImageFile(image.raster, conversion.format, conversion.output);
    }
    if (!image.badRow.has_value()) {
        return std::nullopt;
    }
    return input.subject() + ": warning: row " + std::to_string(*image.badRow) +
           " and those after it did not decode (" + describeResult(image.result) +
           "); they are white";
}

[[nodiscard]] Conversion toOutput(const std::string& input, const std::string& output)
{
    if (output == "-") {
        return {input, output, ImageFormat::pbm};
    }
    const std::optional<ImageFormat> format = formatOfExtension(output);
    if (!format.has_value()) {
        throw UsageError("decode", "cannot tell the format of '" + output +
                                       "' from its extension: use .png or .pbm");
    }
    return {input, output, *format};
}

[[nodiscard]] std::vector<Conversion> intoDirectory(const std::vector<std::string>& inputs,
                                                    const std::string& directory)
{
    std::vector<Conversion> conversions;
    std::map<std::string, std::string> inputOf; // output -> the input that claimed it
    for (const std::string& input : inputs) {
        if (input == "-") {
            throw UsageError("decode", "standard input has no name to write it under in " +
                                           directory + ": give -o OUT");
        }
        const std::filesystem::path name = std::filesystem::path(input).filename();
        if (name.empty()) {
            throw UsageError("decode", "'" + input + "' names no file");
        }
        std::filesystem::path stem = name;
        stem.replace_extension(".png");
        const std::string output = (std::filesystem::path(directory) / stem).string();
        const auto [claimed, fresh] = inputOf.emplace(output, input);
        if (!fresh) {
            throw UsageError("decode", "'" + claimed->second + "' and '" + input +
                                           "' would both be written to '" + output + "'");
        }
        conversions.push_back({input, output, ImageFormat::png});
    }
    return conversions;
}

void requireDirectory(const std::string& directory)
{
    struct stat status {};
    if (::stat(directory.c_str(), &status) != 0) {
        throw Failure(directory, systemError(errno));
    }
    if (!S_ISDIR(status.st_mode)) {
        throw Failure(directory, "not a directory");
    }
}

// Converts everything, then tells what failed and why.
[[nodiscard]] int convertAll(const FilterModule& module, const std::vector<Conversion>& conversions,
                             unsigned jobs, const ReadOptions& options)
{
    std::vector<std::optional<std::string>> failures(conversions.size());
    std::vector<std::optional<std::string>> warnings(conversions.size());
    {
        ProgressLine progress("decoded", conversions.size());
        runTasks(conversions.size(), jobs, [&](std::size_t index) {
            try {
                warnings[index] = convert(module, conversions[index], options);
            } catch (const Failure& failure) {
                failures[index] = failure.report();
            } catch (const std::exception& error) {
                failures[index] = conversions[index].input + ": " + error.what();
            }
            progress.advance();
        });
    }
    for (const std::optional<std::string>& warning : warnings) {
        if (warning.has_value()) {
            reportFailure(*warning);
        }
    }
    std::size_t failed = 0;
    for (const std::optional<std::string>& failure : failures) {
        if (failure.has_value()) {
            reportFailure(*failure);
            ++failed;
        }
    }
    if (failed == 0) {
        return EXIT_OK;
    }
    if (conversions.size() > 1) {
        std::fprintf(stderr, "macpaint: %zu of %zu files failed\n", failed, conversions.size());
    }
    return EXIT_FAILED;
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
    const std::optional<std::string> output = arguments.value("output");
    const std::optional<std::string> directory = arguments.value("directory");
    if (inputs.empty()) {
        throw UsageError("decode", "no input file");
    }
    if (output.has_value() == directory.has_value()) {
        throw UsageError("decode", "give either -o OUT or -d DIR");
    }
    if (output.has_value() && inputs.size() > 1) {
        throw UsageError("decode", "-o takes one input; write several with -d DIR");
    }
    const std::optional<std::string> jobsText = arguments.value("jobs");
    const unsigned jobs =
        jobsText.has_value()
            ? static_cast<unsigned>(parseInteger("decode", "-j", *jobsText, 1, MAX_JOBS))
            : defaultJobCount();

    const std::vector<Conversion> conversions =
        output.has_value() ? std::vector<Conversion>{toOutput(inputs.front(), *output)}
                           : intoDirectory(inputs, *directory);
    if (directory.has_value()) {
        requireDirectory(*directory);
    }
    const FilterModule module(locateFilterModule());
    ReadOptions options;
    options.force = arguments.has("force");
    options.salvage = arguments.has("salvage");
    return convertAll(module, conversions, jobs, options);
}

} // namespace cli
