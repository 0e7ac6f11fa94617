// A file in memory that the stand-in kernel opens by path, as the module
// opens every file: /proc/self/fd/N names the memory file, so the harnesses
// go through the kernel's ordinary open, read, write and close without
// writing anything to disk. One serves a whole fuzzing process.
#ifndef FUZZ_MEMORY_FILE_H
#define FUZZ_MEMORY_FILE_H

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"

namespace fuzzing {

class MemoryFile {
public:
    MemoryFile() : descriptor_(memfd_create("macpaint-fuzz", MFD_CLOEXEC))
    {
        require(descriptor_ >= 0, "memfd_create");
        path_ = "/proc/self/fd/" + std::to_string(descriptor_);
    }
    ~MemoryFile() { ::close(descriptor_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    void assign(std::span<const std::uint8_t> bytes)
    {
        require(::ftruncate(descriptor_, 0) == 0, "ftruncate");
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t step = ::pwrite(descriptor_, bytes.data() + done, bytes.size() - done,
                                          static_cast<off_t>(done));
            require(step > 0, "pwrite");
            done += static_cast<std::size_t>(step);
        }
    }

    [[nodiscard]] reference::Bytes contents() const
    {
        struct stat status {};
        require(::fstat(descriptor_, &status) == 0, "fstat");
        reference::Bytes bytes(static_cast<std::size_t>(status.st_size));
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t step = ::pread(descriptor_, bytes.data() + done, bytes.size() - done,
                                         static_cast<off_t>(done));
            require(step > 0, "pread");
            done += static_cast<std::size_t>(step);
        }
        return bytes;
    }

    [[nodiscard]] const std::string& path() const noexcept { return path_; }

private:
    int descriptor_;
    std::string path_;
};

[[nodiscard]] inline MemoryFile& scratchFile()
{
    static MemoryFile file;
    return file;
}

} // namespace fuzzing

#endif // FUZZ_MEMORY_FILE_H
