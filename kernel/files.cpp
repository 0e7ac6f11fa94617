// File services on the operating system's descriptors. The kernel's open
// flags and permission bits have the values of the Windows C runtime, so on
// Windows they go to _open unchanged; elsewhere they are mapped onto POSIX
// open(). A handle is the descriptor itself.
#include <climits>
#include <cstdint>
#include <cstdio>

#include "kernel/kernel_impl.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace krn {
namespace {

constexpr std::uint32_t knownOpenFlags =
    KRN_OPEN_READ_WRITE | KRN_OPEN_CREATE | KRN_OPEN_TRUNCATE | KRN_OPEN_BINARY;
constexpr std::uint32_t knownPermissions = KRN_PERMIT_READ | KRN_PERMIT_WRITE;

#ifdef _WIN32

[[nodiscard]] int systemOpen(const char* path, std::uint32_t openFlags,
                             std::uint32_t permissionMode) noexcept
{
    return _open(path, static_cast<int>(openFlags), static_cast<int>(permissionMode));
}

// A single transfer of at most INT_MAX bytes: the count the runtime moved,
// 0 at the end of the file, negative on an error.
[[nodiscard]] std::int32_t readOnce(KrnFile file, void* buffer, std::uint32_t count) noexcept
{
    return _read(file, buffer, count);
}

[[nodiscard]] std::int32_t writeOnce(KrnFile file, const void* buffer,
                                     std::uint32_t count) noexcept
{
    return _write(file, buffer, count);
}

[[nodiscard]] bool retryable() noexcept
{
    return false;
}

#else

// Closes a descriptor that the open gives back to no caller.
class OpenedDescriptor {
public:
    explicit OpenedDescriptor(int fd) noexcept : fd_(fd) {}
    ~OpenedDescriptor()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    OpenedDescriptor(const OpenedDescriptor&) = delete;
    OpenedDescriptor& operator=(const OpenedDescriptor&) = delete;

    [[nodiscard]] int release() noexcept
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

[[nodiscard]] int systemOpen(const char* path, std::uint32_t openFlags,
                             std::uint32_t permissionMode) noexcept
{
    // A named pipe opened for reading waits for its writer, as every other
    // program's open does; one opened for reading and writing never waits.
    int flags = O_CLOEXEC;
    flags |= (openFlags & KRN_OPEN_READ_WRITE) != 0 ? O_RDWR : O_RDONLY;
    if ((openFlags & KRN_OPEN_CREATE) != 0) {
        flags |= O_CREAT;
    }
    if ((openFlags & KRN_OPEN_TRUNCATE) != 0) {
        flags |= O_TRUNC;
    }
    // The Windows runtime knows only "read-only" and "read-write" files.
    const mode_t mode = (permissionMode & KRN_PERMIT_WRITE) != 0 ? 0666 : 0444;
    int fd = -1;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    OpenedDescriptor opened(fd);
    if (fd < 0) {
        return -1;
    }
    // A directory opens read-only on POSIX but not on Windows; refuse it here
    // too, so that no read ever sees one.
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return -1;
    }
    if (S_ISDIR(status.st_mode)) {
        // Closing the descriptor must not hide why the open failed.
        ::close(opened.release());
        errno = EISDIR;
        return -1;
    }
    return opened.release();
}

[[nodiscard]] std::int32_t readOnce(KrnFile file, void* buffer, std::uint32_t count) noexcept
{
    return static_cast<std::int32_t>(::read(file, buffer, count));
}

[[nodiscard]] std::int32_t writeOnce(KrnFile file, const void* buffer,
                                     std::uint32_t count) noexcept
{
    return static_cast<std::int32_t>(::write(file, buffer, count));
}

[[nodiscard]] bool retryable() noexcept
{
    return errno == EINTR;
}

#endif

// Moves the whole count unless the file ends or an error stops the transfer.
// The bytes moved before an error are still reported; the error itself shows
// on the next call.
template <typename Byte, typename Once>
[[nodiscard]] std::int32_t transfer(KrnFile file, Byte* bytes, std::uint32_t count,
                                    Once once) noexcept
{
    if (file < 0 || (bytes == nullptr && count != 0) || count > INT32_MAX) {
        return -1;
    }
    std::uint32_t moved = 0;
    while (moved < count) {
        const std::int32_t step = once(file, bytes + moved, count - moved);
        if (step > 0) {
            moved += static_cast<std::uint32_t>(step);
        } else if (step == 0) {
            break;
        } else if (!retryable()) {
            return moved > 0 ? static_cast<std::int32_t>(moved) : -1;
        }
    }
    return static_cast<std::int32_t>(moved);
}

} // namespace

KrnFile fileOpen(const char* path, std::uint32_t openFlags, std::uint32_t permissionMode) noexcept
{
    if (path == nullptr || (openFlags & ~knownOpenFlags) != 0 ||
        (permissionMode & ~knownPermissions) != 0) {
        return -1;
    }
    return systemOpen(path, openFlags, permissionMode);
}

std::int32_t fileRead(KrnFile file, void* buffer, std::uint32_t count) noexcept
{
    return transfer(file, static_cast<std::uint8_t*>(buffer), count, readOnce);
}

std::int32_t fileWrite(KrnFile file, const void* buffer, std::uint32_t count) noexcept
{
    return transfer(file, static_cast<const std::uint8_t*>(buffer), count, writeOnce);
}

std::int32_t fileSeek(KrnFile file, std::int32_t offset, std::int32_t origin) noexcept
{
    if (file < 0) {
        return -1;
    }
    int whence = 0;
    switch (origin) {
    case KRN_SEEK_SET:
        whence = SEEK_SET;
        break;
    case KRN_SEEK_CUR:
        whence = SEEK_CUR;
        break;
    case KRN_SEEK_END:
        whence = SEEK_END;
        break;
    default:
        return -1;
    }
#ifdef _WIN32
    const long long position = _lseeki64(file, offset, whence);
#else
    const long long position = ::lseek(file, offset, whence);
#endif
    if (position < 0 || position > INT32_MAX) {
        return -1;
    }
    return static_cast<std::int32_t>(position);
}

std::int32_t fileClose(KrnFile file) noexcept
{
    if (file < 0) {
        return -1;
    }
#ifdef _WIN32
    return _close(file) == 0 ? KRN_OK : -1;
#else
    // Linux releases the descriptor even when close is interrupted, so a
    // retry could close a descriptor that another thread has just opened.
    return ::close(file) == 0 || errno == EINTR ? KRN_OK : -1;
#endif
}

} // namespace krn
