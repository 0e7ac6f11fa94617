/*
 * Turns a command's arguments into a list of jobs, each pairing an input with an output, and runs
 * a converter over them. One set of functions checks the options and expands files and folder
 * trees into jobs without duplicates; makeFolders prepares the folders that the outputs go into.
 * runBatch then settles every output before any conversion starts, converts in tasks, and reports
 * at the end. An Outcome per job, found by the job's index, ties these steps together: an outcome
 * without a target is skipped by the tasks, and the same index identifies the job in what the
 * publisher hands back.
 */
#include "cli/publish/batch.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <system_error>
#include <tuple>

#include "cli/commands/commands.h"
#include "cli/errors.h"
#include "cli/publish/interrupts.h"
#include "cli/publish/parallel.h"

namespace cli {
namespace {

// What became of one input.
struct Outcome {
    std::optional<OutputTarget> target; // none: nothing to convert
    std::optional<std::string> warning; // "input: warning: ...", of one that went through
    std::string report;                 // "input: reason", empty when it went well
    // Stays false for an existing output that was left alone: that job has a report to print but
    // does not count towards the exit code.
    bool failed = false;
    bool outOfMemory = false; // failed, and there was no memory to say why
};

// Stores the report of a failure; where even that needs memory there is
// none of, the outcome says so without words.
template <typename Text>
void recordFailure(Outcome& outcome, const Text& text) noexcept
{
    // Set before the text is built, so the failure counts even when building the text throws. The
    // text comes as a callable for the same reason: its allocations then happen inside the try
    // block.
    outcome.failed = true;
    try {
        outcome.report = text();
    } catch (...) {
        outcome.outOfMemory = true;
    }
}

// The key under which two outputs are the same: the file written, links
// followed, or the descriptor.
[[nodiscard]] std::string outputKey(const OutputTarget& target)
{
    if (target.kind == OutputTarget::Kind::stream) {
        return "descriptor " + std::to_string(target.descriptor);
    }
    // Normalising works on the text alone, so the output need not exist yet: "out/./a.pbm" and
    // "out/a.pbm" give one key.
    return std::filesystem::path(target.path).lexically_normal().string();
}

// Whether the inputs' own names all differ, so that outputs named after
// the whole names (--keep-extension) would keep apart.
[[nodiscard]] bool namesDiffer(const std::vector<Job>& jobs,
                               const std::vector<std::size_t>& claimants)
{
    std::set<std::string> names;
    for (const std::size_t i : claimants) {
        // insert() reports false in its second member for a name already held: x/a.png and y/a.png
        // both give "a.png" and end the search, while a.png and a.gif differ.
        if (!names.insert(std::filesystem::path(jobs[i].input).filename().string()).second) {
            return false;
        }
    }
    return true;
}

// Groups the jobs by output key and refuses every member of a group of two or more, rather than
// letting the first or the last one win. The result therefore does not depend on which task would
// finish first.
void refuseSharedOutputs(const std::vector<Job>& jobs, std::vector<Outcome>& outcomes)
{
    std::map<std::string, std::vector<std::size_t>> claims;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (outcomes[i].target.has_value()) {
            claims[outputKey(*outcomes[i].target)].push_back(i);
        }
    }
    for (const auto& [key, claimants] : claims) {
        if (claimants.size() < 2) {
            continue;
        }
        const std::string hint =
            namesDiffer(jobs, claimants) ? "; --keep-extension names each after its whole name"
                                         : "";
        // Each claimant's report names all the others: with a, b and c claiming one output, the
        // report for b lists "a, c".
        for (const std::size_t i : claimants) {
            std::string others;
            for (const std::size_t other : claimants) {
                if (other != i) {
                    others += (others.empty() ? "" : ", ") + jobs[other].input;
                }
            }
            // Without a target the job is neither counted as work nor converted.
            outcomes[i].target.reset();
            recordFailure(outcomes[i], [&] {
                return jobs[i].input + ": not converted: " + others + " would be written to " +
                       jobs[i].output + " too" + hint;
            });
        }
    }
}

// Whether the run is one conversion of a regular file into a file, which
// waits on no other process (a pipe's writer or reader, a device), so that
// its signals may wait for the end of each step.
[[nodiscard]] bool waitsOnlyOnFiles(const std::vector<Job>& jobs,
                                    const std::vector<Outcome>& outcomes) noexcept
{
    struct stat input {};
    // The order of the tests matters: the size test guards front(), and has_value() guards the
    // dereferences after it.
    return jobs.size() == 1 && outcomes.front().target.has_value() &&
           outcomes.front().target->kind == OutputTarget::Kind::file &&
           ::stat(jobs.front().input.c_str(), &input) == 0 && S_ISREG(input.st_mode);
}

} // namespace

int runBatch(const std::vector<Job>& jobs, const BatchSettings& settings, const Converter& convert)
{
    // Sized once, before the tasks start, so that each task can hold a reference to its own
    // element and no element moves while they run.
    std::vector<Outcome> outcomes(jobs.size());
    std::size_t work = 0;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (jobs[i].refusal.has_value()) {
            recordFailure(outcomes[i], [&] { return *jobs[i].refusal; });
            continue;
        }
        try {
            OutputTarget target = examineOutput(jobs[i].output);
            if (settings.keepExisting && target.exists &&
                target.kind != OutputTarget::Kind::stream) {
                // Only a report is stored, not a failure, so a run that merely leaves existing
                // outputs alone still ends with EXIT_OK.
                outcomes[i].report = jobs[i].output + ": exists; left as it is";
                continue;
            }
            outcomes[i].target = std::move(target);
        } catch (const Failure& failure) {
            recordFailure(outcomes[i], [&] { return failure.report(settings.detailed); });
        }
    }
    refuseSharedOutputs(jobs, outcomes);
    // Counted only now, because refuseSharedOutputs may have taken targets away. The sum sets the
    // length of the progress line and tells the publisher whether there is more than one output.
    for (const Outcome& outcome : outcomes) {
        work += outcome.target.has_value() ? 1U : 0U;
    }

    {
        // The guard is declared after the publisher and the scratch files because its callback
        // refers to both: destruction runs in reverse order, so the guard goes first and its
        // callback cannot outlive them.
        Publisher publisher(settings.keepExisting, work > 1);
        Scratch scratch;
        const InterruptGuard guard(
            [&publisher, &scratch] {
                publisher.abandon();
                scratch.abandon();
            },
            waitsOnlyOnFiles(jobs, outcomes) ? InterruptGuard::Watch::held
                                             : InterruptGuard::Watch::thread);
        {
            // The inner block ends the progress line's life before the publisher finishes and
            // before any report is printed.
            ProgressLine progress(settings.verb, work);
            // The tasks run over all job indices, not just those with work, so that i serves for
            // the job, its outcome and the number passed to convert alike.
            runTasks(jobs.size(), settings.jobs, [&](std::size_t i) {
                Outcome& outcome = outcomes[i];
                if (!outcome.target.has_value()) {
                    return;
                }
                try {
                    outcome.warning = convert(jobs[i].input, *outcome.target, publisher, scratch, i);
                } catch (const Failure& failure) {
                    // An exception caught here ends one job only, and the others go on. bad_alloc
                    // must be caught before std::exception, its base class, or its own message
                    // would be lost.
                    recordFailure(outcome, [&] { return failure.report(settings.detailed); });
                } catch (const std::bad_alloc&) {
                    recordFailure(outcome, [&] { return jobs[i].input + ": out of memory"; });
                } catch (const std::exception& error) {
                    recordFailure(outcome,
                                  [&] { return jobs[i].input + ": " + std::string(error.what()); });
                }
                // Reached after a failure as well as a success, so the count arrives at the total
                // either way.
                progress.advance();
            });
        }
        guard.check();
        // A job that converted well can still fail here, which is why failures are counted only
        // after this loop. The ticket is used as an index into the outcomes, so it has to be the
        // number that convert was given. An empty report stands for a failure that had no memory
        // for its words.
        for (auto& [ticket, report] : publisher.finish()) {
            if (report.empty()) {
                outcomes[ticket].failed = true;
                outcomes[ticket].outOfMemory = true;
            } else {
                recordFailure(outcomes[ticket], [&] { return std::move(report); });
            }
        }
    }

    // Messages are held back until all the work is over and then printed in job order, warnings
    // first, whatever order the tasks finished in.
    for (const Outcome& outcome : outcomes) {
        if (outcome.warning.has_value()) {
            reportFailure(*outcome.warning);
        }
    }
    std::size_t failed = 0;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const Outcome& outcome = outcomes[i];
        if (outcome.outOfMemory) {
            reportFailure(jobs[i].input + ": out of memory");
        } else if (!outcome.report.empty()) {
            reportFailure(outcome.report);
        }
        failed += outcome.failed ? 1U : 0U;
    }
    if (failed == 0) {
        return EXIT_OK;
    }
    // The total takes in refused and skipped jobs too: two failures among five jobs print "2 of 5
    // files failed". A single job's own report says enough.
    if (jobs.size() > 1) {
        std::fprintf(stderr, "macpaint: %zu of %zu files failed\n", failed, jobs.size());
    }
    return EXIT_FAILED;
}

Destination destinationOf(const std::string& command, const Arguments& arguments)
{
    Destination destination{arguments.value("output"), arguments.value("directory")};
    if (arguments.operands().empty()) {
        throw UsageError(command, "no input file");
    }
    // The two flags are equal when both options are given or neither is, so one comparison refuses
    // both cases. Past this point exactly one of them is set, which jobsOf relies on.
    if (destination.output.has_value() == destination.directory.has_value()) {
        throw UsageError(command, "give either -o OUT or -d DIR");
    }
    if (destination.output.has_value() && arguments.operands().size() > 1) {
        throw UsageError(command, "-o takes one input; write several with -d DIR");
    }
    return destination;
}

BatchSettings batchSettingsOf(const std::string& command, const Arguments& arguments,
                              const std::string& verb)
{
    constexpr std::int32_t MAX_JOBS = 1024;
    BatchSettings settings;
    settings.verb = verb;
    settings.keepExisting = arguments.has("no-clobber");
    settings.detailed = arguments.has("verbose");
    const std::optional<std::string> jobs = arguments.value("jobs");
    // Parsed even when there is one input and the value goes unused, so -j is checked the same way
    // for any number of inputs. The lower bound of 1 keeps the later cast to unsigned from
    // wrapping.
    const std::optional<std::int32_t> asked =
        jobs.has_value() ? std::optional(parseInteger(command, "-j", *jobs, 1, MAX_JOBS))
                         : std::nullopt;
    // Even a count asked for is cut to what the limits leave room for, so
    // that no file fails for want of descriptors or memory the other jobs
    // hold. One input is one job, with no limit to read.
    settings.jobs = arguments.operands().size() == 1 ? 1U
                    : asked.has_value() ? jobsWithinLimits(static_cast<unsigned>(*asked))
                                        : defaultJobCount();
    return settings;
}

FolderNaming folderNamingOf(const std::string& command, const Arguments& arguments,
                            const Destination& destination)
{
    const FolderNaming naming{arguments.has("keep-extension"), arguments.has("recursive")};
    // Both options only affect names made up under a folder, so they mean nothing with -o. When
    // both are given, the message names -r.
    if ((naming.keepExtension || naming.recursive) && !destination.directory.has_value()) {
        throw UsageError(command, std::string(naming.recursive ? "-r" : "--keep-extension") +
                                      " names the files of a folder: give -d DIR");
    }
    return naming;
}

namespace {

// What makes two jobs one: the same file (device and inode, links
// followed; the path itself for one that is not there) to the same output.
using JobKey = std::tuple<dev_t, ino_t, std::string, std::string>;

// An input that exists is identified by device and inode with an empty path, a missing one by its
// normalised path with zeros. The output is part of the key, so a file and a link to it under
// another name stay two jobs when their outputs differ.
[[nodiscard]] JobKey keyOf(const Job& job)
{
    const std::string output = std::filesystem::path(job.output).lexically_normal().string();
    struct stat status {};
    if (::stat(job.input.c_str(), &status) == 0) {
        return {status.st_dev, status.st_ino, "", output};
    }
    return {0, 0, std::filesystem::path(job.input).lexically_normal().string(), output};
}

[[nodiscard]] bool isFolder(const std::string& path)
{
    struct stat status {};
    // A path that cannot be examined counts as no folder, so a missing input becomes an ordinary
    // job and fails alone instead of stopping the run.
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

[[nodiscard]] bool isHidden(const std::filesystem::path& path)
{
    return path.filename().string().starts_with('.');
}

// The files of the folder's tree, in order of their paths, as paths within
// it. Links to files are taken, links to folders not followed.
[[nodiscard]] std::vector<std::filesystem::path> filesOfTree(const std::string& root,
                                                             const std::string& outputFolder)
{
    namespace fs = std::filesystem;
    // Holds the errors of the walk itself, which end the loop and are thrown after it. Errors
    // about single entries go to a separate variable, so an entry that cannot be examined, such as
    // a dangling link, is passed over.
    std::error_code error;
    std::vector<fs::path> files;
    fs::recursive_directory_iterator entry(root, error);
    for (; !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
        const fs::path& path = entry->path();
        std::error_code ignored;
        // Hidden folders are skipped with everything below them, and so is an output folder lying
        // inside the tree, whose earlier results would otherwise become inputs. equivalent()
        // compares the folders themselves, not their spelling. The root is not an entry of its own
        // walk, so neither test applies to it.
        if (isHidden(path) ||
            (entry->is_directory(ignored) && fs::equivalent(path, outputFolder, ignored))) {
            entry.disable_recursion_pending();
            continue;
        }
        if (entry->is_regular_file(ignored)) {
            // With root "in", the file "in/sub/a.png" is kept as "sub/a.png", which lets the
            // output repeat the subfolder.
            files.push_back(path.lexically_relative(root));
        }
    }
    if (error) {
        throw Failure(root, "cannot read the folder: " + error.message());
    }
    // A directory is listed in no particular order; sorting makes the order of jobs and of their
    // reports repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

std::vector<Job> jobsIntoFolder(const std::string& command, const std::vector<std::string>& inputs,
                                const std::string& folder, const std::string& extension,
                                const FolderNaming& naming)
{
    std::vector<Job> jobs;
    std::set<JobKey> seen;
    // The first of several equal jobs keeps its place and later ones are dropped silently. Without
    // this, a file given twice would be refused for sharing an output with itself.
    const auto once = [&](Job job) {
        if (seen.insert(keyOf(job)).second) {
            jobs.push_back(std::move(job));
        }
    };
    const auto add = [&](const std::string& input, std::filesystem::path name) {
        // With the extension ".pbm", "sub/a.png" becomes "sub/a.png.pbm" when extensions are kept
        // and "sub/a.pbm" otherwise. The extension must bring its own dot, since += adds none.
        if (naming.keepExtension) {
            name += extension;
        } else {
            name.replace_extension(extension);
        }
        once(Job{input, (std::filesystem::path(folder) / name).string(), std::nullopt});
    };
    for (const std::string& input : inputs) {
        if (input == "-") {
            throw UsageError(command, "standard input has no name to write it under in " + folder +
                                          ": give -o OUT");
        }
        if (isFolder(input)) {
            if (!naming.recursive) {
                // A refusal rather than an exception, so the other inputs are still converted.
                // runBatch records it as a failure without looking at the output.
                once(Job{input, folder, input + ": a folder; -r converts the files of its tree"});
                continue;
            }
            for (const std::filesystem::path& file : filesOfTree(input, folder)) {
                // The joined path is the one to read from; the path within the tree only names the
                // output.
                add((std::filesystem::path(input) / file).string(), file);
            }
            continue;
        }
        const std::filesystem::path name = std::filesystem::path(input).filename();
        // The name is empty for a path ending in a slash, such as "a/" where a is not a folder.
        if (name.empty() || name == "." || name == "..") {
            throw UsageError(command, "'" + input + "' names no file");
        }
        add(input, name);
    }
    return jobs;
}

std::vector<Job> jobsOf(const std::string& command, const std::vector<std::string>& inputs,
                        const Destination& destination, const std::string& extension,
                        const FolderNaming& naming)
{
    if (destination.output.has_value()) {
        // Relies on destinationOf having made sure that -o comes with exactly one input; front()
        // needs at least one, and further ones would be ignored.
        return {Job{inputs.front(), *destination.output, std::nullopt}};
    }
    return jobsIntoFolder(command, inputs, *destination.directory, extension, naming);
}

void makeFolder(const std::string& folder)
{
    struct stat status {};
    // A link to a folder passes, as stat() follows links. When stat() fails for any reason,
    // create_directories tries, and its error is the one reported.
    if (::stat(folder.c_str(), &status) == 0) {
        if (!S_ISDIR(status.st_mode)) {
            throw Failure(folder, "not a directory");
        }
        return;
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        throw Failure(folder, "cannot create the folder: " + error.message());
    }
}

void makeFolders(const std::string& folder, const std::vector<Job>& jobs)
{
    // Made first and regardless of the jobs, so the folder exists even when the list is empty.
    makeFolder(folder);
    std::set<std::string> made;
    for (const Job& job : jobs) {
        const std::string parent = std::filesystem::path(job.output).parent_path().string();
        // Many outputs share a parent, so the set keeps each one from being examined more than
        // once.
        if (made.insert(parent).second) {
            makeFolder(parent);
        }
    }
}

} // namespace cli
