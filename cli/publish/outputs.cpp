#include "cli/publish/outputs.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <optional>
#include <vector>

#include "cli/errors.h"

namespace cli {
namespace {

// As many links as the system itself follows in one path.
constexpr int MAX_LINKS = 40;

// The descriptor a name stands for when it is the program's own stream.
[[nodiscard]] std::optional<int> streamOf(const std::string& output)
{
    if (output == "-" || output == "/dev/stdout") {
        return STDOUT_FILENO;
    }
    if (output == "/dev/stderr") {
        return STDERR_FILENO;
    }
    constexpr std::string_view FD_FOLDER = "/dev/fd/";
    if (output.starts_with(FD_FOLDER) && output.size() > FD_FOLDER.size()) {
        int fd = -1;
        const char* const end = output.data() + output.size();
        const auto [stop, error] = std::from_chars(output.data() + FD_FOLDER.size(), end, fd);
        if (error == std::errc{} && stop == end) {
            return fd;
        }
    }
    return std::nullopt;
}

// Whether the link may be followed, by the kernel's own rule for the links
// it follows (fs.protected_symlinks): in a sticky folder that everyone may
// write to (/tmp), only a link of the caller's own or of the folder's
// owner's. Any other was planted by another user, who could point it at a
// file the caller may write and they may not.
[[nodiscard]] bool mayFollow(const std::filesystem::path& link, const struct stat& linkStatus)
{
    const std::filesystem::path parent = link.parent_path();
    struct stat folder {};
    if (::stat(parent.empty() ? "." : parent.c_str(), &folder) != 0) {
        return false;
    }
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return !shared || linkStatus.st_uid == ::geteuid() || linkStatus.st_uid == folder.st_uid;
}

// The path with its last part's symbolic links followed, as open() would
// follow them; a link that leads nowhere gives the path it would create.
// Throws Failure for a link that may not be followed.
[[nodiscard]] std::string followLinks(const std::string& output)
{
    std::filesystem::path path(output);
    for (int links = 0; links < MAX_LINKS; ++links) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return path.string();
        }
        if (!mayFollow(path, status)) {
            throw Failure(output, "cannot write: " + path.string() +
                                      " is another user's symbolic link in a shared folder "
                                      "(sticky, writable by all); it is not followed");
        }
        std::vector<char> target(PATH_MAX);
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0) {
            throw Failure(output, "cannot write: " + systemError(errno));
        }
        const std::filesystem::path next(std::string(target.data(), static_cast<std::size_t>(length)));
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    throw Failure(output, "cannot write: " + systemError(ELOOP));
}

} // namespace

void refuseFolderOutput(const std::string& command, const std::optional<std::string>& output)
{
    struct stat status {};
    if (output.has_value() && !streamOf(*output).has_value() &&
        ::stat(output->c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        throw UsageError(command, "'" + *output + "' is a folder: -o names the file to write; to "
                                  "write into the folder, give -d " + *output);
    }
}

std::string outputFileName(const std::string& output)
{
    const std::string name = std::filesystem::path(output).filename().string();
    if (name.empty() || name == "." || name == "..") {
        throw Failure(output, "not a file name");
    }
    return name;
}

OutputTarget examineOutput(const std::string& output)
{
    OutputTarget target;
    target.name = output;
    if (const std::optional<int> stream = streamOf(output)) {
        const int flags = ::fcntl(*stream, F_GETFL);
        if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
            throw Failure(output, "cannot write: " + systemError(flags < 0 ? errno : EBADF));
        }
        target.kind = OutputTarget::Kind::stream;
        target.descriptor = *stream;
        target.exists = true;
        return target;
    }
    target.path = followLinks(output);
    (void)outputFileName(target.path);
    struct stat status {};
    if (::stat(target.path.c_str(), &status) != 0) {
        // Nothing there yet; a folder that is missing shows when the file
        // is made.
        return target;
    }
    target.exists = true;
    if (S_ISDIR(status.st_mode)) {
        throw Failure(output, "cannot write: " + systemError(EISDIR));
    }
    if (!S_ISREG(status.st_mode)) {
        target.kind = OutputTarget::Kind::node;
        return target;
    }
    // Refused as the shell's '>' refuses it, though a rename could replace it.
    if (::faccessat(AT_FDCWD, target.path.c_str(), W_OK, AT_EACCESS) != 0) {
        throw Failure(output, "cannot write: " + systemError(errno));
    }
    target.replaced = Replaced{static_cast<mode_t>(status.st_mode & 07777), status.st_uid,
                               status.st_gid};
    return target;
}

Descriptor openNode(const OutputTarget& target)
{
    // The path was no link when it was examined; one put there since (by
    // another user, in a shared folder) is not followed.
    int fd = -1;
    do {
        fd = ::open(target.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        throw Failure(target.name, "cannot write: " + systemError(errno));
    }
    return Descriptor(fd);
}

void writeOutput(Publisher& publisher, const OutputTarget& target,
                 std::span<const std::uint8_t> bytes, std::size_t ticket)
{
    const auto check = [&](int error) {
        if (error != 0) {
            throw Failure(target.name, "cannot write: " + systemError(error));
        }
    };
    switch (target.kind) {
    case OutputTarget::Kind::stream:
        check(writeAll(target.descriptor, bytes));
        return;
    case OutputTarget::Kind::node:
        check(writeAll(openNode(target).get(), bytes));
        return;
    case OutputTarget::Kind::file:
        break;
    }
    StagedFile staged = publisher.stage(target.path, target.replaced, target.name);
    check(writeAll(staged.descriptor(), bytes));
    publisher.publish(std::move(staged), ticket);
}

} // namespace cli
