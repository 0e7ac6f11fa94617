// An open file descriptor, closed when its owner goes; a folder listing's
// closing, for its owner; and writing a whole buffer to a descriptor.
#ifndef CLI_DESCRIPTOR_H
#define CLI_DESCRIPTOR_H

#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <span>
#include <utility>

namespace cli {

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

// Closes a folder listing (opendir), as the deleter of its owner.
struct CloseFolder {
    void operator()(DIR* folder) const noexcept { (void)::closedir(folder); }
};

// Writes all the bytes, retrying short writes and interruptions. Returns 0,
// or the errno of the write that failed.
[[nodiscard]] int writeAll(int fd, std::span<const std::uint8_t> bytes) noexcept;

} // namespace cli

#endif // CLI_DESCRIPTOR_H
