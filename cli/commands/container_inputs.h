// Containers given to the commands (list, decode -d): their bytes, the
// files inside that the module takes for MacPaint pictures, the safe names
// those are written under, and the manifest of a decode.
#ifndef CLI_CONTAINER_INPUTS_H
#define CLI_CONTAINER_INPUTS_H

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "cli/errors.h"
#include "cli/module/macpaint_io.h"
#include "cli/publish/descriptor.h"
#include "cli/publish/scratch.h"
#include "cli/readers/input_file.h"
#include "containers/containers.h"

namespace cli {

// The whole container `operand` ("-": standard input, copied first), at
// most MAX_INPUT_BYTES. Throws Failure naming it.
[[nodiscard]] std::vector<std::uint8_t> containerBytes(const ModuleInput& input,
                                                        const TemporaryFiles& temporaryFiles);

// The kind of container a regular file begins as (its first 4 KiB), null
// when none or when it is no regular file (a pipe is read once, as a
// picture).
[[nodiscard]] const containers::ContainerKind* containerKindOfFile(const std::string& path);

// A private, unnamed copy of a fork found in a container, for the module,
// which opens files by name: openableName is the name it opens it by.
// Throws Failure naming `subject`.
[[nodiscard]] Descriptor copyOfFork(Scratch& scratch, const std::string& subject,
                                    std::span<const std::uint8_t> fork);
[[nodiscard]] std::string openableName(const Descriptor& copy);

// Whether the module's probe takes the bytes for a MacPaint picture.
[[nodiscard]] bool isMacPaint(const FilterModule& module, std::span<const std::uint8_t> fork);

// A type or creator in UTF-8, "" for none; a date as "1985-01-24T12:00:00Z",
// "" for none.
[[nodiscard]] std::string fourCCText(const std::optional<containers::FourCC>& code);
[[nodiscard]] std::string dateText(const std::optional<std::int64_t>& date);
// A JSON string of the text, null for "".
[[nodiscard]] std::string jsonOrNull(const std::string& text);

// Each file inside the container `input` that the module takes for a
// MacPaint picture, and each file inside that cannot be read (its Found's
// error set), handed to `visit` with its subject: the container's name and
// each path inside, "art.zip: art/sun.hqx: Sun". Throws Failure naming the
// input when it is no container this program reads, or containers::Damaged.
using PictureVisitor = std::function<void(containers::Walked&& walked, std::string&& subject)>;
void visitPictures(const ModuleInput& input, const FilterModule& module,
                   const TemporaryFiles& temporaryFiles, const PictureVisitor& visit);

// The pictures given to a command that reads them (info, sheet): each
// operand ("-": standard input), or for one that is a container (told by
// its first bytes) each MacPaint picture inside, as a private copy of its
// data fork named "container: path inside". `use` is called for each; a
// Failure it throws, an operand that cannot be read, a damaged container
// and a file inside that cannot be read go to `failed`.
void forEachPicture(const std::vector<std::string>& operands, const FilterModule& module,
                    Scratch& scratch, const std::function<void(const ModuleInput&)>& use,
                    const std::function<void(const Failure&)>& failed);

// The data forks of the pictures a decode collects, kept in one private
// unnamed file (Scratch's) from when they are found until their jobs
// convert them, so that the memory of a run does not grow with the pictures
// its containers hold (an archive's may come to a gigabyte unpacked). Any
// number of jobs may read it at once.
class ForkStore {
public:
    ForkStore() noexcept = default;

    // Appends a fork; where it lies. The file is made with the first one.
    // Throws Failure naming `subject`.
    [[nodiscard]] std::uint64_t add(Scratch& scratch, const std::string& subject,
                                    std::span<const std::uint8_t> fork);
    // The `size` bytes at `offset`. Throws Failure naming `subject`.
    [[nodiscard]] std::vector<std::uint8_t> read(const std::string& subject, std::uint64_t offset,
                                                 std::uint64_t size) const;

private:
    Descriptor file_;
    std::uint64_t size_ = 0;
};

// A file found in a container that decode writes, or one it could not read
// (which the manifest lists with its error). A readable one's data fork is
// in the run's ForkStore, not in `walked`.
struct ContainerPicture {
    std::string container; // the operand
    containers::Walked walked;
    std::string subject;  // "art.zip: art/sun.hqx", for messages
    std::string output;   // in the folder; "" for an unreadable file
    std::string digest;   // SHA-256 of the data fork
    std::uint64_t forkOffset = 0; // in the ForkStore
    std::uint64_t forkSize = 0;
};

// Every MacPaint picture in the container `operand` and every file of it
// that cannot be read, each picture named inside `folder` after the
// container's file name and the paths inside (folders kept), every part made
// safe: "." and ".." become "_" and "__", NUL and control bytes '_', empty
// parts (a leading or doubled '/') dropped, the last part's extension
// replaced by `extension`; a name taken already (in `used`) gets " (2)",
// " (3)"... before the extension. Throws Failure naming the
// operand, or containers::Damaged.
void collectPictures(const std::string& operand, const ModuleInput& input,
                     const FilterModule& module, Scratch& scratch, const std::string& folder,
                     const std::string& extension, std::set<std::string>& used,
                     std::vector<ContainerPicture>& pictures, ForkStore& forks);

// The containers a file came through as JSON, the outermost first, each
// with its kind and its path inside the one around it (the outermost's the
// operand): [{"kind":"zip","path":"art.zip"},{"kind":"binhex","path":"a.hqx"}].
[[nodiscard]] std::string chainJson(const std::string& operand,
                                    const std::vector<containers::Link>& chain);

// A line of DIR/manifest.jsonl: the picture's container chain, path inside,
// Mac name, type, creator, dates, its output's name inside the folder, the
// result, and the SHA-256 of its data fork.
[[nodiscard]] std::string manifestLine(const ContainerPicture& picture, const std::string& folder,
                                       const std::string& result);

} // namespace cli

#endif // CLI_CONTAINER_INPUTS_H
