// An open file descriptor, closed when its owner goes; and moving whole
// buffers to and from one, for the library and the command alike.
#ifndef LIBMACPAINT_DESCRIPTOR_H
#define LIBMACPAINT_DESCRIPTOR_H

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <span>
#include <utility>

namespace macpaint {

class Descriptor {
public:
    Descriptor() noexcept = default;
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }

    [[nodiscard]] int get() const noexcept { return fd_; }
    [[nodiscard]] bool valid() const noexcept { return fd_ >= 0; }

    // Closes the descriptor now: 0, or the errno of the close (where a
    // write's late failure shows).
    [[nodiscard]] int close() noexcept
    {
        const int fd = std::exchange(fd_, -1);
        return fd < 0 || ::close(fd) == 0 ? 0 : errno;
    }

    void reset() noexcept
    {
        if (fd_ >= 0) {
            (void)::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_ = -1;
};

// Writes all the bytes, retrying short writes and interruptions. Returns 0,
// or the errno of the write that failed.
[[nodiscard]] int writeAll(int fd, std::span<const std::uint8_t> bytes) noexcept;

// Reads until `into` is full or the file ends, retrying short reads and
// interruptions; from `offset` with pread, or from the file's position when
// offset is negative. The count read, or -errno of the read that failed.
[[nodiscard]] ssize_t readAll(int fd, std::span<std::uint8_t> into, off_t offset = -1) noexcept;

} // namespace macpaint

#endif // LIBMACPAINT_DESCRIPTOR_H
