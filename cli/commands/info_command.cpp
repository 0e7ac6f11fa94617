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
#include "cli/module/identify.h"
#include "cli/module/macpaint_io.h"
#include "cli/module/results.h"
#include "cli/text.h"

namespace cli {
using macpaint::fromMacRoman;
namespace {

// Reports, for every picture reached through the operands, what the filter module's probe and the
// program's own identification make of it. For each picture runInfo gathers a probe outcome, an
// optional layout and an identification, in that order, because the last is worked out from the
// other two. The describe functions turn these into fragments that runInfo joins into one text
// line, while jsonLine builds a whole JSON object from the same values. The exit status starts as
// success and can only change to failure, so one refused picture decides it for the run.
constexpr const char* INFO_HELP =
    "Usage: macpaint info [--force] [--json] [-v] FILE...\n"
    "Tell whether each FILE is a MacPaint image, with the facts the filter\n"
    "module's probe reports, or the probe's result and what it means; then its\n"
    "variant (MacBinary I, II or III, or a plain data fork and the version word\n"
    "of its MacPaint header), for MacBinary the name, type, creator, dates and\n"
    "Finder flags, its pattern table (standard, blank or other), and what is\n"
    "odd about its rows (cut short, codes that cross rows, bytes after the last\n"
    "row). A file the probe refuses is read both ways, its rows from byte 512\n"
    "and from byte 640: one that reads as MacPaint either way is named with\n"
    "the confidence of the better reading and the --force that takes it, any\n"
    "other is not a MacPaint file. A FILE that is a container (see 'macpaint\n"
    "list --help') gives each MacPaint image inside it, named 'CONTAINER: PATH'.\n"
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

// A 0 in place of the letter marks an option that has only a long name, and false means it takes
// no value. runInfo looks options up by these long names, so a name changed here must be changed
// there too.
constexpr std::array<OptionDefinition, 4> INFO_OPTIONS{
    OptionDefinition{0, "force", false},
    OptionDefinition{0, "json", false},
    OptionDefinition{'v', "verbose", false},
    OptionDefinition{'h', "help", false},
};

[[nodiscard]] std::string describeInfo(const macpaint_probe_report& info)
{
    // The length is bounded by the field's size, so a compression name that fills the whole field
    // without a terminating zero is still read only within it.
    const std::size_t length = strnlen(info.compression, sizeof info.compression);
    return "MacPaint image, " + std::to_string(info.width) + " x " + std::to_string(info.height) +
           ", " + std::to_string(info.bits_per_pixel) + " bit per pixel, " +
           std::to_string(info.size_in_bytes) + " bytes unpacked, " +
           std::string(info.compression, length) + " compression (format " +
           std::to_string(info.format) + ")";
}

// "; MacBinary II, name "Moon", type PNTG, creator MPNT, version 0, created
// 1987-06-01T10:00:00Z, flags 0x0100; patterns standard; warning: ...".
[[nodiscard]] std::string describeFacts(const FileLayout& layout, const Identification& id)
{
    const macpaint_file_info& info = layout.info;
    std::string text;
    if (info.layout == MACPAINT_LAYOUT_MACBINARY) {
        // A macbinary value of 3 gives "III", 2 gives "II" and anything else "I". The std::string
        // around the choice is needed because two plain C strings cannot be joined with +.
        text += "; MacBinary " + std::string(info.macbinary == 3 ? "III" : info.macbinary == 2 ? "II" : "I") +
                ", name \"" + printableText(layout.macName) + "\", type " +
                fourCharacterCode(info.type) + ", creator " + fourCharacterCode(info.creator) +
                ", version " + std::to_string(info.version);
        // MACPAINT_NO_DATE marks a date that is not there. It must be tested before isoDate, or
        // the marker would be printed as if it were a real time.
        if (info.created != MACPAINT_NO_DATE) {
            text += ", created " + isoDate(info.created);
        }
        if (info.modified != MACPAINT_NO_DATE) {
            text += ", modified " + isoDate(info.modified);
        }
        // The flags are optional apart from the layout, so a MacBinary file can be described
        // without them.
        if (id.finderFlags.has_value()) {
            // Four hex digits after "0x" make six characters, and the terminator a seventh, so a
            // 16-bit value fits in the eight.
            std::array<char, 8> flags{};
            std::snprintf(flags.data(), flags.size(), "0x%04X", *id.finderFlags);
            text += ", flags " + std::string(flags.data());
        }
    } else {
        text += "; plain, version " + std::to_string(info.version);
    }
    // An empty description means there is nothing to say of the patterns, and the whole part is
    // left out, label included.
    if (!id.patterns.empty()) {
        text += "; patterns " + id.patterns;
    }
    for (const std::string& warning : id.warnings) {
        text += "; warning: " + warning;
    }
    return text;
}

// "; looks like MacBinary II: 720 of 720 rows decode from byte 640, 3 from
// byte 512 (confidence 100 %)".
[[nodiscard]] std::string describeReadings(const Identification& id)
{
    // The first reading is printed as the one that fits and the last as the alternative, so the
    // wording depends on the order in which identify leaves them. The list must not be empty,
    // since front and back of an empty vector are undefined.
    const RowReading& best = id.readings.front();
    const RowReading& other = id.readings.back();
    return "; looks like " + id.variant + ": " + std::to_string(best.rows) + " of 720 rows decode from byte " +
           std::to_string(best.offset) + ", " + std::to_string(other.rows) + " from byte " +
           std::to_string(other.offset) + " (confidence " + std::to_string(id.confidence) + " %)";
}

// Builds a JSON array; an empty list gives "[]".
[[nodiscard]] std::string jsonStrings(const std::vector<std::string>& items)
{
    std::string out = "[";
    for (const std::string& item : items) {
        // The text is one character long while it holds only the bracket, so the first item gets
        // no comma: items a and b give ["a","b"].
        out += (out.size() > 1 ? "," : "") + jsonString(item);
    }
    return out + "]";
}

// One line of JSON: the file, the probe's result, the identification and,
// for a MacPaint file, the layout's fields.
[[nodiscard]] std::string jsonLine(const std::string& path, const ProbeOutcome* outcome,
                                   const std::optional<FileLayout>& layout,
                                   const Identification* id, bool forced, const std::string& hint,
                                   const std::string& error)
{
    std::string line = "{\"file\":" + jsonString(path);
    // A null outcome means the picture could not be probed at all. The object then carries an
    // "error" text in place of the probe's keys, so a reader can tell a refusal from a failure by
    // which key is there.
    if (outcome != nullptr) {
        const bool accepted = outcome->result == MACPAINT_OK;
        // "forced" repeats whether --force was given for the run, not whether this file needed it.
        line += ",\"macpaint\":" + std::string(accepted ? "true" : "false") +
                ",\"probe\":" + std::to_string(outcome->result) +
                ",\"result\":" +
                jsonString(describeResult(outcome->result) + " (" + resultCode(outcome->result) + ")") +
                ",\"forced\":" + (forced ? "true" : "false");
        // The size comes from the probe's report, which is used only when the probe accepted the
        // file.
        if (accepted) {
            line += ",\"width\":" + std::to_string(outcome->report.width) +
                    ",\"height\":" + std::to_string(outcome->report.height) +
                    ",\"bitsPerPixel\":" + std::to_string(outcome->report.bits_per_pixel);
        }
    } else {
        line += ",\"error\":" + jsonString(error);
    }
    // The object is closed here when there is no identification, as in the failure callback, which
    // passes null for both the outcome and this. Everything below may therefore use id freely.
    if (id == nullptr) {
        return line + "}";
    }
    line += ",\"variant\":" + jsonString(id->macpaint ? id->variant : "not a MacPaint file");
    if (!id->readings.empty()) {
        line += ",\"readings\":[";
        for (const RowReading& reading : id->readings) {
            // The first element is recognised by its address, which works only because the loop
            // variable is a reference. With a copy the addresses would differ and a comma would
            // come before the first object.
            line += (&reading == &id->readings.front() ? "" : ",") + std::string("{\"offset\":") +
                    std::to_string(reading.offset) + ",\"rows\":" + std::to_string(reading.rows) + "}";
        }
        line += "],\"confidence\":" + std::to_string(id->confidence);
    }
    // The hint is empty when the file was accepted or --force was already given, so the key
    // appears only where trying --force is worth telling.
    if (!hint.empty()) {
        line += ",\"force\":" + jsonString(hint);
    }
    // Both tests are needed: the identification may call a file MacPaint while no layout could be
    // made out, and the layout is dereferenced below.
    if (id->macpaint && layout.has_value()) {
        const macpaint_file_info& info = layout->info;
        const bool macBinary = info.layout == MACPAINT_LAYOUT_MACBINARY;
        line += ",\"layout\":" + std::string(macBinary ? "\"macbinary\"" : "\"plain\"") +
                ",\"version\":" + std::to_string(info.version);
        if (macBinary) {
            // The stored name is in Mac Roman and has to be converted before it is quoted as JSON.
            line += ",\"name\":" + jsonString(fromMacRoman(layout->macName)) +
                    ",\"type\":" + jsonString(fourCharacterCode(info.type)) +
                    ",\"creator\":" + jsonString(fourCharacterCode(info.creator)) +
                    ",\"macbinary\":" + std::to_string(info.macbinary);
            if (info.created != MACPAINT_NO_DATE) {
                line += ",\"created\":" + jsonString(isoDate(info.created));
            }
            if (info.modified != MACPAINT_NO_DATE) {
                line += ",\"modified\":" + jsonString(isoDate(info.modified));
            }
            if (id->finderFlags.has_value()) {
                // JSON has no hex numbers, so the flags go out in decimal: what the text form
                // shows as 0x0100 is 256 here.
                line += ",\"flags\":" + std::to_string(*id->finderFlags);
            }
        }
        if (!id->patterns.empty()) {
            line += ",\"patterns\":" + jsonString(id->patterns);
        }
        // Written even when there are no warnings, as an empty array, so that it can be read
        // without testing for the key.
        line += ",\"warnings\":" + jsonStrings(id->warnings);
    }
    return line + "}";
}

} // namespace

// Usage errors and failures outside a single picture leave by exception and are turned into an
// exit status by main. Trouble with one picture is reported, and the run goes on.
int runInfo(std::span<const std::string> args)
{
    const Arguments arguments = parseArguments("info", args, INFO_OPTIONS);
    // Help is looked for before the operands are checked, so that "info --help" works with no file
    // named.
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
    // Standard input can be read through only once, so a second "-" among the operands is refused
    // before any file is probed.
    requireStandardInputAtMostOnce("info", arguments.operands());
    // Writes nothing but the copies of standard input and of the pictures
    // inside containers, and removes them on a signal.
    Scratch scratch;
    // Declared after scratch and so destroyed before it, which keeps the handler from reaching a
    // Scratch that no longer exists.
    const InterruptGuard guard([&scratch] { scratch.abandon(); });
    forEachPicture(
        arguments.operands(), module, scratch,
        [&](const ModuleInput& input) {
            // The subject is the name shown to the user. The name that with hands to its callback
            // is the one to open, and the two can differ, as for a copy of standard input.
            const std::string& path = input.subject();
            const ProbeOutcome outcome = input.with([&](const std::string& name) {
                return probeMacPaint(module, name, force);
            });
            // Read whatever the probe said, since a refused file may still have a layout that
            // helps to identify it. It may come back empty.
            const std::optional<FileLayout> layout = examineLayout(input.name());
            const bool accepted = outcome.result == MACPAINT_OK;
            if (!accepted) {
                status = EXIT_FAILED;
            }
            const Identification id = input.with([&](const std::string& name) {
                return identify(name, accepted, layout);
            });
            // With --force already in effect, advice to use it would be pointless, so the hint is
            // worked out only for a refusal without it.
            const std::string hint = accepted || force ? "" : forceHint(module, input.name());
            if (json) {
                std::printf("%s\n", jsonLine(path, &outcome, layout, &id, force, hint, "").c_str());
                return;
            }
            const std::string facts =
                layout.has_value() && id.macpaint ? describeFacts(*layout, id) : "";
            const std::string code =
                detailed ? " (" + resultCode(outcome.result) + ")" : std::string();
            // There are three outcomes: accepted by the probe, refused but readable as MacPaint,
            // and refused with nothing to suggest MacPaint. Only the second adds the readings and
            // the hint.
            if (accepted) {
                std::printf("%s: %s%s\n", printableText(path).c_str(),
                            describeInfo(outcome.report).c_str(), facts.c_str());
            } else if (id.macpaint) {
                // The strings made inside the argument list live until the whole call ends, so
                // their c_str pointers stay valid while printf uses them.
                std::printf("%s: not a MacPaint image: %s%s%s%s%s\n", printableText(path).c_str(),
                            describeResult(outcome.result).c_str(), code.c_str(), facts.c_str(),
                            describeReadings(id).c_str(), hint.empty() ? "" : ("; " + hint).c_str());
            } else {
                // The probe's own words are "not a MacPaint file" for a
                // header it does not know; other refusals say more.
                const std::string reason = outcome.result == MACPAINT_ERR_FORMAT
                                               ? ""
                                               : ": " + describeResult(outcome.result);
                std::printf("%s: not a MacPaint file%s%s\n", printableText(path).c_str(),
                            reason.c_str(), code.c_str());
            }
        },
        [&](const Failure& failure) {
            // In JSON mode a failure goes both to standard output, so that each input has its
            // line, and to the failure report below.
            if (json) {
                std::printf("%s\n", jsonLine(failure.subject(), nullptr, std::nullopt, nullptr,
                                              force, "", failure.what())
                                         .c_str());
            }
            // Buffered lines are pushed out first, so that the report comes after the results
            // before it when both streams go to the same place.
            std::fflush(stdout);
            reportFailure(failure.report(detailed));
            status = EXIT_FAILED;
        });
    // Lines may still be in the buffer, so a full disk or closed pipe can first show here. Without
    // this test the command could return success for output that was never written.
    if (std::fflush(stdout) != 0) {
        throw Failure("standard output", "cannot write: " + systemError(errno));
    }
    return status;
}

} // namespace cli
