#include "cli/publish/parallel.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/publish/descriptor.h"
#include "cli/publish/publisher.h"

namespace cli {
namespace {

// What one task holds at a time: descriptors for its input (or the private
// copy of it), the file the module opens and the output being written; and
// memory for its thread's stack and its working memory: a page, the file's
// bytes, a picture as read. (The C library's arena of a thread needs no
// room of its own: where its reservation does not fit, the thread's blocks
// come from the other arenas or straight from mmap.)
constexpr rlim_t DESCRIPTORS_PER_TASK = 3;
constexpr rlim_t WORKING_MEMORY_PER_TASK = rlim_t{16} << 20;
constexpr rlim_t DEFAULT_THREAD_STACK = rlim_t{8} << 20;
// What the program holds beside its tasks: the signal and stop
// descriptors, the locks of the output folder and of the folder for
// temporary files, a folder opened for its flush, the publishing thread's
// file, a library being loaded.
constexpr rlim_t PROGRAM_DESCRIPTORS = 8;

struct CloseFile {
    void operator()(std::FILE* file) const noexcept { (void)std::fclose(file); }
};

// The descriptors open now; the three standard ones when that cannot be
// told.
[[nodiscard]] rlim_t openDescriptors() noexcept
{
    const std::unique_ptr<DIR, CloseFolder> listing(::opendir("/proc/self/fd"));
    if (listing == nullptr) {
        return 3;
    }
    rlim_t count = 0;
    while (const dirent* entry = ::readdir(listing.get())) {
        count += entry->d_name[0] == '.' ? 0 : 1;
    }
    return count > 0 ? count - 1 : 0; // less the listing's own
}

// The process's size now, all of it and its data, in bytes; zeros when
// that cannot be told.
struct Footprint {
    rlim_t addressSpace = 0;
    rlim_t data = 0;
};

[[nodiscard]] Footprint footprint() noexcept
{
    Footprint found;
    const std::unique_ptr<std::FILE, CloseFile> statm(std::fopen("/proc/self/statm", "re"));
    unsigned long long size = 0;
    unsigned long long data = 0;
    if (statm == nullptr ||
        std::fscanf(statm.get(), "%llu %*u %*u %*u %*u %llu", &size, &data) != 2) {
        return found;
    }
    const auto page = static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
    found.addressSpace = static_cast<rlim_t>(size) * page;
    found.data = static_cast<rlim_t>(data) * page;
    return found;
}

// How many tasks of `each` fit in what the limit leaves beside `used`; no
// bound when there is no limit.
[[nodiscard]] rlim_t tasksWithin(int resource, rlim_t used, rlim_t each) noexcept
{
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return RLIM_INFINITY;
    }
    return limit.rlim_cur > used ? (limit.rlim_cur - used) / each : 0;
}

// The stack of each thread: the C library's default follows the limit.
[[nodiscard]] rlim_t threadStack() noexcept
{
    rlimit stack{};
    if (::getrlimit(RLIMIT_STACK, &stack) != 0 || stack.rlim_cur == RLIM_INFINITY) {
        return DEFAULT_THREAD_STACK;
    }
    return stack.rlim_cur;
}

} // namespace

unsigned jobsWithinLimits(unsigned wanted) noexcept
{
    const Footprint now = footprint();
    const rlim_t stack = threadStack();
    const rlim_t fitting = std::min(
        {tasksWithin(RLIMIT_NOFILE,
                     openDescriptors() + PROGRAM_DESCRIPTORS + flushHelperLimit(),
                     DESCRIPTORS_PER_TASK),
         tasksWithin(RLIMIT_AS, now.addressSpace, stack + WORKING_MEMORY_PER_TASK),
         tasksWithin(RLIMIT_DATA, now.data, stack + WORKING_MEMORY_PER_TASK)});
    return static_cast<unsigned>(std::clamp<rlim_t>(fitting, 1, std::max(wanted, 1u)));
}

unsigned defaultJobCount() noexcept
{
    return jobsWithinLimits(std::max(1u, std::thread::hardware_concurrency()));
}

ProgressLine::ProgressLine(std::string verb, std::size_t total)
    : verb_(std::move(verb)), total_(total), shown_(isatty(STDERR_FILENO) == 1 && total > 1)
{
}

ProgressLine::~ProgressLine()
{
    if (shown_ && done_ > 0) {
        std::fputc('\n', stderr);
    }
}

void ProgressLine::advance()
{
    const std::lock_guard lock(mutex_);
    ++done_;
    if (shown_) {
        std::fprintf(stderr, "\rmacpaint: %s %zu of %zu", verb_.c_str(), done_, total_);
    }
}

void runTasks(std::size_t count, unsigned jobs, const std::function<void(std::size_t)>& task)
{
    std::atomic<std::size_t> next{0};
    const auto worker = [&] {
        for (std::size_t index = next++; index < count; index = next++) {
            task(index);
        }
    };
    const std::size_t threads = std::min<std::size_t>(std::max(1u, jobs), count);
    if (threads <= 1) {
        worker();
        return;
    }
    // jthreads join when the pool goes.
    std::vector<std::jthread> pool;
    try {
        pool.reserve(threads);
        for (std::size_t i = 0; i < threads; ++i) {
            pool.emplace_back(worker);
        }
    } catch (const std::exception&) {
        // Out of threads or of memory for them: those made do the work.
    }
    if (pool.empty()) {
        worker();
    }
}

} // namespace cli
