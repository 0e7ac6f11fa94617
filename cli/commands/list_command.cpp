// macpaint list CONTAINER...: every file inside each container (and inside
// the containers it holds), with its Finder facts and whether the module
// takes it for a MacPaint picture.
#include <array>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands/command_line.h"
#include "cli/commands/container_inputs.h"
#include "cli/commands/commands.h"
#include "cli/errors.h"
#include "cli/publish/interrupts.h"
#include "cli/publish/scratch.h"
#include "cli/readers/input_file.h"
#include "cli/text.h"
#include "containers/containers.h"

namespace cli {
namespace {

// Opens each operand as a container and prints one line for every file that the walk through it,
// and through the containers nested in it, hands back. Each file arrives with the chain of
// containers it came through, and a file without an error is also put to the filter module to see
// whether it is a MacPaint picture. textLine and jsonLine format the same walked entry in two
// ways, and runList picks one by --json. A damaged or unknown container is reported and the next
// operand tried, with the failure kept in the exit status.
constexpr const char* LIST_HELP =
    "Usage: macpaint list [--json] CONTAINER...\n"
    "List every file inside each CONTAINER, and inside the containers it holds\n"
    "(a BinHex file in a zip, a disk image in a tar): its path, Mac name, type,\n"
    "creator, dates, the sizes of its forks, and whether the filter module\n"
    "takes it for a MacPaint image. A CONTAINER is a BinHex 4.0, AppleSingle,\n"
    "AppleDouble, zip, tar, gzip or bzip2 file, an HFS volume or a DiskCopy 4.2\n"
    "image, told by its first bytes.\n"
    "\n"
    "      --json   write one JSON object a line for each file inside\n"
    "  -h, --help   show this help\n"
    "\n"
    "Exit status: 0 when every CONTAINER and every file inside was read whole,\n"
    "1 otherwise, 2 on a usage error.\n";

constexpr std::array<OptionDefinition, 2> LIST_OPTIONS{
    OptionDefinition{0, "json", false},
    OptionDefinition{'h', "help", false},
};

// "zip > binhex art/a.hqx" where the file came through two containers.
[[nodiscard]] std::string chainText(const std::vector<containers::Link>& chain)
{
    // The separator depends on the text so far, not on the link, so the outermost container comes
    // first without one. A link with no path shows just its kind.
    std::string text;
    for (const containers::Link& link : chain) {
        text += (text.empty() ? "" : " > ") + link.kind +
                (link.path.empty() ? "" : " " + link.path);
    }
    return text;
}

// Shares its name with the function in the info command; both sit in unnamed namespaces, so they
// do not clash when linked.
[[nodiscard]] std::string jsonLine(const std::string& container, const containers::Walked& walked,
                                   bool macPaint)
{
    const containers::MacFile& file = walked.found.file;
    // The same keys are written for each file, in a fixed order. Details that may be lacking go
    // through jsonOrNull instead of being left out, so a reader need not test for keys.
    return "{\"container\":" + jsonString(container) +
           ",\"chain\":" + chainJson(container, walked.chain) +
           ",\"path\":" + jsonString(file.path) + ",\"macName\":" + jsonString(file.macName) +
           ",\"type\":" + jsonOrNull(fourCCText(file.type)) +
           ",\"creator\":" + jsonOrNull(fourCCText(file.creator)) +
           ",\"created\":" + jsonOrNull(dateText(file.created)) +
           ",\"modified\":" + jsonOrNull(dateText(file.modified)) +
           ",\"dataFork\":" + std::to_string(file.dataFork.size()) +
           ",\"resourceFork\":" + std::to_string(file.resourceForkSize) +
           ",\"macpaint\":" + (macPaint ? "true" : "false") +
           ",\"error\":" + jsonOrNull(walked.found.error) +
           ",\"warning\":" + jsonOrNull(walked.found.warning) + "}";
}

// Unlike the JSON form, this leaves out whatever is not known, so the length of the line varies
// from file to file.
[[nodiscard]] std::string textLine(const std::string& container, const containers::Walked& walked,
                                   bool macPaint)
{
    const containers::MacFile& file = walked.found.file;
    std::string line = container + ": " + chainText(walked.chain) + ": " + file.path;
    // The Mac name where the path does not end in it already.
    const std::size_t slash = file.path.rfind('/');
    // Takes the part after the last slash, or the whole path if there is none: "art/Moon" gives
    // "Moon". A Mac name equal to it would only repeat what the line already shows.
    const std::string last = slash == std::string::npos ? file.path : file.path.substr(slash + 1);
    if (!file.macName.empty() && file.macName != last) {
        line += ", name \"" + file.macName + "\"";
    }
    // One of the two is enough to print both, so a file with a type but no creator still shows the
    // pair.
    if (file.type || file.creator) {
        line += ", type " + fourCCText(file.type) + ", creator " + fourCCText(file.creator);
    }
    // The pairs hold pointers so that the loop does not copy the dates. std::pair turns both
    // labels into plain C string pointers, which gives the two entries the same type, as a braced
    // list in a loop requires.
    for (const auto& [label, date] : {std::pair{"created", &file.created},
                                     std::pair{"modified", &file.modified}}) {
        // Tests the date itself, not the pointer, which is never null here.
        if (*date) {
            line += std::string(", ") + label + " " + dateText(*date);
        }
    }
    line += ", data " + std::to_string(file.dataFork.size()) + " bytes, resource " +
            std::to_string(file.resourceForkSize) + " bytes";
    line += macPaint ? ", MacPaint image" : "";
    // The error does not replace the facts before it, so a file that was only partly read still
    // shows its path and sizes.
    if (!walked.found.error.empty()) {
        line += "; error: " + walked.found.error;
    }
    if (!walked.found.warning.empty()) {
        line += "; warning: " + walked.found.warning;
    }
    return line;
}

} // namespace

int runList(std::span<const std::string> args)
{
    const Arguments arguments = parseArguments("list", args, LIST_OPTIONS);
    if (arguments.has("help")) {
        std::fputs(LIST_HELP, stdout);
        return EXIT_OK;
    }
    if (arguments.operands().empty()) {
        throw UsageError("list", "no container to list");
    }
    // Done before the module is loaded and any container opened, so a repeated "-" costs nothing
    // but the message.
    requireStandardInputAtMostOnce("list", arguments.operands());
    const bool json = arguments.has("json");

    const FilterModule module(locateFilterModule());
    // Writes nothing but the copies it makes, and removes them on a signal.
    Scratch scratch;
    // Comes after scratch, so it is destroyed first and its handler cannot outlive the object it
    // refers to.
    const InterruptGuard guard([&scratch] { scratch.abandon(); });
    // Gives the readers a way to ask for temporary files without knowing of Scratch. It holds
    // scratch by reference and must not be used after this function returns.
    const TemporaryFiles temporaryFiles = [&scratch](const std::string& subject) {
        return scratch.unnamedFile(subject);
    };
    int status = EXIT_OK;
    for (const std::string& operand : arguments.operands()) {
        // The try block is inside the loop, so a failure ends only the current operand.
        try {
            const ModuleInput input(operand, temporaryFiles);
            const std::string& subject = input.subject();
            const std::vector<std::uint8_t> bytes = containerBytes(input, temporaryFiles);
            // A null kind means that the first bytes match no known container. The Failure thrown
            // for it is caught below, in the same turn of the loop.
            const containers::ContainerKind* const kind = containers::containerKindOf(bytes);
            if (kind == nullptr) {
                throw Failure(subject, "not a container this program reads");
            }
            containers::walk(bytes, *kind, [&](containers::Walked&& walked) {
                const std::string inside = subject + ": " + walked.found.file.path;
                // The order matters: a file that came with an error is not put to the module,
                // since its data fork may be incomplete. It is listed with "macpaint" false.
                const bool macPaint = walked.found.error.empty() &&
                                      isMacPaint(module, walked.found.file.dataFork);
                if (!walked.found.error.empty()) {
                    status = EXIT_FAILED;
                }
                const std::string line =
                    json ? jsonLine(subject, walked, macPaint) : textLine(subject, walked, macPaint);
                std::printf("%s\n", line.c_str());
                return true;
            });
        } catch (const containers::Damaged& damaged) {
            // Files listed before the damage was met stay in the output, and flushing puts them
            // ahead of the message.
            std::fflush(stdout);
            // The subject belongs to the try block and is out of reach here, so the name is made
            // again from the operand, with "-" replaced by the name used for standard input.
            reportFailure((operand == "-" ? std::string(STANDARD_INPUT_NAME) : operand) + ": " +
                          damaged.what());
            status = EXIT_FAILED;
        } catch (const Failure& failure) {
            std::fflush(stdout);
            reportFailure(failure.report());
            status = EXIT_FAILED;
        }
    }
    // Catches write errors that stayed hidden while lines were buffered; main turns the exception
    // into a message and a failing status.
    if (std::fflush(stdout) != 0) {
        throw Failure("standard output", "cannot write: " + systemError(errno));
    }
    return status;
}

} // namespace cli
