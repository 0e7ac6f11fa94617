/*
 * Blocks SIGINT, SIGTERM and SIGHUP in the constructing thread, and so in the threads it starts
 * later, then takes them synchronously instead of in a handler. A watcher thread polls a signalfd
 * beside a stop eventfd; in held mode check() looks for a pending signal itself. Either path leads
 * to endBy(), which does not return. The destructor stops the watcher, or checks once more, before
 * the earlier mask comes back.
 */
#include "cli/publish/interrupts.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <system_error>

namespace cli {

InterruptGuard::InterruptGuard(std::function<void()> cleanUp, Watch watch)
    : cleanUp_(std::move(cleanUp)), watch_(watch)
{
    (void)sigemptyset(&signals_);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        (void)sigaddset(&signals_, signal);
    }
    const int blocked = ::pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
    if (blocked != 0) {
        throw std::system_error(blocked, std::generic_category());
    }
    if (watch_ == Watch::held) {
        return;
    }
    signalFile_ = Descriptor(::signalfd(-1, &signals_, SFD_CLOEXEC));
    stop_ = Descriptor(::eventfd(0, EFD_CLOEXEC));
    if (!signalFile_.valid() || !stop_.valid()) {
        // The destructor does not run when a constructor throws, so the mask is put back by hand
        // here, with errno saved first.
        const int error = errno;
        (void)::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
        throw std::system_error(error, std::generic_category());
    }
    const int started = ::pthread_create(&watcher_, nullptr, &InterruptGuard::watching, this);
    if (started != 0) {
        (void)::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
        throw std::system_error(started, std::generic_category());
    }
}

InterruptGuard::~InterruptGuard()
{
    // This must come before the mask is restored, or a pending signal would end the program
    // without the clean-up.
    if (watch_ == Watch::held) {
        check();
    } else {
        const std::uint64_t one = 1;
        (void)::write(stop_.get(), &one, sizeof one);
        (void)::pthread_join(watcher_, nullptr);
    }
    // A signal that came after the watcher stopped is delivered now, as if
    // there had been no guard.
    (void)::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void InterruptGuard::check() const
{
    if (watch_ != Watch::held) {
        return;
    }
    // A zero timeout makes sigtimedwait return at once when nothing is pending.
    const timespec now{};
    const int signal = ::sigtimedwait(&signals_, nullptr, &now);
    if (signal > 0) {
        endBy(signal);
    }
}

void* InterruptGuard::watching(void* guard) noexcept
{
    static_cast<const InterruptGuard*>(guard)->watch();
    return nullptr;
}

void InterruptGuard::watch() const
{
    std::array<pollfd, 2> waits{pollfd{signalFile_.get(), POLLIN, 0}, pollfd{stop_.get(), POLLIN, 0}};
    for (;;) {
        if (::poll(waits.data(), waits.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // Stop wins when both are ready: the signal stays unread and pending until the destructor
        // restores the mask.
        if ((waits[1].revents & POLLIN) != 0) {
            return;
        }
        signalfd_siginfo received{};
        if ((waits[0].revents & POLLIN) == 0 ||
            ::read(signalFile_.get(), &received, sizeof received) != sizeof received) {
            continue;
        }
        endBy(static_cast<int>(received.ssi_signo));
    }
}

void InterruptGuard::endBy(int signal) const
{
    cleanUp_();
    // Default action, raised on this thread, which alone lets it through.
    (void)::signal(signal, SIG_DFL);
    // The signal is raised while still blocked, so it stays pending until the unblocking below
    // delivers it to this thread.
    sigset_t only;
    (void)sigemptyset(&only);
    (void)sigaddset(&only, signal);
    (void)::pthread_kill(::pthread_self(), signal);
    (void)::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    // The default action of each of the three ends the process above.
    std::abort();
}

bool interruptPending() noexcept
{
    // Only blocked signals stay pending, so without a guard's mask this normally finds none.
    sigset_t pending;
    if (::sigpending(&pending) != 0) {
        return false;
    }
    return sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1 ||
           sigismember(&pending, SIGHUP) == 1;
}

} // namespace cli
