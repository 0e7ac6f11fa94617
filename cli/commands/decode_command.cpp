// macpaint decode IN... (-o OUT | -d DIR): MacPaint to the formats of
// cli/writers/formats.h.
#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <set>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/publish/batch.h"
#include "cli/commands/command_line.h"
#include "cli/commands/container_inputs.h"
#include "cli/publish/interrupts.h"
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
    // The span views the table itself and the loop takes each entry by reference, because PNG is
    // left out of the others by address, not by name. Iterating over copies would make every entry
    // compare unequal to PNG_OUTPUT, and PNG would be listed twice in the text for -d.
    const std::span<const OutputFormat> formats = OUTPUT_FORMATS;
    const std::string choice =
        "[--format " + fieldList(formats, &OutputFormat::key, "|", "|") + "]";
    std::vector<std::string_view> others;
    for (const OutputFormat& format : formats) {
        if (&format != &PNG_OUTPUT) {
            others.push_back(format.extensions.front());
        }
    }
    // The text is built in pieces so that the format lists, extensions and compression levels
    // follow the tables and constants. The 23 given to filled is the column where the text before
    // it ends: "Usage: macpaint decode " and "  -d, --directory DIR  " are both 23 characters
    // long, as is the option column of the plain lines. Keep those widths equal when adding an
    // option.
    return "Usage: macpaint decode " +
           filled("IN -o OUT " + choice +
                      " [--compression LEVEL] [--force] [--salvage] [--patterns]",
                  23, 36) +
           "   or: macpaint decode " +
           filled("IN... -d DIR " + choice +
                      " [-r] [--keep-extension] [--compression LEVEL] [-j N] [--force] [--salvage]",
                  23, 36) +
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
                      listOf(others, ", ") +
                      "); an IN that is a container (see 'macpaint list --help') gives every "
                      "MacPaint image inside it, written to DIR/CONTAINER/PATH under safe "
                      "names, with DIR/manifest.jsonl saying what became of each",
                  23, 23) +
           "      --format FORMAT  " +
           filled(fieldList(formats, &OutputFormat::key) + "; without it, OUT's extension (" +
                      listOf(extensionsOf(formats)) + ") tells, standard output gets " +
                      std::string(PBM_OUTPUT.name) + ", and -d " + std::string(PNG_OUTPUT.name) +
                      "; an OUT named for another format is refused",
                  23, 23) +
           "      --keep-extension with -d, name each output after IN's whole name:\n"
           "                       x.mac gives x.mac.png, so that x.mac and x.pntg\n"
           "                       keep apart (default: IN's extension replaced)\n"
           "  -r, --recursive      with -d, take a folder IN for the files of its\n"
           "                       tree, hidden ones aside, each written under DIR at\n"
           "                       its path within the folder\n"
           "      --compression LEVEL\n"
           "                       " +
           filled("PNG only: 'best' for the smallest files (libdeflate's level " +
                      std::to_string(PNG_LEVEL_BEST) + ", about ten times the work), or 1 to " +
                      std::to_string(PNG_LEVEL_BEST) + " (default " +
                      std::to_string(PNG_LEVEL_DEFAULT) + ")",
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

// The last field of each entry says whether the option takes a value. The array's size is written
// out: too small a number does not compile, but too large a one adds blank entries without a word,
// so change it together with the list.
constexpr std::array<OptionDefinition, 13> DECODE_OPTIONS{
    OptionDefinition{0, "keep-extension", false}, OptionDefinition{'r', "recursive", false},
    OptionDefinition{0, "force", false},       OptionDefinition{0, "salvage", false},
    OptionDefinition{0, "patterns", false},
    OptionDefinition{'o', "output", true},     OptionDefinition{'d', "directory", true},
    OptionDefinition{0, "format", true},       OptionDefinition{'n', "no-clobber", false},
    OptionDefinition{'j', "jobs", true},       OptionDefinition{'v', "verbose", false},
    OptionDefinition{'h', "help", false},      OptionDefinition{0, "compression", true},
};

// The PNG level --compression asks for: "best", or a level of libdeflate's.
// A format other than PNG has no level to take.
[[nodiscard]] std::optional<int> parseCompression(const std::optional<std::string>& text,
                                                  const OutputFormat& format)
{
    // No level is different from the default level: runDecode then uses the format's own writer
    // and does not call pngFileBytesAt.
    if (!text.has_value()) {
        return std::nullopt;
    }
    // This comes before the text is looked at, so a level given for another format is refused for
    // the format, even when the level itself is malformed. The comparison is by address, so
    // `format` has to be the table's entry and not a copy.
    if (&format != &PNG_OUTPUT) {
        throw UsageError("decode", "option '--compression' is for PNG, and the output is " +
                                       std::string(format.name));
    }
    // "best" and the number PNG_LEVEL_BEST give the same result; parseInteger takes the numbers
    // from 1 up to and including it.
    if (*text == "best") {
        return PNG_LEVEL_BEST;
    }
    return parseInteger("decode", "--compression", *text, 1, PNG_LEVEL_BEST);
}

// The format --format names, as a pointer to its table entry, or null when the option is absent.
// Null is kept apart from a default because the default depends on the destination: formatOfOutput
// and runDecode each choose their own. An unknown name is a usage error that lists the keys.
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
    // The extension is looked up first, so that a contradiction is caught before --format can win.
    // With OUT x.png, asking for PNG or for nothing gives PNG, while asking for PBM throws.
    const std::string extension = extensionOf(output);
    if (const OutputFormat* named = outputFormatOfExtension(extension)) {
        if (asked != nullptr && asked != named) {
            throw UsageError("decode", "'" + output + "' names a " + std::string(named->name) +
                                           " file, and --format asks for " +
                                           std::string(asked->key));
        }
        return *named;
    }
    // Reached only when no output format claims the extension, so one that is both read and
    // written is accepted above. --format does not override this refusal.
    if (const InputFormat* other = inputFormatOfExtension(extension)) {
        throw UsageError("decode", "decode writes " +
                                       fieldList(OUTPUT_FORMATS, &OutputFormat::name) +
                                       " images, and '" + output + "' names a " +
                                       std::string(other->name) + " file");
    }
    // From here the name says nothing: its extension is missing or belongs to no known format. An
    // OUT of "picture" is therefore written in whatever format --format names, and without the
    // option only standard output has a default.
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

// The warning of a salvaged load, nothing for a whole one.
[[nodiscard]] std::optional<std::string> salvageWarning(const std::string& subject,
                                                       const LoadedImage& image)
{
    // badRow is what marks a load as salvaged; without it there is nothing to warn of.
    if (!image.badRow.has_value()) {
        return std::nullopt;
    }
    // The row named is the one in badRow, while the count covers every row affected. With badRow
    // 12 and salvagedRows 3 the text reads "row 12 did not decode (...); 3 rows affected", and a
    // count of 1 gives "1 row".
    const std::int32_t rows = image.salvagedRows;
    return subject + ": warning: row " + std::to_string(*image.badRow) + " did not decode (" +
           describeResult(image.result) + "); " + std::to_string(rows) +
           (rows == 1 ? " row" : " rows") +
           " affected (read around a damaged code, left white, or read across rows)";
}

// One picture file to the target.
// How a decoded picture becomes the output's bytes.
using OutputEncoder = std::function<std::vector<std::uint8_t>(const Raster&)>;

// Returns the warning to show for a picture that was written, or nothing; a picture that cannot be
// converted leaves by a Failure. The ticket is the job's index and is passed on to the publisher
// with the bytes. Loading and encoding both finish before writeOutput is called, so a failure in
// either hands the publisher nothing.
[[nodiscard]] std::optional<std::string> decodeFile(const FilterModule& module,
                                                   const std::string& input,
                                                   const OutputTarget& target, Publisher& publisher,
                                                   Scratch& scratch, std::size_t ticket,
                                                   const OutputEncoder& encode, bool patterns,
                                                   const ReadOptions& options)
{
    // The callback supplies the unnamed file an input is copied to when it cannot be opened by
    // name, as with standard input. It holds `scratch` by reference, so `source` must not outlive
    // it.
    const ModuleInput source(input, [&](const std::string& subject) {
        return scratch.unnamedFile(subject);
    });
    // The pattern sheet needs only the table, so the picture's rows are not loaded and there is no
    // salvage warning to return. The probe stands in for the check that loading would make:
    // without it, any file long enough would yield a table. --force is passed on to it.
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
        writeOutput(publisher, target, encode(sheet), ticket);
        return std::nullopt;
    }
    // The module opens `name`, which may lead to a copy, so the warning below uses the source's
    // subject, the name the user knows.
    const LoadedImage image = source.with([&](const std::string& name) {
        return loadMacPaint(module, name, options);
    });
    writeOutput(publisher, target, encode(image.raster), ticket);
    return salvageWarning(source.subject(), image);
}

// A picture found in a container to the target: the module loads a private
// copy of its data fork.
[[nodiscard]] std::optional<std::string> decodeFork(const FilterModule& module,
                                                   const ContainerPicture& picture,
                                                   const ForkStore& forks,
                                                   const OutputTarget& target, Publisher& publisher,
                                                   Scratch& scratch, std::size_t ticket,
                                                   const OutputEncoder& encode,
                                                   const ReadOptions& options)
{
    // The copy has to stay open until the load is done, since openableName gives a name for this
    // descriptor. The bytes read from the store are a temporary that is gone after this statement,
    // so a job does not hold the fork in memory while it decodes.
    const Descriptor copy =
        copyOfFork(scratch, picture.subject,
                   forks.read(picture.subject, picture.forkOffset, picture.forkSize));
    // Calling the lambda on the spot lets `image` be const and keeps the try around the load
    // alone. The module knows only the copy's name, so its failure is thrown again under the
    // picture's subject; errors from encoding or writing pass through unchanged.
    const LoadedImage image = [&] {
        try {
            return loadMacPaint(module, openableName(copy), options);
        } catch (const Failure& failure) {
            throw Failure(picture.subject, failure.what());
        }
    }();
    writeOutput(publisher, target, encode(image.raster), ticket);
    return salvageWarning(picture.subject, image);
}

// The pictures of the containers given to decode -d, and the jobs that
// write them.
struct ContainerRun {
    // Unreadable files are kept here too, for the manifest. Positions in this vector are what
    // pictureOfJob stores, so nothing may be removed or reordered once jobs have been added.
    std::vector<ContainerPicture> pictures;
    ForkStore forks;
    // Needed because a picture without a job leaves a gap. With two plain files and pictures 0, 1
    // and 2, of which 1 is unreadable, the jobs are 2 and 3 and this holds {0, 2}; job 3 is then
    // entry 3 - 2 = 1, which is picture 2.
    std::vector<std::size_t> pictureOfJob; // for each job after the files' own
    int status = EXIT_OK;                  // EXIT_FAILED when a container failed
};

// Reads each container, adds a job for each picture inside, and makes the
// folders they go to. A container that cannot be read is reported and
// fails the run; the rest go on.
[[nodiscard]] ContainerRun collectContainers(const std::vector<std::string>& operands,
                                             const std::string& folder,
                                             const std::string& extension,
                                             const FilterModule& module, std::vector<Job>& jobs)
{
    ContainerRun run;
    // A run without containers stops here, before a Scratch or an interrupt guard is set up.
    if (operands.empty()) {
        return run;
    }
    // Starts with the outputs of the plain files' jobs, so that a picture from a container whose
    // name is already taken gets " (2)" and does not share an output with one of them. The set is
    // shared by all the containers, which keeps them apart from each other as well.
    std::set<std::string> used;
    for (const Job& job : jobs) {
        used.insert(job.output);
    }
    // Writes nothing but the copies the probes take and the forks' store,
    // unnamed files (a folder of its own for the moment one is made, where
    // the file system has none, removed on a signal).
    Scratch scratch;
    // Declared after `scratch`, and so destroyed before it: the handler refers to `scratch` and
    // must not be in place once that is gone.
    const InterruptGuard guard([&scratch] { scratch.abandon(); });
    const TemporaryFiles temporaryFiles = [&scratch](const std::string& subject) {
        return scratch.unnamedFile(subject);
    };
    for (const std::string& operand : operands) {
        // The try is inside the loop so that one bad container does not stop the others. Nothing
        // is rolled back: pictures added to the run before the exception stay in it and are still
        // decoded.
        try {
            const ModuleInput input(operand, temporaryFiles);
            collectPictures(operand, input, module, scratch, folder, extension, used,
                            run.pictures, run.forks);
        } catch (const containers::Damaged& damaged) {
            // The operand is put in front here because the message of a Damaged does not come with
            // it, while a Failure's report is used as it is.
            reportFailure(operand + ": " + damaged.what());
            run.status = EXIT_FAILED;
        } catch (const Failure& failure) {
            reportFailure(failure.report());
            run.status = EXIT_FAILED;
        }
    }
    // Jobs are made in a second pass, once every container has been read, so the outputs are all
    // named before any folder is made for them.
    for (std::size_t index = 0; index < run.pictures.size(); ++index) {
        const ContainerPicture& picture = run.pictures[index];
        // An empty output marks a file that could not be read. It gets no job but keeps its place
        // in `pictures`, from which writeManifest takes its error.
        if (picture.output.empty()) {
            reportFailure(picture.subject + ": " + picture.walked.found.error);
            run.status = EXIT_FAILED;
            continue;
        }
        try {
            // runDecode's call to makeFolders came before these jobs existed, so their folders are
            // made here. A picture whose folder fails gets no job, and the manifest gives that as
            // its result.
            makeFolder(std::filesystem::path(picture.output).parent_path().string());
        } catch (const Failure& failure) {
            reportFailure(failure.report());
            run.status = EXIT_FAILED;
            continue;
        }
        // These two additions belong together: the n-th job added here must match the n-th entry
        // of pictureOfJob. An early exit between them would give every later picture another one's
        // data and result.
        jobs.push_back({picture.subject, picture.output, std::nullopt});
        run.pictureOfJob.push_back(index);
    }
    return run;
}

// DIR/manifest.jsonl: a line for each picture found, with what became of it.
[[nodiscard]] int writeManifest(const ContainerRun& run, const std::string& folder,
                                const std::vector<std::string>& results, std::size_t firstPicture)
{
    // Every picture first gets the reason it would have without a job: its own error, or else a
    // folder that could not be made, the only two ways collectContainers passes one over. The next
    // loop overwrites this for those that did get a job, so the order of the two matters.
    std::vector<std::string> pictureResults(run.pictures.size());
    for (std::size_t index = 0; index < run.pictures.size(); ++index) {
        const containers::Found& found = run.pictures[index].walked.found;
        pictureResults[index] = found.error.empty() ? "not written: its folder cannot be made"
                                                    : "unreadable: " + found.error;
    }
    for (std::size_t job = 0; job < run.pictureOfJob.size(); ++job) {
        // `results` covers all jobs, the plain files' first, so the container jobs begin at
        // firstPicture. With two plain files, container job 0 has its result at index 2.
        pictureResults[run.pictureOfJob[job]] = results[firstPicture + job];
    }
    std::string text;
    for (std::size_t index = 0; index < run.pictures.size(); ++index) {
        text += manifestLine(run.pictures[index], folder, pictureResults[index]) + "\n";
    }
    const std::string path = (std::filesystem::path(folder) / "manifest.jsonl").string();
    // The manifest has a publisher of its own, so its one output can take ticket 0 without being
    // confused with a job. `text` is declared earlier and outlives it.
    Publisher publisher(false, false);
    writeOutput(publisher, examineOutput(path),
                {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, 0);
    int status = EXIT_OK;
    // Each entry that finish returns counts as a failure. An empty report is replaced by one for
    // running out of memory, so that the user is never shown a blank message.
    for (const auto& [ticket, report] : publisher.finish()) {
        reportFailure(report.empty() ? path + ": out of memory" : report);
        status = EXIT_FAILED;
    }
    return status;
}

} // namespace

// Settles the arguments first, then splits the inputs, lists the plain files' jobs, adds those of
// the containers, runs them all as one batch and writes the manifest last. Much of it rests on one
// numbering: a job's index in `jobs` is its ticket and its index in `results`.
int runDecode(std::span<const std::string> args)
{
    const Arguments arguments = parseArguments("decode", args, DECODE_OPTIONS);
    // Answered before the destination and formats are checked, so that --help needs no valid IN or
    // OUT beside it.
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
    // A single output's name has a say in its format; for a folder only --format counts, with PNG
    // as the default.
    const OutputFormat& format = output.has_value()  ? formatOfOutput(asked, *output)
                                 : asked != nullptr ? *asked
                                                    : PNG_OUTPUT;
    const std::optional<int> level = parseCompression(arguments.value("compression"), format);
    const BatchSettings settings = batchSettingsOf("decode", arguments, "decoded");

    const std::string extension(format.extensions.front());

    // Into a folder, a container (told by its first bytes) gives the
    // pictures inside it; every other input is a picture itself.
    std::vector<std::string> pictureInputs;
    std::vector<std::string> containerInputs;
    // Without -d the file is not examined here at all: a container given with -o goes on as a
    // picture, and the module decides about it. The order of the operands is kept within each of
    // the two lists.
    for (const std::string& input : inputs) {
        (directory.has_value() && containerKindOfFile(input) != nullptr ? containerInputs
                                                                        : pictureInputs)
            .push_back(input);
    }
    // When all the inputs are containers there are no plain files to name, and jobsOf is passed
    // over. With no inputs at all it is still called.
    std::vector<Job> jobs = pictureInputs.empty() && !containerInputs.empty()
                                ? std::vector<Job>{}
                                : jobsOf("decode", pictureInputs, destination, extension,
                                         folderNamingOf("decode", arguments, destination));
    if (directory.has_value()) {
        makeFolders(*directory, jobs);
    }
    ReadOptions options;
    options.force = arguments.has("force");
    options.salvage = arguments.has("salvage");
    options.offersSalvage = true;
    const bool patterns = arguments.has("patterns");
    const FilterModule module(locateFilterModule());
    // Has to be taken before collectContainers, which appends to `jobs`. Tickets below it are
    // plain files, and those from it on are pictures from containers.
    const std::size_t firstPicture = jobs.size();
    const ContainerRun containerRun =
        collectContainers(containerInputs, directory.value_or(""), extension, module, jobs);

    // The output's bytes: the format's writer, or PNG at the level asked for.
    const OutputEncoder encode = [&](const Raster& raster) {
        return level.has_value() ? pngFileBytesAt(raster, *level) : format.write(raster);
    };
    // Sized once, after the last job has been added, and not resized afterwards: jobs may run side
    // by side, and each writes only the element of its own ticket. The text set here is what
    // remains for a job that the batch never hands to `convert`.
    std::vector<std::string> results(jobs.size(), "not written: its output is refused or exists");
    const auto convert = [&](const std::string& input, const OutputTarget& target,
                             Publisher& publisher, Scratch& scratch,
                             std::size_t ticket) -> std::optional<std::string> {
        try {
            // The ticket alone decides the path. For a picture from a container, `input` is only
            // its subject, not a file to open, so decodeFork takes the picture and its bytes from
            // containerRun.
            std::optional<std::string> warning =
                ticket < firstPicture
                    ? decodeFile(module, input, target, publisher, scratch, ticket, encode,
                                 patterns, options)
                    : decodeFork(module,
                                 containerRun.pictures[containerRun.pictureOfJob[ticket - firstPicture]],
                                 containerRun.forks, target, publisher, scratch, ticket, encode,
                                 options);
            results[ticket] = warning ? "decoded; " + *warning : "decoded";
            return warning;
        } catch (const Failure& failure) {
            // Noted for the manifest and then thrown on, so that the batch still sees the failure,
            // reports it and counts it.
            results[ticket] = std::string("failed: ") + failure.what();
            throw;
        }
    };
    int status = runBatch(jobs, settings, convert);
    // Comes after the batch because the manifest quotes its results. Containers are set apart only
    // under -d, so `directory` has a value whenever this list is not empty.
    if (!containerInputs.empty()) {
        // The larger status wins, so a later success cannot hide an earlier failure. The manifest
        // is written even when the status is already a failure, since it is then that its lines
        // are most needed.
        status = std::max(status, containerRun.status);
        status = std::max(status, writeManifest(containerRun, *directory, results, firstPicture));
    }
    return status;
}

} // namespace cli
