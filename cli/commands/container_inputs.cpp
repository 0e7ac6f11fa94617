/*
 * Makes each picture inside a container usable as an input of its own. A container is read whole
 * into memory and walked, and visitPictures passes on the files whose data fork the module
 * recognises, together with the entries that carry an error. forEachPicture uses each picture at
 * once through a temporary copy of its fork. collectPictures instead appends the forks to one
 * shared ForkStore and records where each lies, its digest and its output name, from which
 * manifestLine later writes a line of JSON.
 */
#include "cli/commands/container_inputs.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <ctime>
#include <filesystem>

#include "cli/errors.h"
#include "cli/module/macpaint_io.h"
#include "cli/module/results.h"
#include "cli/publish/descriptor.h"
#include "cli/sha256.h"
#include "cli/text.h"
#include "libmacpaint/src/mac_roman.h"

namespace cli {
namespace {

constexpr std::size_t SNIFF_BYTES = 4096;
// The longest file name most file systems keep.
constexpr std::size_t LONGEST_PART = 255;

// One part of a path inside a container as a file name of its own.
[[nodiscard]] std::string safePart(std::string_view part)
{
    // As parts of a path these two would mean the folder itself and its parent, so ".." could lead
    // out of the output folder.
    if (part == ".") {
        return "_";
    }
    if (part == "..") {
        return "__";
    }
    std::string safe;
    for (const char c : part.substr(0, LONGEST_PART)) {
        // Where char is signed, a byte from 0x80 up would be negative and pass for a control
        // character; as unsigned it is kept.
        const auto byte = static_cast<unsigned char>(c);
        safe += byte < 0x20 || byte == 0x7F ? '_' : c;
    }
    return safe;
}

// Empty parts are dropped, so a leading slash cannot make the path absolute and replace what out
// already holds. "/a//../b" appends "a", "__" and "b".
void appendSafeParts(std::filesystem::path& out, std::string_view path)
{
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        if (!part.empty()) {
            out /= safePart(part);
        }
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    }
}

// The name inside the folder with the output's extension for its own, as a
// file's is changed, and " (N)" where it is taken.
[[nodiscard]] std::string freeName(std::filesystem::path stem, const std::string& extension,
                                   std::set<std::string>& used)
{
    stem.replace_extension();
    std::string name = stem.string() + extension;
    // Compares with the names handed out so far, not with the disk. "Art.one" and "Art.two" with
    // the extension ".png" become "Art.png" and "Art (2).png".
    for (int n = 2; used.contains(name); ++n) {
        name = stem.string() + " (" + std::to_string(n) + ")" + extension;
    }
    used.insert(name);
    return name;
}

} // namespace

// Empty text stands for a value that is absent, and gives a bare null instead of a quoted string.
std::string jsonOrNull(const std::string& text)
{
    return text.empty() ? "null" : jsonString(text);
}

std::vector<std::uint8_t> containerBytes(const ModuleInput& input,
                                         const TemporaryFiles& temporaryFiles)
{
    return input.with([&](const std::string& name) {
        InputFile file(name);
        file.makeSeekable(temporaryFiles);
        // The limit is checked before the buffer is allocated, so an input that is too large costs
        // no memory for its contents.
        if (file.size() > MAX_INPUT_BYTES) {
            file.fail("larger than the " + std::to_string(MAX_INPUT_BYTES) +
                      " bytes a container may have");
        }
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.size()));
        file.readExactly(bytes);
        return bytes;
    });
}

// Null covers "-", anything but a regular file, a file that cannot be read and an unknown kind
// alike. It is no error here: forEachPicture then uses the operand as an ordinary input.
const containers::ContainerKind* containerKindOfFile(const std::string& path)
{
    if (path == "-") {
        return nullptr;
    }
    // O_NONBLOCK keeps the open from waiting on a pipe that has no writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one; fstat then rules both out.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat status {};
    if (!file.valid() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return nullptr;
    }
    std::array<std::uint8_t, SNIFF_BYTES> head{};
    const ssize_t got = ::pread(file.get(), head.data(), head.size(), 0);
    if (got <= 0) {
        return nullptr;
    }
    // Only the bytes really read are judged, so the zeros that fill the array after a short file
    // do not count as its content.
    return containers::containerKindOf(std::span(head).first(static_cast<std::size_t>(got)));
}

Descriptor copyOfFork(Scratch& scratch, const std::string& subject,
                      std::span<const std::uint8_t> fork)
{
    Descriptor copy = scratch.unnamedFile(subject);
    if (const int error = writeAll(copy.get(), fork); error != 0) {
        throw Failure(subject, "cannot copy: " + systemError(error));
    }
    return copy;
}

// Opening this name reaches the file behind the descriptor even when no folder lists it, and
// starts at its beginning. The name holds only in this process and while copy stays open.
std::string openableName(const Descriptor& copy)
{
    return "/proc/self/fd/" + std::to_string(copy.get());
}

// The module is not asked about an empty fork, whose data pointer may be null.
bool isMacPaint(const FilterModule& module, std::span<const std::uint8_t> fork)
{
    return !fork.empty() &&
           macpaint_probe_memory(module.get(), fork.data(), fork.size(), 0, nullptr) == MACPAINT_OK;
}

std::string fourCCText(const std::optional<containers::FourCC>& code)
{
    return code ? macpaint::fromMacRoman(std::string_view(code->data(), code->size())) : "";
}

// Seconds since 1970 in UTC: 0 gives "1970-01-01T00:00:00Z", which is distinct from no date at
// all. A date that cannot be split into its parts or does not fit the buffer gives empty text, and
// so null in the manifest.
std::string dateText(const std::optional<std::int64_t>& date)
{
    if (!date) {
        return "";
    }
    const auto seconds = static_cast<std::time_t>(*date);
    std::tm parts{};
    std::array<char, 32> text{};
    if (gmtime_r(&seconds, &parts) == nullptr ||
        std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &parts) == 0) {
        return "";
    }
    return text.data();
}

void visitPictures(const ModuleInput& input, const FilterModule& module,
                   const TemporaryFiles& temporaryFiles, const PictureVisitor& visit)
{
    const std::vector<std::uint8_t> bytes = containerBytes(input, temporaryFiles);
    // The kind is worked out from the whole content here, not taken from the look at the first
    // bytes in containerKindOfFile.
    const containers::ContainerKind* const kind = containers::containerKindOf(bytes);
    if (kind == nullptr) {
        throw Failure(input.subject(), "not a container this program reads");
    }
    containers::walk(bytes, *kind, [&](containers::Walked&& walked) {
        const containers::MacFile& file = walked.found.file;
        // An entry with an error skips the probe and is passed on, so a visitor must look at
        // found.error before it uses the fork.
        if (walked.found.error.empty() && !isMacPaint(module, file.dataFork)) {
            return true;
        }
        std::string subject = input.subject();
        // Starts at 1 because the first link is the container itself, which input.subject()
        // already names. A file "Art" in "inner" in "outer" becomes "outer: inner: Art".
        for (std::size_t link = 1; link < walked.chain.size(); ++link) {
            subject += ": " + walked.chain[link].path;
        }
        subject += ": " + file.path;
        // file refers into walked, so the subject has to be complete before walked is given away.
        visit(std::move(walked), std::move(subject));
        return true;
    });
}

void forEachPicture(const std::vector<std::string>& operands, const FilterModule& module,
                    Scratch& scratch, const std::function<void(const ModuleInput&)>& use,
                    const std::function<void(const Failure&)>& failed)
{
    const TemporaryFiles temporaryFiles = [&scratch](const std::string& subject) {
        return scratch.unnamedFile(subject);
    };
    for (const std::string& operand : operands) {
        try {
            const ModuleInput input(operand, temporaryFiles);
            if (containerKindOfFile(operand) == nullptr) {
                use(input);
                continue;
            }
            visitPictures(input, module, temporaryFiles,
                          [&](containers::Walked&& walked, std::string&& subject) {
                              // This inner try keeps a failure to its own picture: it is reported
                              // and the walk goes on. A failure caught by the outer one ends the
                              // operand, and the next operand follows.
                              try {
                                  if (!walked.found.error.empty()) {
                                      throw Failure(subject, walked.found.error);
                                  }
                                  Descriptor copy =
                                      copyOfFork(scratch, subject, walked.found.file.dataFork);
                                  // The input is a temporary that owns the copy, so use must not
                                  // keep a reference to it after returning.
                                  use(ModuleInput(subject, std::move(copy)));
                              } catch (const Failure& failure) {
                                  failed(failure);
                              }
                          });
        } catch (const containers::Damaged& damaged) {
            failed(Failure(operand, damaged.what()));
        } catch (const Failure& failure) {
            failed(failure);
        }
    }
}

std::uint64_t ForkStore::add(Scratch& scratch, const std::string& subject,
                             std::span<const std::uint8_t> fork)
{
    if (!file_.valid()) {
        file_ = scratch.unnamedFile(subject);
    }
    if (const int error = writeAll(file_.get(), fork); error != 0) {
        throw Failure(subject, "cannot copy: " + systemError(error));
    }
    // The offset is the size before this fork: after one of 100 bytes, a fork of 40 starts at 100
    // and leaves size_ at 140.
    const std::uint64_t offset = size_;
    size_ += fork.size();
    return offset;
}

std::vector<std::uint8_t> ForkStore::read(const std::string& subject, std::uint64_t offset,
                                          std::uint64_t size) const
{
    std::vector<std::uint8_t> fork(static_cast<std::size_t>(size));
    const ssize_t got = readAll(file_.get(), fork, static_cast<off_t>(offset));
    // A negative result is a negated error number. A read that merely ends early has none, and is
    // reported as EIO.
    if (got < 0 || static_cast<std::uint64_t>(got) != size) {
        throw Failure(subject, "cannot read its copy: " +
                                   systemError(got < 0 ? static_cast<int>(-got) : EIO));
    }
    return fork;
}

void collectPictures(const std::string& operand, const ModuleInput& input,
                     const FilterModule& module, Scratch& scratch, const std::string& folder,
                     const std::string& extension, std::set<std::string>& used,
                     std::vector<ContainerPicture>& pictures, ForkStore& forks)
{
    const TemporaryFiles temporaryFiles = [&scratch](const std::string& subject) {
        return scratch.unnamedFile(subject);
    };
    visitPictures(input, module, temporaryFiles,
                  [&](containers::Walked&& walked, std::string&& subject) {
        containers::MacFile& file = walked.found.file;
        ContainerPicture picture;
        picture.container = operand;
        picture.subject = std::move(subject);
        // The digest and the size must be taken before the fork is swapped away below. An entry
        // with an error gets a digest too, but no stored fork and no output name.
        picture.digest = sha256Hex(file.dataFork);
        if (walked.found.error.empty()) {
            picture.forkOffset = forks.add(scratch, picture.subject, file.dataFork);
            picture.forkSize = file.dataFork.size();
            // Swapped away, not cleared: a cleared vector keeps its memory.
            std::vector<std::uint8_t>().swap(file.dataFork);
            std::filesystem::path stem;
            // Only the last part of the container's own path is used. "in/disk.img" holding
            // "inner.x" with "Art.y" gives "disk.img/inner.x/Art.png" under the folder for the
            // extension ".png": only the final part changes its extension.
            appendSafeParts(stem, std::filesystem::path(input.subject()).filename().string());
            for (std::size_t link = 1; link < walked.chain.size(); ++link) {
                appendSafeParts(stem, walked.chain[link].path);
            }
            appendSafeParts(stem, file.path.empty() ? "untitled" : file.path);
            picture.output = freeName(std::filesystem::path(folder) / stem, extension, used);
        }
        // Comes last because file still refers into walked; the fork is already gone from it
        // unless the entry had an error.
        picture.walked = std::move(walked);
        pictures.push_back(std::move(picture));
    });
}

std::string chainJson(const std::string& operand, const std::vector<containers::Link>& chain)
{
    std::string text;
    for (const containers::Link& link : chain) {
        // The first link is recognised by its address, not by its path, and shows the operand as
        // the user gave it.
        text += std::string(text.empty() ? "[" : ",") + "{\"kind\":" + jsonString(link.kind) +
                ",\"path\":" + jsonString(&link == &chain.front() ? operand : link.path) + "}";
    }
    return text.empty() ? "[]" : text + "]";
}

std::string manifestLine(const ContainerPicture& picture, const std::string& folder,
                         const std::string& result)
{
    const containers::MacFile& file = picture.walked.found.file;
    const std::string output =
        picture.output.empty()
            ? ""
            : std::filesystem::path(picture.output).lexically_relative(folder).string();
    return "{\"chain\":" + chainJson(picture.container, picture.walked.chain) +
           ",\"path\":" + jsonString(file.path) + ",\"macName\":" + jsonString(file.macName) +
           ",\"type\":" + jsonOrNull(fourCCText(file.type)) +
           ",\"creator\":" + jsonOrNull(fourCCText(file.creator)) +
           ",\"created\":" + jsonOrNull(dateText(file.created)) +
           ",\"modified\":" + jsonOrNull(dateText(file.modified)) +
           ",\"output\":" + jsonOrNull(output) + ",\"result\":" + jsonString(result) +
           ",\"sha256\":" + jsonString(picture.digest) + "}";
}

} // namespace cli
