// macpaint info FILE...: what the module's probe says of each file.
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "cli/commands/command_line.h"
#include "cli/commands/container_inputs.h"
#include "cli/commands/commands.h"
#include "cli/errors.h"
#include "cli/readers/input_file.h"
#include "cli/publish/interrupts.h"
#include "cli/publish/scratch.h"
#include "libmacpaint/src/mac_roman.h"
#include "cli/module/macpaint_io.h"
#include "cli/module/results.h"
#include "cli/text.h"

namespace cli {
using macpaint::fromMacRoman;
namespace {

constexpr const char* INFO_HELP =
    "Usage: macpaint info [--force] [--json] [-v] FILE...\n"
    "Tell whether each FILE is a MacPaint image, with the facts the filter\n"
    "module's probe reports, or the probe's result and what it means; then the\n"
    "file's layout (MacBinary or a plain data fork), the version word of its\n"
    "MacPaint header, and for MacBinary the name, type and creator. A FILE\n"
    "that is a container (see 'macpaint list --help') gives each MacPaint\n"
    "image inside it, named 'CONTAINER: PATH'.\n"
    "\n"
    "      --force  take a file whose header does not say MacPaint for one: a\n"
    "               MacBinary file of another type, or else a data fork\n"
    "               whatever its version word\n"
    "      --json   write one JSON object a line for each FILE\n"
    "  -v, --verbose  add the probe's result code to its refusals\n"
    "  -h, --help   show this help\n"
    "\n"
    "Exit status: 0 when every FILE is a MacPaint image, 1 otherwise, 2 on a\n"
    "usage error.\n";

constexpr std::array<OptionDefinition, 4> INFO_OPTIONS{
    OptionDefinition{0, "force", false},
    OptionDefinition{0, "json", false},
    OptionDefinition{'v', "verbose", false},
    OptionDefinition{'h', "help", false},
};

[[nodiscard]] std::string describeInfo(const macpaint_probe_report& info)
{
    const std::size_t length = strnlen(info.compression, sizeof info.compression);
    return "MacPaint image, " + std::to_string(info.width) + " x " + std::to_string(info.height) +
           ", " + std::to_string(info.bits_per_pixel) + " bit per pixel, " +
           std::to_string(info.size_in_bytes) + " bytes unpacked, " +
           std::string(info.compression, length) + " compression (format " +
           std::to_string(info.format) + ")";
}

// "; MacBinary, name "Moon", type PNTG, creator MPNT, version 0".
[[nodiscard]] std::string describeLayout(const FileLayout& layout)
{
    const macpaint_file_info& info = layout.info;
    const bool macBinary = info.layout == MACPAINT_LAYOUT_MACBINARY;
    std::string text = macBinary ? "; MacBinary" : "; plain";
    if (macBinary) {
        text += ", name \"" + printableText(layout.macName) + "\", type " +
                fourCharacterCode(info.type) + ", creator " + fourCharacterCode(info.creator);
    }
    return text + ", version " + std::to_string(info.version);
}

// One line of JSON: the file, the probe's result, and the layout's fields.
[[nodiscard]] std::string jsonLine(const std::string& path, const ProbeOutcome* outcome,
                                   const std::optional<FileLayout>& layout, bool forced,
                                   const std::string& error)
{
    std::string line = "{\"file\":" + jsonString(path);
    if (outcome != nullptr) {
        const bool accepted = outcome->result == MACPAINT_OK;
        line += ",\"macpaint\":" + std::string(accepted ? "true" : "false") +
                ",\"probe\":" + std::to_string(outcome->result) +
                ",\"result\":" +
                jsonString(describeResult(outcome->result) + " (" + resultCode(outcome->result) + ")") +
                ",\"forced\":" + (forced ? "true" : "false");
        if (accepted) {
            line += ",\"width\":" + std::to_string(outcome->report.width) +
                    ",\"height\":" + std::to_string(outcome->report.height) +
                    ",\"bitsPerPixel\":" + std::to_string(outcome->report.bits_per_pixel);
        }
    } else {
        line += ",\"error\":" + jsonString(error);
    }
    if (layout.has_value()) {
        const macpaint_file_info& info = layout->info;
        const bool macBinary = info.layout == MACPAINT_LAYOUT_MACBINARY;
        line += ",\"layout\":" + std::string(macBinary ? "\"macbinary\"" : "\"plain\"") +
                ",\"version\":" + std::to_string(info.version);
        if (macBinary) {
            line += ",\"name\":" + jsonString(fromMacRoman(layout->macName)) +
                    ",\"type\":" + jsonString(fourCharacterCode(info.type)) +
                    ",\"creator\":" + jsonString(fourCharacterCode(info.creator));
        }
    }
    return line + "}";
}

} // namespace

int runInfo(std::span<const std::string> args)
{
    const Arguments arguments = parseArguments("info", args, INFO_OPTIONS);
    if (arguments.has("help")) {
        std::fputs(INFO_HELP, stdout);
        return EXIT_OK;
    }
    if (arguments.operands().empty()) {
        throw UsageError("info", "no file to probe");
    }
    const bool force = arguments.has("force");
    const bool json = arguments.has("json");
    const bool detailed = arguments.has("verbose");

    const FilterModule module(locateFilterModule());
    int status = EXIT_OK;
    requireStandardInputAtMostOnce("info", arguments.operands());
    // Writes nothing but the copies of standard input and of the pictures
    // inside containers, and removes them on a signal.
    Scratch scratch;
    const InterruptGuard guard([&scratch] { scratch.abandon(); });
    forEachPicture(
        arguments.operands(), module, scratch,
        [&](const ModuleInput& input) {
            const std::string& path = input.subject();
            const ProbeOutcome outcome = input.with([&](const std::string& name) {
                return probeMacPaint(module, name, force);
            });
            const std::optional<FileLayout> layout = examineLayout(input.name());
            const bool accepted = outcome.result == MACPAINT_OK;
            if (!accepted) {
                status = EXIT_FAILED;
            }
            if (json) {
                std::printf("%s\n", jsonLine(path, &outcome, layout, force, "").c_str());
                return;
            }
            const std::string facts = layout.has_value() ? describeLayout(*layout) : "";
            if (accepted) {
                std::printf("%s: %s%s\n", printableText(path).c_str(),
                            describeInfo(outcome.report).c_str(),
                            facts.c_str());
            } else {
                const std::string hint = force ? "" : forceHint(module, input.name());
                const std::string code =
                    detailed ? " (" + resultCode(outcome.result) + ")" : std::string();
                std::printf("%s: not a MacPaint image: %s%s%s%s\n", printableText(path).c_str(),
                            describeResult(outcome.result).c_str(), code.c_str(), facts.c_str(),
                            hint.empty() ? "" : ("; " + hint).c_str());
            }
        },
        [&](const Failure& failure) {
            if (json) {
                std::printf("%s\n",
                            jsonLine(failure.subject(), nullptr, std::nullopt, force, failure.what())
                                .c_str());
            }
            std::fflush(stdout);
            reportFailure(failure.report(detailed));
            status = EXIT_FAILED;
        });
    if (std::fflush(stdout) != 0) {
        throw Failure("standard output", "cannot write: " + systemError(errno));
    }
    return status;
}

} // namespace cli
