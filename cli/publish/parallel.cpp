#include "cli/publish/parallel.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <system_error>
#include <thread>
#include <vector>

namespace cli {

unsigned defaultJobCount() noexcept
{
    return std::max(1u, std::thread::hardware_concurrency());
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
