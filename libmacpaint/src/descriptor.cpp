/*
 * Moves whole buffers over system calls that may transfer only part of what is asked. Both loops
 * step past the bytes already moved and repeat a call that a signal interrupted, so they end on
 * completion, on a real error or, when reading, at the end of the file.
 */
#include "libmacpaint/src/descriptor.h"

#include <cerrno>

namespace macpaint {

int writeAll(int fd, std::span<const std::uint8_t> bytes) noexcept
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return 0;
}

ssize_t readAll(int fd, std::span<std::uint8_t> into, off_t offset) noexcept
{
    std::size_t done = 0;
    while (done < into.size()) {
        const std::span<std::uint8_t> rest = into.subspan(done);
        // With offset 100 and 30 bytes done, the next pread starts at 130.
        const ssize_t got = offset < 0 ? ::read(fd, rest.data(), rest.size())
                                       : ::pread(fd, rest.data(), rest.size(),
                                                 offset + static_cast<off_t>(done));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -errno;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

} // namespace macpaint
