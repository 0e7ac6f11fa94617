// The program's private temporary files: copies of standard input and of
// other streams the module must read by name. Each is made in the folder for
// temporary files ($TMPDIR, or /tmp) with no name (O_TMPFILE); where the
// file system cannot do that, it is made in a private folder of its own
// (mode 0700, the file 0600 and O_EXCL) that goes, name and all, as soon as
// the file is open. So a temporary file lives only as long as its
// descriptor, and a signal in between removes the folder (abandon).
#ifndef CLI_SCRATCH_H
#define CLI_SCRATCH_H

#include <mutex>
#include <set>
#include <string>

#include "cli/publish/descriptor.h"

namespace cli {

class Scratch {
public:
    Scratch() = default;
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    // A private file with no name, open for reading and writing. Throws
    // Failure naming `subject`.
    [[nodiscard]] Descriptor unnamedFile(const std::string& subject);

    // For a program about to end on a signal: removes a folder being made
    // and makes no more. Safe to call from any thread.
    void abandon() noexcept;

private:
    // A private folder for the moment it takes to open a file in it; the
    // file, then the folder, are removed when it goes.
    class Folder {
    public:
        Folder(Scratch& owner, const std::string& subject);
        Folder(const Folder&) = delete;
        Folder& operator=(const Folder&) = delete;
        ~Folder();

        [[nodiscard]] std::string file() const { return path_ + "/copy"; }

    private:
        Scratch& owner_;
        std::string path_;
    };

    std::mutex mutex_;
    std::set<std::string> folders_;
    bool abandoned_ = false;
};

} // namespace cli

#endif // CLI_SCRATCH_H
