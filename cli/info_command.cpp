// macpaint info FILE...: what the module's probe says of each file.
#include <array>
#include <cstdio>
#include <cstring>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/errors.h"
#include "cli/input_file.h"
#include "cli/macpaint_io.h"
#include "cli/results.h"

namespace cli {
namespace {

constexpr const char* INFO_HELP =
    "Usage: macpaint info FILE...\n"
    "Tell whether each FILE is a MacPaint image, with the facts the filter\n"
    "module's probe reports, or the probe's result and what it means.\n"
    "\n"
    "  -h, --help  show this help\n"
    "\n"
    "Exit status: 0 when every FILE is a MacPaint image, 1 otherwise, 2 on a\n"
    "usage error.\n";

constexpr std::array<OptionDefinition, 1> INFO_OPTIONS{OptionDefinition{'h', "help", false}};

// Turns the probe's record into the single line that is printed after the file's name.
[[nodiscard]] std::string describeInfo(const ImageFileInfo& info)
{
    // The bounded length keeps the read inside the array even if the text fills it and has no
    // terminating zero.
    const std::size_t length = strnlen(info.Compression, sizeof info.Compression);
    return "MacPaint image, " + std::to_string(info.Width) + " x " + std::to_string(info.Height) +
           ", " + std::to_string(info.BitsPerPixel) + " bit per pixel, " +
           std::to_string(info.SizeInBytes) + " bytes unpacked, " +
           std::string(info.Compression, length) + " compression (format " +
           std::to_string(info.Format) + ")";
}

} // namespace

// Probes the operands in order with one loaded module. A file that fails does not stop those after
// it, and status goes from EXIT_OK to EXIT_FAILED but never back, so one bad file decides the
// result.
int runInfo(std::span<const std::string> args)
{
    const Arguments arguments = parseArguments("info", args, INFO_OPTIONS);
    // Help is answered before the operands are checked and the module is loaded, so it needs
    // neither.
    if (arguments.has("help")) {
        std::fputs(INFO_HELP, stdout);
        return EXIT_OK;
    }
    if (arguments.operands().empty()) {
        throw UsageError("info", "no file to probe");
    }

    // Loaded outside the loop's try block: a missing module ends the command instead of being
    // reported once per file.
    const FilterModule module(locateFilterModule());
    int status = EXIT_OK;
    requireStandardInputAtMostOnce("info", arguments.operands());
    for (const std::string& operand : arguments.operands()) {
        try {
            const ModuleInput input(operand);
            const std::string& path = input.subject();
            const ProbeOutcome outcome =
                input.with([&](const std::string& name) { return probeMacPaint(module, name); });
            if (outcome.result == FLT_SUCCESS) {
                std::printf("%s: %s\n", path.c_str(), describeInfo(outcome.info).c_str());
            } else {
                // A file of another kind is an answer, not an error, so it goes to standard
                // output, yet it still makes the command fail.
                std::printf("%s: not a MacPaint image: %s\n", path.c_str(),
                            describeResult(outcome.result).c_str());
                status = EXIT_FAILED;
            }
        } catch (const Failure& failure) {
            // Flushed first so that the results already printed come out ahead of the failure
            // report.
            std::fflush(stdout);
            reportFailure(failure.report());
            status = EXIT_FAILED;
        }
    }
    // Output is buffered, so a full disk may show only here; without this check the command could
    // report success with its results lost.
    if (std::fflush(stdout) != 0) {
        throw Failure("standard output", "cannot write: " + systemError(errno));
    }
    return status;
}

} // namespace cli
