// One of the macpaint command's image readers, chosen when the harness is
// built (IMAGE_READER names it): the input is put in a file in memory and
// read as that format. A damaged file must end in a Failure, never in a
// sanitizer report; scripts/fuzz.sh caps every allocation, so that a header
// whose claims the file cannot hold fails the run if it is ever allocated.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "cli/errors.h"
#include "cli/readers/image_input.h"
#include "fuzz/fuzz_support.h"

namespace {

// A file that exists only in memory, closed when the owner goes.
class MemoryFile {
public:
    explicit MemoryFile(std::span<const std::uint8_t> bytes)
        : fd_(memfd_create("fuzz-input", MFD_CLOEXEC))
    {
        fuzzing::require(fd_ >= 0, "memfd_create");
        std::size_t written = 0;
        while (written < bytes.size()) {
            const ssize_t put = ::write(fd_, bytes.data() + written, bytes.size() - written);
            fuzzing::require(put > 0, "write to the file in memory");
            written += static_cast<std::size_t>(put);
        }
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    ~MemoryFile() { ::close(fd_); }
    [[nodiscard]] int descriptor() const noexcept { return fd_; }

private:
    int fd_;
};

// Takes the rows as the reader hands them on, each looked at whole.
class ConsumedRows final : public cli::RowSink {
public:
    void begin(const cli::PictureShape& shape) override
    {
        fuzzing::require(shape.width > 0 && shape.height > 0, "a picture has pixels");
        shape_ = shape;
    }
    void take(const std::uint8_t* row) override
    {
        fuzzing::require(taken_ < shape_.height, "no more rows than the picture has");
        ++taken_;
        fuzzing::consume({row, shape_.stride()});
    }
    [[nodiscard]] bool whole() const noexcept { return taken_ == shape_.height; }

private:
    cli::PictureShape shape_;
    std::int32_t taken_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const MemoryFile memory({data, size});
    try {
        cli::InputFile file(memory.descriptor(), "input");
        ConsumedRows rows;
        cli::IMAGE_READER(file, rows);
        fuzzing::require(rows.whole(), "every row of the picture handed on");
    } catch (const cli::Failure&) {
        // A file the reader refuses, with its reason: the expected outcome.
    }
    return 0;
}
