/*
 * Writes a whole buffer to a descriptor, going on after short writes and interrupted calls, and
 * gives 0 or the failing write's errno.
 */
#include "cli/publish/descriptor.h"

#include <cerrno>

namespace cli {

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

} // namespace cli
