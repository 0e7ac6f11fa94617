// Many inputs, each converted to its own output, in parallel. Before any
// work every output is examined (what is at its path, whether it may be
// written, whether two inputs would write it); during the work files are
// published as they complete; at the end every failure is told in the
// order of the inputs.
#ifndef CLI_BATCH_H
#define CLI_BATCH_H

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands/command_line.h"
#include "cli/publish/outputs.h"
#include "cli/publish/publisher.h"
#include "cli/publish/scratch.h"

namespace cli {

struct Job {
    std::string input;
    std::string output;
    // Why the input is refused before any work, if it is ("input: reason").
    std::optional<std::string> refusal;
};

struct BatchSettings {
    unsigned jobs = 1;
    bool keepExisting = false; // leave outputs that exist alone
    bool detailed = false;     // the module's result codes in messages
    std::string verb;          // for the progress line: "decoded"
};

// Converts one input and gives its warning, if any; throws Failure (or
// std::bad_alloc) when it fails. Temporary files come from `scratch`.
using Converter = std::function<std::optional<std::string>(
    const std::string& input, const OutputTarget& target, Publisher& publisher,
    Scratch& scratch, std::size_t ticket)>;

// Returns the exit status: EXIT_OK when nothing failed.
[[nodiscard]] int runBatch(const std::vector<Job>& jobs, const BatchSettings& settings,
                           const Converter& convert);

// Where a command's outputs go: OUT for its one input (-o), or a folder
// for each of many (-d); exactly one of the two is set.
struct Destination {
    std::optional<std::string> output;
    std::optional<std::string> directory;
};

// The destination of the arguments, with their inputs checked against it:
// at least one input, one of -o and -d, and -o for one input alone. Throws
// UsageError otherwise.
[[nodiscard]] Destination destinationOf(const std::string& command, const Arguments& arguments);

// The settings the batch options give (-j, -n, -v); verb names the work
// done to a file in the progress line ("decoded").
[[nodiscard]] BatchSettings batchSettingsOf(const std::string& command, const Arguments& arguments,
                                            const std::string& verb);

// How the inputs of a run into a folder (-d) are found and named there.
struct FolderNaming {
    // photo.jpg to photo.jpg.mac rather than photo.mac (--keep-extension),
    // so that inputs told apart by their extensions alone keep apart.
    bool keepExtension = false;
    // A folder among the inputs stands for the files of its tree, each
    // written under the output folder at its path within the tree
    // (-r, --recursive).
    bool recursive = false;
};

// The naming the options give (--keep-extension, -r). Throws UsageError
// for either without -d.
[[nodiscard]] FolderNaming folderNamingOf(const std::string& command, const Arguments& arguments,
                                          const Destination& destination);

// Each input into the folder, named after it with the extension changed
// (or added), a folder's files under their paths within it when the naming
// is recursive. An input named twice (the same file to the same output)
// is one job. A folder's hidden files and folders (".name") are left out,
// and so is the output folder where it lies within. Throws UsageError for
// an input that names no file, Failure for a folder that cannot be read.
[[nodiscard]] std::vector<Job> jobsIntoFolder(const std::string& command,
                                              const std::vector<std::string>& inputs,
                                              const std::string& folder,
                                              const std::string& extension,
                                              const FolderNaming& naming = {});

// The one input to OUT, or each input into the folder as jobsIntoFolder
// names it.
[[nodiscard]] std::vector<Job> jobsOf(const std::string& command,
                                      const std::vector<std::string>& inputs,
                                      const Destination& destination, const std::string& extension,
                                      const FolderNaming& naming = {});

// Makes the folder, and those above it, when it does not exist. Throws
// Failure when it cannot, or when the path is something else.
void makeFolder(const std::string& folder);

// Makes the output folder and every folder the jobs' outputs go into.
void makeFolders(const std::string& folder, const std::vector<Job>& jobs);

} // namespace cli

#endif // CLI_BATCH_H
