// The program's way out on SIGINT, SIGTERM and SIGHUP. While a guard lives,
// those signals are held for one thread of its own; when one comes, the
// guard runs its clean-up and ends the program by that same signal, so that
// its parent sees it (a shell's status 128 + the signal's number).
#ifndef CLI_INTERRUPTS_H
#define CLI_INTERRUPTS_H

#include <pthread.h>
#include <signal.h>

#include <functional>

#include "cli/publish/descriptor.h"

namespace cli {

class InterruptGuard {
public:
    // Make it before any other thread, which then holds the signals too.
    // The clean-up runs on the guard's thread and must be safe there.
    explicit InterruptGuard(std::function<void()> cleanUp);
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;
    ~InterruptGuard();

private:
    static void* watching(void* guard) noexcept;
    void watch() const;

    std::function<void()> cleanUp_;
    sigset_t signals_{};
    sigset_t previous_{};
    Descriptor signalFile_;
    Descriptor stop_;
    // A bare thread: std::thread's state is freed on the new thread, whose
    // first free() makes it a heap arena of its own, the most of its cost.
    pthread_t watcher_{};
};

} // namespace cli

#endif // CLI_INTERRUPTS_H
