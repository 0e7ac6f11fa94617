// Output files that appear under their name only once they are complete,
// even across a crash.
//
// Each output is written under a unique hidden name (".macpaint-XXXXXX")
// in the output's own folder, so that the final rename is atomic. Complete files are published in groups by one
// thread: the group's data is flushed to disk (a large group's with one
// syncfs, a small one's with each file's flush, issued together), then each
// file is renamed onto its output's name, then each folder touched is
// flushed. A single output, published on the calling thread, is flushed
// as it is handed over, through the descriptor that wrote it. A crash
// leaves either the old output or the complete new one.
//
// A publisher that is not in the background (a single output) stages with
// no name at all where the file system can (O_TMPFILE): the file gets its
// hidden name only once it is complete and flushed, for the moment of the
// rename, so a crash leaves nothing behind, and it takes no lock. Should a
// batch's clean-up take that name away in that moment, it is named again.
//
// Every run that stages named files in a folder holds a shared lock on the
// folder's ".macpaint.lock" for as long as it runs. A run that gets the
// lock exclusively knows that no other run is alive there, so any staged
// names it finds (files, or a scratch folder) were left by a run that was
// killed: it removes those of its own user. Another user may have replaced
// the lock in a folder all write to, so it says nothing of their runs. A
// lock that cannot serve is set aside (FolderLock). (Temporary files are
// Scratch's, scratch.h.)
#ifndef CLI_PUBLISHER_H
#define CLI_PUBLISHER_H

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/publish/descriptor.h"

namespace cli {

class Publisher;

// The threads that may help the publishing thread flush a group, each
// holding one descriptor at a time: fewer under a low limit on descriptors,
// so that most are left to the jobs.
[[nodiscard]] std::size_t flushHelperLimit() noexcept;

// A file being written under its staged name. Goes away with its file
// unless it is handed to Publisher::publish.
class StagedFile {
public:
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&&) = delete;
    ~StagedFile();

    [[nodiscard]] int descriptor() const noexcept { return file_.get(); }

private:
    friend class Publisher;
    StagedFile(Publisher& owner, std::string path, std::string target, std::string subject,
               Descriptor file) noexcept;

    Publisher* owner_;
    std::string path_;    // empty while the file has no name
    std::string target_;  // the file it replaces or becomes
    std::string subject_; // the output as the user named it, for messages
    Descriptor file_;
};

// What a staged file takes from the regular file it replaces.
struct Replaced {
    mode_t mode; // the permission bits
    uid_t owner;
    gid_t group;
};

class Publisher {
public:
    // With `keepExisting`, an output whose name exists when its turn comes
    // is left as it is (and reported so). With `inBackground`, a thread of
    // its own publishes each group as it comes, while the jobs go on;
    // without it, as for a single output, where nothing would overlap the
    // thread's cost, finish() publishes everything on the calling thread,
    // and files are staged with no name where they can be.
    Publisher(bool keepExisting, bool inBackground);
    Publisher(const Publisher&) = delete;
    Publisher& operator=(const Publisher&) = delete;
    // Publishes nothing more: whatever was not published is removed.
    ~Publisher();

    // A new staged file that will become `target` (a path to a regular file
    // or to nothing yet), in the same folder. The file takes the permission bits (and, where the process may
    // set them, the owner and group) of the file it replaces, or those a new
    // file would get. Throws Failure naming `subject`.
    [[nodiscard]] StagedFile stage(const std::string& target,
                                   const std::optional<Replaced>& replaced,
                                   const std::string& subject);

    // Hands over a complete file; `ticket` identifies it in failures().
    void publish(StagedFile file, std::size_t ticket);

    // Waits until everything handed over is published or has failed, and
    // gives the failures: the ticket and the report (empty when memory ran
    // out).
    [[nodiscard]] std::vector<std::pair<std::size_t, std::string>> finish();

    // For a program about to end on a signal: removes every staged file and
    // the locks, and publishes nothing more. Safe to call from any thread.
    void abandon() noexcept;

private:
    friend class StagedFile;

    struct Pending {
        std::string staged;
        std::string target;
        std::string subject;
        std::size_t ticket;
        bool settled; // published, or failed and removed
        // Flushed as it was handed over, through the descriptor it was
        // written by, and with what error (0: none).
        bool flushed;
        int flushError;
        // A file staged with no name (`staged` empty until it is named).
        Descriptor unnamed{};
    };

    // The shared lock on a folder's lock file, taken by the first file staged
    // there. A lock file that is a link or not a regular file, that cannot
    // be opened or that stays held exclusively is set aside with a warning:
    // the run goes on without it, and without the stale clean-up.
    class FolderLock {
    public:
        // Gives up waiting once `stopping` is set.
        FolderLock(const std::string& folder, const std::atomic<bool>& stopping);
        FolderLock(const FolderLock&) = delete;
        FolderLock& operator=(const FolderLock&) = delete;
        ~FolderLock();

        // Opened before any file was staged in the folder: the lock, or the
        // folder itself where the lock was set aside.
        [[nodiscard]] int descriptor() const noexcept
        {
            return lock_.valid() ? lock_.get() : folder_.get();
        }

    private:
        // Takes the lock; otherwise gives why it was set aside.
        [[nodiscard]] std::optional<std::string> take(const std::string& folder,
                                                      const std::atomic<bool>& stopping);

        std::string path_;
        Descriptor lock_;
        Descriptor folder_;
    };

    [[nodiscard]] StagedFile create(const std::string& folder, const std::string& target,
                                    const std::string& subject,
                                    const std::optional<Replaced>& replaced);
    // The owner, group and permission bits of a new staged file.
    void takeOver(const StagedFile& staged, const std::optional<Replaced>& replaced,
                  const std::string& subject) const;
    // Gives an unnamed file its output's name: 0, or the errno of the step
    // that failed.
    [[nodiscard]] int nameUnnamed(Pending& pending);
    void lockFolder(const std::string& folder, const std::string& subject);
    void remember(const std::string& staged);
    void forget(const std::string& staged) noexcept;
    void publishLoop();
    void publishGroup(std::vector<Pending>& group) noexcept;
    void publishSettling(std::vector<Pending>& group);
    void flushTogether(const std::vector<Pending>& group, std::vector<int>& errors) const;
    void flushFileSystems(const std::vector<Pending>& group, std::vector<int>& errors);

    const bool keepExisting_;
    const bool inBackground_;
    const mode_t newFileMode_;
    // Threads besides the publishing one; none for a publisher on the
    // calling thread, whose groups are of one file.
    const std::size_t flushHelpers_;

    // Held shared while a staged name is created or renamed, exclusively by
    // abandon(), so that it sees every name.
    std::shared_mutex gate_;
    bool abandoned_ = false;

    std::mutex namesMutex_;
    std::set<std::string> stagedNames_;
    // Looked up for every file, added to once a folder.
    std::shared_mutex locksMutex_;
    std::map<std::string, std::unique_ptr<FolderLock>> locks_;
    // Held while a lock is taken, and by abandon(), after which no lock is
    // taken.
    std::mutex takingMutex_;
    bool locksAbandoned_ = false;
    std::atomic<bool> stopping_{false}; // set by abandon() first

    std::mutex queueMutex_;
    std::condition_variable queueChanged_;
    std::vector<Pending> queue_;
    // The failures; an empty report means memory ran out.
    std::vector<std::pair<std::size_t, std::string>> failures_;
    std::size_t published_ = 0;
    bool finishing_ = false;
    std::thread publisher_;
};

} // namespace cli

#endif // CLI_PUBLISHER_H
