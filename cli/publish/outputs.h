// Where an output goes, told by what is at its path before any work, and
// writing it there.
//
//   "-", /dev/stdout, /dev/stderr, /dev/fd/N   the stream itself, written
//                                              where it stands
//   a device or named pipe                     written in place; it stays
//                                              what it was (a socket cannot
//                                              be opened, as with '>')
//   a regular file, or nothing yet             a new file staged beside it
//                                              and renamed onto it once
//                                              complete (Publisher)
//   a symbolic link                            followed: the file it leads
//                                              to is what is replaced
#ifndef CLI_OUTPUTS_H
#define CLI_OUTPUTS_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "cli/publish/publisher.h"

namespace cli {

struct OutputTarget {
    enum class Kind : std::uint8_t { file, node, stream };
    Kind kind = Kind::file;
    std::string name;    // as the user gave it, for messages
    std::string path;    // file: the file to write, links followed; node: the node
    int descriptor = -1; // stream: where to write
    bool exists = false; // something is at the path already
    std::optional<Replaced> replaced; // file: the regular file there now
};

// Throws Failure naming the output when it cannot be written at all: a
// folder, an existing file the user may not write, a closed descriptor.
[[nodiscard]] OutputTarget examineOutput(const std::string& output);

// -o OUT that names a folder already there (a link to one too) is a usage
// mistake: UsageError saying so and pointing at -d, which writes into one.
void refuseFolderOutput(const std::string& command, const std::optional<std::string>& output);

// The last part of a path. Throws Failure when the path names no file.
[[nodiscard]] std::string outputFileName(const std::string& output);

// Writes the bytes to the target: staged and handed to the publisher for a
// file (under `ticket`), straight away otherwise. Throws Failure naming the
// output.
void writeOutput(Publisher& publisher, const OutputTarget& target,
                 std::span<const std::uint8_t> bytes, std::size_t ticket);

// Opens a device or named pipe for writing, waiting for a reader as '>'
// does. Throws Failure naming the output.
[[nodiscard]] Descriptor openNode(const OutputTarget& target);

} // namespace cli

#endif // CLI_OUTPUTS_H
