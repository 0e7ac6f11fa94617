// Many independent conversions at once. Each task gets its own kernel
// bitmap and request records; the module keeps no state between calls and
// the kernel shares none between bitmaps, so tasks need no lock of their
// own. Only the progress line is shared.
#ifndef CLI_PARALLEL_H
#define CLI_PARALLEL_H

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

namespace cli {

// The number of tasks to run at once when the user names none: one for
// each processor, as far as the limits allow.
[[nodiscard]] unsigned defaultJobCount() noexcept;

// At most `wanted`, and no more tasks than the process's limits on open
// descriptors (RLIMIT_NOFILE) and on memory (RLIMIT_AS, RLIMIT_DATA) leave
// room for beside what the process already holds; at least one.
[[nodiscard]] unsigned jobsWithinLimits(unsigned wanted) noexcept;

// A "done N of M" line on standard error, rewritten in place; shown only
// when standard error is a terminal, so that logs stay clean.
class ProgressLine {
public:
    ProgressLine(std::string verb, std::size_t total);
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    ~ProgressLine();

    void advance();

private:
    std::mutex mutex_;
    std::string verb_;
    std::size_t total_;
    std::size_t done_ = 0;
    bool shown_;
};

// Runs task(0) .. task(count - 1) on up to `jobs` threads and returns when
// all are done. Tasks must not throw.
void runTasks(std::size_t count, unsigned jobs, const std::function<void(std::size_t)>& task);

} // namespace cli

#endif // CLI_PARALLEL_H
