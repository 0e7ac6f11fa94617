/*
 * Opens temporary files that keep no name, and clears up a folder needed on the way even if a
 * signal cuts the work short. A file is first asked for without a name; failing that, a Folder is
 * made, a file opened in it, and the name removed while the descriptor stays open. Folders in
 * being are listed in a set that the maker, the destructor and abandon change under one mutex.
 */
#include "cli/publish/scratch.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "cli/errors.h"

namespace cli {
namespace {

// The prefix of the program's hidden names, which a later run removes as
// stale where it finds them in a folder it writes to.
constexpr const char* FOLDER_TEMPLATE = "/.macpaint-XXXXXX";

[[nodiscard]] std::string temporaryFolder()
{
    const char* const folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? std::string(folder) : std::string("/tmp");
}

void removeFolder(const std::string& path) noexcept
{
    (void)::unlink((path + "/copy").c_str());
    (void)::rmdir(path.c_str());
}

} // namespace

Scratch::Folder::Folder(Scratch& owner, const std::string& subject)
    : owner_(owner), path_(temporaryFolder() + FOLDER_TEMPLATE)
{
    // Held over the test, the making and the listing, so abandon finds either a listed folder or
    // none, and no folder is made after it.
    const std::lock_guard lock(owner_.mutex_);
    if (owner_.abandoned_) {
        throw Failure(subject, "interrupted");
    }
    // mkdtemp writes the final name over the X's in path_, which file() and the set then use.
    if (::mkdtemp(path_.data()) == nullptr) {
        throw Failure(subject,
                      "cannot create a folder in " + temporaryFolder() + ": " + systemError(errno));
    }
    owner_.folders_.insert(path_);
}

Scratch::Folder::~Folder()
{
    const std::lock_guard lock(owner_.mutex_);
    // Nothing is erased if abandon has already emptied the set, so the folder is removed once
    // only.
    if (owner_.folders_.erase(path_) != 0) {
        removeFolder(path_);
    }
}

Descriptor Scratch::unnamedFile(const std::string& subject)
{
    const std::string folder = temporaryFolder();
    Descriptor file(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    int error = file.valid() ? 0 : errno;
    // EISDIR is what a kernel that does not know O_TMPFILE answers; other errors go straight to
    // the message.
    if (error == EOPNOTSUPP || error == EISDIR) {
        const Folder scratch(*this, subject);
        file = Descriptor(
            ::open(scratch.file().c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        // Read before scratch is destroyed at the end of the block, since its unlink and rmdir can
        // change errno.
        error = file.valid() ? 0 : errno;
    }
    if (error != 0) {
        throw Failure(subject,
                      "cannot make a temporary copy in " + folder + ": " + systemError(error));
    }
    return file;
}

void Scratch::abandon() noexcept
{
    const std::lock_guard lock(mutex_);
    abandoned_ = true;
    for (const std::string& folder : folders_) {
        removeFolder(folder);
    }
    folders_.clear();
}

} // namespace cli
