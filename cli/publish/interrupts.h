// The program's way out on SIGINT, SIGTERM and SIGHUP. While a guard lives,
// those signals are held for one thread of its own; when one comes, the
// guard runs its clean-up and ends the program by that same signal, so that
// its parent sees it (a shell's status 128 + the signal's number).
//
// A run that waits on nothing but its own files (one regular file in, one
// file out) holds them instead, with no thread, and the guard acts on one
// between the run's steps (check()) and when it goes: there the thread's
// start, wake-ups and join would cost more than the conversion itself.
#ifndef CLI_INTERRUPTS_H
#define CLI_INTERRUPTS_H

#include <pthread.h>
#include <signal.h>

#include <cstdint>
#include <functional>

#include "cli/publish/descriptor.h"

namespace cli {

class InterruptGuard {
public:
    enum class Watch : std::uint8_t { thread, held };

    // Make it before any other thread, which then holds the signals too.
    // The clean-up runs on the guard's thread (or, held, on the one that
    // checks) and must be safe there.
    explicit InterruptGuard(std::function<void()> cleanUp, Watch watch = Watch::thread);
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;
    ~InterruptGuard();

    // Held: a signal that came meanwhile ends the program now, as the
    // thread would have. Watched by the thread: nothing to do.
    void check() const;

private:
    static void* watching(void* guard) noexcept;
    void watch() const;
    // Runs the clean-up and ends the program by `signal`, which this thread
    // holds and has taken.
    [[noreturn]] void endBy(int signal) const;

    std::function<void()> cleanUp_;
    Watch watch_;
    sigset_t signals_{};
    sigset_t previous_{};
    Descriptor signalFile_;
    Descriptor stop_;
    // A bare thread: std::thread's state is freed on the new thread, whose
    // first free() makes it a heap arena of its own, the most of its cost.
    pthread_t watcher_{};
};

// Whether SIGINT, SIGTERM or SIGHUP waits, held, for the program: a wait of
// its own (a folder's lock) ends early then, for the guard to act on it.
[[nodiscard]] bool interruptPending() noexcept;

} // namespace cli

#endif // CLI_INTERRUPTS_H
