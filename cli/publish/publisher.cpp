#include "cli/publish/publisher.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "cli/errors.h"
#include "cli/publish/interrupts.h"

namespace cli {
namespace {

constexpr const char* STAGED_PREFIX = ".macpaint-";
constexpr std::size_t STAGED_UNIQUE_CHARS = 6; // the XXXXXX of mkostemp
constexpr const char* LOCK_NAME = ".macpaint.lock";
constexpr int LOCK_ATTEMPTS = 100;
constexpr int SHARED_LOCK_WAITS = 300;
constexpr std::chrono::milliseconds SHARED_LOCK_WAIT{10};
constexpr int REMOVE_ATTEMPTS = 8;
// Names tried for an unnamed file, each taken or taken away meanwhile.
constexpr int NAMING_ATTEMPTS = 16;
constexpr std::size_t LISTING_BYTES = 1024; // directory entries read at a time
// Deeper than a stale folder ever goes: the scratch folders of earlier
// versions held a folder for each '/' of a Mac name of 31 bytes, 16 at most.
constexpr int MAX_REMOVE_DEPTH = 32;
// A group's flushes are shared by up to this many threads, each with a few
// files at least: enough for the file system to gather them in one commit.
// Each opens one file at a time, so under a low limit on descriptors there
// are fewer of them, leaving most descriptors to the jobs.
constexpr std::size_t MAX_FLUSHERS = 32;
constexpr std::size_t FILES_PER_FLUSHER = 4;
constexpr rlim_t DESCRIPTORS_PER_FLUSHER = 16;
// A group of this many files or more is flushed with one syncfs of each
// folder's file system: one commit, where even flushes issued together cost
// several, though it also writes out whatever else waits on that file
// system. A smaller group, as a batch of one job makes, flushes each file.
constexpr std::size_t WHOLE_SYNC_FILES = 32;

[[nodiscard]] std::string folderOf(const std::string& path)
{
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// Whether the name is one that create() or a scratch folder makes: the
// prefix, six letters or digits; or, as earlier versions staged MacPaint
// files, those and a suffix that starts with ':'.
[[nodiscard]] bool isStagedName(const char* name) noexcept
{
    const std::size_t prefix = std::strlen(STAGED_PREFIX);
    if (std::strncmp(name, STAGED_PREFIX, prefix) != 0) {
        return false;
    }
    for (std::size_t i = 0; i < STAGED_UNIQUE_CHARS; ++i) {
        const char c = name[prefix + i];
        const bool unique = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!unique) {
            return false;
        }
    }
    const char after = name[prefix + STAGED_UNIQUE_CHARS];
    return after == '\0' || after == ':';
}

// Six letters or digits for a staged name, as mkostemp would choose them.
[[nodiscard]] std::string uniqueChars()
{
    constexpr std::string_view ALPHABET =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::array<unsigned char, STAGED_UNIQUE_CHARS> random{};
    if (::getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) {
        // Without the kernel's randomness, the clock's ticks and the process
        // make the name, different at each try; a name taken is tried again.
        auto ticks = static_cast<std::uint64_t>(
                         std::chrono::steady_clock::now().time_since_epoch().count()) ^
                     (static_cast<std::uint64_t>(::getpid()) << 40);
        for (unsigned char& byte : random) {
            byte = static_cast<unsigned char>(ticks);
            ticks = ticks >> 8 | ticks << 56;
            ticks *= 0x9E3779B97F4A7C15u;
        }
    }
    std::string unique;
    for (const unsigned char byte : random) {
        unique.push_back(ALPHABET[byte % ALPHABET.size()]);
    }
    return unique;
}

[[nodiscard]] bool namesSameFile(int fd, const std::string& path) noexcept
{
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// The shared lock, waited for a while: another run holds the lock
// exclusively only while it removes stale names, and one that holds it for
// longer is not a run. The wait ends when the program is stopping, or a
// signal waits for it.
[[nodiscard]] bool lockShared(int fd, const std::atomic<bool>& stopping) noexcept
{
    for (int wait = 0; wait < SHARED_LOCK_WAITS && !stopping && !interruptPending(); ++wait) {
        if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return false;
        }
        std::this_thread::sleep_for(SHARED_LOCK_WAIT);
    }
    return false;
}

// Removes `name` in the folder `parent` (AT_FDCWD: the working folder),
// and when it is a folder everything in it, with no memory allocated, so
// that it works when memory has run out. A folder is emptied again when a
// file was made in it while it was being emptied.
bool removeTree(int parent, const char* name, int depth = 0) noexcept
{
    if (::unlinkat(parent, name, 0) == 0 || errno == ENOENT) {
        return true;
    }
    if (errno != EISDIR || depth == MAX_REMOVE_DEPTH) {
        return false;
    }
    for (int attempt = 0; attempt < REMOVE_ATTEMPTS; ++attempt) {
        const Descriptor folder(
            ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder.valid()) {
            return errno == ENOENT;
        }
        // Passes over the entries until one finds nothing left to remove.
        bool removed = true;
        while (removed) {
            removed = false;
            if (::lseek(folder.get(), 0, SEEK_SET) != 0) {
                return false;
            }
            std::array<char, LISTING_BYTES> listing{};
            ssize_t got = 0;
            while ((got = ::getdents64(folder.get(), listing.data(), listing.size())) > 0) {
                for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
                    unsigned short length = 0;
                    std::memcpy(&length, listing.data() + at + offsetof(dirent64, d_reclen),
                                sizeof length);
                    const char* const entry = listing.data() + at + offsetof(dirent64, d_name);
                    at += length;
                    if (std::strcmp(entry, ".") == 0 || std::strcmp(entry, "..") == 0) {
                        continue;
                    }
                    if (!removeTree(folder.get(), entry, depth + 1)) {
                        return false;
                    }
                    removed = true;
                }
            }
            if (got < 0) {
                return false;
            }
        }
        if (::unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT) {
            return true;
        }
        if (errno != ENOTEMPTY) {
            return false;
        }
    }
    return false;
}

// A staged file or scratch folder, whichever it is. One that cannot be
// removed is left for the next run into the folder, which removes it as
// stale.
void removeStaged(const std::string& path) noexcept
{
    (void)removeTree(AT_FDCWD, path.c_str());
}

// Staged names left in the folder by runs of this user that are gone. In
// a folder others write to (/tmp) the lock proves nothing about their runs,
// which a user may replace it under, so only this user's own names count;
// in a sticky folder no one else can swap such a name for another's file.
void removeStale(const std::string& folder) noexcept
{
    std::vector<std::string> stale;
    {
        const std::unique_ptr<DIR, CloseFolder> listing(::opendir(folder.c_str()));
        if (listing == nullptr) {
            return;
        }
        const uid_t self = ::geteuid();
        while (const dirent* entry = ::readdir(listing.get())) {
            struct stat status {};
            if (isStagedName(entry->d_name) &&
                ::fstatat(::dirfd(listing.get()), entry->d_name, &status,
                          AT_SYMLINK_NOFOLLOW) == 0 &&
                status.st_uid == self) {
                try {
                    stale.push_back(folder + "/" + entry->d_name);
                } catch (...) {
                    return;
                }
            }
        }
    }
    for (const std::string& path : stale) {
        removeStaged(path);
    }
}

// The permission bits a new file gets: 0666 less the umask. The umask can
// be read only by setting it, so this runs before any other thread exists.
[[nodiscard]] mode_t newFileMode() noexcept
{
    const mode_t mask = ::umask(0);
    (void)::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

} // namespace

// The threads that may help the publishing thread flush: one flushing
// thread for each DESCRIPTORS_PER_FLUSHER descriptors, itself among them.
std::size_t flushHelperLimit() noexcept
{
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0) {
        return 0;
    }
    if (files.rlim_cur == RLIM_INFINITY) {
        return MAX_FLUSHERS;
    }
    const rlim_t flushers = std::max<rlim_t>(files.rlim_cur / DESCRIPTORS_PER_FLUSHER, 1);
    return static_cast<std::size_t>(std::min<rlim_t>(flushers - 1, MAX_FLUSHERS));
}

StagedFile::StagedFile(Publisher& owner, std::string path, std::string target,
                       std::string subject, Descriptor file) noexcept
    : owner_(&owner), path_(std::move(path)), target_(std::move(target)),
      subject_(std::move(subject)), file_(std::move(file))
{
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), path_(std::move(other.path_)),
      target_(std::move(other.target_)), subject_(std::move(other.subject_)),
      file_(std::move(other.file_))
{
}

StagedFile::~StagedFile()
{
    if (owner_ != nullptr && file_.valid()) {
        file_.reset();
        if (!path_.empty()) {
            (void)::unlink(path_.c_str());
            owner_->forget(path_);
        }
    }
}

Publisher::FolderLock::FolderLock(const std::string& folder, const std::atomic<bool>& stopping)
    : path_(folder + "/" + LOCK_NAME)
{
    const std::optional<std::string> refused = take(folder, stopping);
    if (!refused.has_value()) {
        return;
    }
    lock_.reset();
    // A wait cut short by the program's stop is nothing to warn of.
    if (stopping || interruptPending()) {
        return;
    }
    reportFailure(path_ + ": warning: " + *refused +
                  "; the run goes on without it, and files left in the folder by killed runs "
                  "stay");
    // Without a lock the folder itself is what the group's syncfs goes
    // through.
    folder_ = Descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder_.valid()) {
        throw std::system_error(errno, std::generic_category());
    }
}

std::optional<std::string> Publisher::FolderLock::take(const std::string& folder,
                                                       const std::atomic<bool>& stopping)
{
    // Never through a link, and without waiting: a named pipe would wait
    // for a writer, with the program's signals held. An existing lock is
    // opened without O_CREAT, which a sticky folder refuses for a file of
    // another user's (fs.protected_regular).
    constexpr int OPEN_FLAGS = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    for (int attempt = 0; attempt < LOCK_ATTEMPTS; ++attempt) {
        lock_ = Descriptor(::open(path_.c_str(), OPEN_FLAGS));
        if (!lock_.valid() && errno == ENOENT) {
            // A folder where no lock can be made takes no staged file either.
            lock_ = Descriptor(::open(path_.c_str(), OPEN_FLAGS | O_CREAT | O_EXCL, 0644));
            if (!lock_.valid() && errno == EEXIST) {
                continue;
            }
            if (!lock_.valid()) {
                throw std::system_error(errno, std::generic_category());
            }
        }
        if (!lock_.valid()) {
            return errno == ELOOP ? std::string("a symbolic link") : systemError(errno);
        }
        struct stat status {};
        if (::fstat(lock_.get(), &status) != 0) {
            return systemError(errno);
        }
        if (!S_ISREG(status.st_mode)) {
            return std::string("not a regular file");
        }
        // Alone in the folder: whatever staged names are there are stale.
        // The lock counts only while the name still leads to it.
        if (::flock(lock_.get(), LOCK_EX | LOCK_NB) == 0) {
            if (!namesSameFile(lock_.get(), path_)) {
                continue;
            }
            removeStale(folder);
        }
        if (!lockShared(lock_.get(), stopping)) {
            return std::string("held by another process for longer than a run's clean-up takes");
        }
        if (namesSameFile(lock_.get(), path_)) {
            return std::nullopt;
        }
    }
    return std::string("replaced again and again while it was being taken");
}

Publisher::FolderLock::~FolderLock()
{
    // The last run out removes the lock file. One that opened it meanwhile
    // sees that the name no longer leads to it, and makes a new one.
    if (lock_.valid() && ::flock(lock_.get(), LOCK_EX | LOCK_NB) == 0 &&
        namesSameFile(lock_.get(), path_)) {
        (void)::unlink(path_.c_str());
    }
}

Publisher::Publisher(bool keepExisting, bool inBackground)
    : keepExisting_(keepExisting), inBackground_(inBackground), newFileMode_(newFileMode()),
      flushHelpers_(inBackground ? flushHelperLimit() : 0)
{
}

Publisher::~Publisher()
{
    std::vector<Pending> unpublished;
    {
        const std::lock_guard lock(queueMutex_);
        unpublished.swap(queue_);
        finishing_ = true;
    }
    queueChanged_.notify_all();
    if (publisher_.joinable()) {
        publisher_.join();
    }
    for (const Pending& pending : unpublished) {
        if (!pending.staged.empty()) {
            (void)::unlink(pending.staged.c_str());
        }
    }
}

StagedFile Publisher::stage(const std::string& target, const std::optional<Replaced>& replaced,
                            const std::string& subject)
{
    return create(folderOf(target), target, subject, replaced);
}

void Publisher::lockFolder(const std::string& folder, const std::string& subject)
{
    const auto held = [&] {
        const std::shared_lock looking(locksMutex_);
        return locks_.find(folder) != locks_.end();
    };
    if (held()) {
        return;
    }
    // One lock is taken at a time, so that no file is staged in a folder
    // while another thread clears it of stale names. abandon() waits for
    // the one being taken, whose waiting ends when the program stops; none
    // is taken after it.
    const std::lock_guard taking(takingMutex_);
    if (held()) {
        return;
    }
    if (locksAbandoned_) {
        throw Failure(subject, "interrupted");
    }
    std::unique_ptr<FolderLock> lock;
    try {
        lock = std::make_unique<FolderLock>(folder, stopping_);
    } catch (const std::system_error& error) {
        throw Failure(subject, "cannot create a file in " + folder + ": " +
                                   systemError(error.code().value()));
    }
    // Taken as the program stops, the lock goes again, and its file with it
    // when no other run holds it.
    if (stopping_ || interruptPending()) {
        throw Failure(subject, "interrupted");
    }
    const std::lock_guard adding(locksMutex_);
    locks_.emplace(folder, std::move(lock));
}

StagedFile Publisher::create(const std::string& folder, const std::string& target,
                             const std::string& subject, const std::optional<Replaced>& replaced)
{
    if (!inBackground_) {
        const std::shared_lock gate(gate_);
        if (abandoned_ || stopping_) {
            throw Failure(subject, "interrupted");
        }
        // Where the file system makes no unnamed files, the file is staged by
        // name, and whatever else fails here fails there again, in its words.
        Descriptor unnamed(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
        if (unnamed.valid()) {
            StagedFile staged(*this, std::string(), target, subject, std::move(unnamed));
            takeOver(staged, replaced, subject);
            return staged;
        }
    }
    // The lock first, outside the gate: taking it may wait, and abandon()
    // must not wait for it.
    lockFolder(folder, subject);
    const std::shared_lock gate(gate_);
    if (abandoned_ || stopping_) {
        throw Failure(subject, "interrupted");
    }
    const auto cannotCreate = [&](int error) {
        return Failure(subject, "cannot create a file in " + folder + ": " + systemError(error));
    };
    // The owner is whole before the file exists, so that from then on
    // whatever fails removes it.
    StagedFile staged(*this,
                      folder + "/" + STAGED_PREFIX + std::string(STAGED_UNIQUE_CHARS, 'X'),
                      target, subject, Descriptor());
    staged.file_ = Descriptor(::mkostemp(staged.path_.data(), O_CLOEXEC));
    if (!staged.file_.valid()) {
        throw cannotCreate(errno);
    }
    remember(staged.path_);
    takeOver(staged, replaced, subject);
    return staged;
}

void Publisher::takeOver(const StagedFile& staged, const std::optional<Replaced>& replaced,
                         const std::string& subject) const
{
    // Owner first: changing it clears the set-user-ID and set-group-ID bits.
    if (replaced.has_value()) {
        if (::fchown(staged.descriptor(), replaced->owner, replaced->group) != 0) {
            (void)::fchown(staged.descriptor(), static_cast<uid_t>(-1), replaced->group);
        }
    }
    if (::fchmod(staged.descriptor(), replaced.has_value() ? replaced->mode : newFileMode_) != 0) {
        throw Failure(subject, "cannot write: " + systemError(errno));
    }
}

int Publisher::nameUnnamed(Pending& pending)
{
    const std::string self = "/proc/self/fd/" + std::to_string(pending.unnamed.get());
    const auto link = [&](const std::string& name) {
        return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    };
    if (keepExisting_) {
        // A link never replaces a name: the output appears only where there
        // was none.
        return link(pending.target) ? 0 : errno;
    }
    const std::string folder = folderOf(pending.target);
    for (int attempt = 0; attempt < NAMING_ATTEMPTS; ++attempt) {
        const std::string name = folder + "/" + STAGED_PREFIX + uniqueChars();
        if (!link(name)) {
            if (errno == EEXIST) {
                continue;
            }
            return errno;
        }
        // Named, it is removed as any staged file is, by abandon() or fail.
        remember(name);
        pending.staged = name;
        if (::rename(name.c_str(), pending.target.c_str()) == 0) {
            return 0;
        }
        if (errno != ENOENT) {
            return errno;
        }
        // A clean-up that found itself alone in the folder took the name.
        forget(name);
        pending.staged.clear();
    }
    return EEXIST;
}

// Every thread stages and publishes names, so the names' lock is held only
// to link or unlink a node made or freed outside it.
void Publisher::remember(const std::string& staged)
{
    std::set<std::string> node{staged};
    const std::lock_guard names(namesMutex_);
    stagedNames_.insert(node.extract(node.begin()));
}

void Publisher::forget(const std::string& staged) noexcept
{
    std::set<std::string>::node_type gone; // freed once the lock is let go
    const std::lock_guard names(namesMutex_);
    gone = stagedNames_.extract(staged);
}

void Publisher::publish(StagedFile file, std::size_t ticket)
{
    Pending pending{file.path_, file.target_, file.subject_, ticket, false, false, 0, Descriptor()};
    if (inBackground_) {
        // Starts writing the data out now, so that the group's flush mostly
        // waits for writes already under way.
        (void)::sync_file_range(file.descriptor(), 0, 0, SYNC_FILE_RANGE_WRITE);
    } else {
        // A single output has no group to wait with: its data is flushed
        // through the descriptor that wrote it, not by opening it again.
        pending.flushed = true;
        pending.flushError = ::fdatasync(file.descriptor()) != 0 ? errno : 0;
        if (file.path_.empty()) {
            pending.unnamed = std::move(file.file_);
        }
    }
    bool alone = false;
    {
        const std::lock_guard lock(queueMutex_);
        // Room for this file's failure, so that telling it needs no memory.
        if (++published_ > failures_.capacity()) {
            failures_.reserve(std::max(published_, 2 * failures_.capacity()));
        }
        queue_.push_back(std::move(pending));
        file.owner_ = nullptr; // the publisher's now
        if (inBackground_ && !publisher_.joinable()) {
            try {
                publisher_ = std::thread([this] { publishLoop(); });
            } catch (const std::system_error&) {
                alone = true;
            }
        }
    }
    if (alone) {
        // No thread to be had: what is queued is published here and now.
        std::vector<Pending> group;
        {
            const std::lock_guard lock(queueMutex_);
            group.swap(queue_);
        }
        publishGroup(group);
        return;
    }
    queueChanged_.notify_one();
}

std::vector<std::pair<std::size_t, std::string>> Publisher::finish()
{
    {
        const std::lock_guard lock(queueMutex_);
        finishing_ = true;
    }
    queueChanged_.notify_all();
    if (publisher_.joinable()) {
        publisher_.join();
    }
    std::vector<Pending> group;
    {
        const std::lock_guard lock(queueMutex_);
        group.swap(queue_);
    }
    if (!group.empty()) {
        publishGroup(group);
    }
    const std::lock_guard lock(queueMutex_);
    return std::move(failures_);
}

void Publisher::publishLoop()
{
    std::vector<Pending> group;
    std::unique_lock lock(queueMutex_);
    for (;;) {
        queueChanged_.wait(lock, [&] { return !queue_.empty() || finishing_; });
        if (queue_.empty()) {
            return;
        }
        group.swap(queue_);
        lock.unlock();
        publishGroup(group);
        group.clear();
        lock.lock();
    }
}

void Publisher::publishGroup(std::vector<Pending>& group) noexcept
{
    // Each file ends settled: published, or removed with its failure told.
    // Should memory run out on the way, the files not yet settled are
    // removed and fail without words (room for that is kept in publish()).
    try {
        publishSettling(group);
    } catch (...) {
        const std::lock_guard lock(queueMutex_);
        for (Pending& pending : group) {
            if (!pending.settled) {
                removeStaged(pending.staged);
                forget(pending.staged);
                failures_.emplace_back(pending.ticket, std::string());
                pending.settled = true;
            }
        }
    }
}

void Publisher::flushTogether(const std::vector<Pending>& group, std::vector<int>& errors) const
{
    std::atomic<std::size_t> next{0};
    const auto flush = [&] {
        for (std::size_t i = next++; i < group.size(); i = next++) {
            if (group[i].flushed) {
                errors[i] = group[i].flushError;
                continue;
            }
            const Descriptor file(
                ::open(group[i].staged.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
            if (!file.valid() || ::fdatasync(file.get()) != 0) {
                errors[i] = errno;
            }
        }
    };
    const std::size_t helpers = std::min(group.size() / FILES_PER_FLUSHER, flushHelpers_);
    std::vector<std::jthread> flushers;
    flushers.reserve(helpers);
    for (std::size_t i = 0; i < helpers; ++i) {
        try {
            flushers.emplace_back(flush);
        } catch (const std::system_error&) {
            break;
        }
    }
    flush();
}

void Publisher::flushFileSystems(const std::vector<Pending>& group, std::vector<int>& errors)
{
    // A folder's lock was opened before any file was staged there, so a
    // syncfs through it reports every write error on the file system since.
    // The locks stay while they are used.
    const std::shared_lock held(locksMutex_);
    std::map<std::string, int> outcomes;
    for (std::size_t i = 0; i < group.size(); ++i) {
        const std::string folder = folderOf(group[i].target);
        const auto [outcome, first] = outcomes.try_emplace(folder, 0);
        if (first) {
            const auto lock = locks_.find(folder);
            if (lock == locks_.end()) {
                outcome->second = ECANCELED; // abandoned
            } else if (::syncfs(lock->second->descriptor()) != 0) {
                outcome->second = errno;
            }
        }
        errors[i] = outcome->second;
    }
}

void Publisher::publishSettling(std::vector<Pending>& group)
{
    const auto fail = [&](Pending& pending, const std::string& reason) {
        const std::string report = Failure(pending.subject, reason).report();
        if (!pending.staged.empty()) {
            removeStaged(pending.staged);
            forget(pending.staged);
        }
        const std::lock_guard lock(queueMutex_);
        failures_.emplace_back(pending.ticket, report);
        pending.settled = true;
    };

    // The data of every file first, with one syncfs for a large group or
    // the files' flushes issued together, so that the file system commits
    // them at once, ...
    std::vector<int> errors(group.size(), 0);
    if (group.size() >= WHOLE_SYNC_FILES) {
        flushFileSystems(group, errors);
    } else {
        flushTogether(group, errors);
    }
    for (std::size_t i = 0; i < group.size(); ++i) {
        if (errors[i] != 0) {
            fail(group[i], "cannot write: " + systemError(errors[i]));
        }
    }
    // ... then the names, ...
    std::map<std::string, std::vector<Pending*>> folders;
    for (Pending& pending : group) {
        if (pending.settled) {
            continue;
        }
        const std::shared_lock gate(gate_);
        if (abandoned_) {
            return;
        }
        int error = 0;
        if (pending.unnamed.valid()) {
            error = nameUnnamed(pending);
        } else if ((keepExisting_ ? ::renameat2(AT_FDCWD, pending.staged.c_str(), AT_FDCWD,
                                                pending.target.c_str(), RENAME_NOREPLACE)
                                  : ::rename(pending.staged.c_str(), pending.target.c_str())) !=
                   0) {
            error = errno;
        }
        if (error != 0) {
            fail(pending, error == EEXIST && keepExisting_ ? std::string("exists; left as it is")
                                                           : "cannot write: " + systemError(error));
            continue;
        }
        forget(pending.staged);
        pending.settled = true;
        folders[folderOf(pending.target)].push_back(&pending);
    }
    // ... then the folders that hold them.
    for (const auto& [folder, published] : folders) {
        const Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!directory.valid() || ::fsync(directory.get()) != 0) {
            const std::string reason = "cannot write: " + systemError(errno);
            const std::lock_guard lock(queueMutex_);
            for (const Pending* pending : published) {
                failures_.emplace_back(pending->ticket, Failure(pending->subject, reason).report());
            }
        }
    }
}

void Publisher::abandon() noexcept
{
    // A lock being taken stops waiting, and is seen to below.
    stopping_ = true;
    const std::lock_guard taking(takingMutex_);
    locksAbandoned_ = true;
    const std::unique_lock gate(gate_);
    abandoned_ = true;
    const std::lock_guard names(namesMutex_);
    for (const std::string& staged : stagedNames_) {
        removeStaged(staged);
    }
    stagedNames_.clear();
    const std::lock_guard locks(locksMutex_);
    locks_.clear();
}

} // namespace cli
