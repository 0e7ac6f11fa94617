/*
 * Gives every image reader one way to read bytes at any offset, whether the input is a file on
 * disk or a stream. A constructor opens or takes a descriptor and reads the first few bytes;
 * makeSeekable then turns a stream into a temporary copy, and must run before size, seek or the
 * read calls mean anything for it. Reads share one position and one buffer, which is refilled by
 * absolute offset. Errors leave through fail, which puts the input's name on them.
 */
#include "cli/readers/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "cli/errors.h"
#include "cli/readers/memory_bound.h"

namespace cli {
namespace {

constexpr std::size_t BUFFER_BYTES = 65536;
// The first bytes of a file are read a page at a time, enough for any
// header; a read of this much or more that the buffer cannot serve goes
// straight into the reader's memory, as a WebP file read whole does, so that
// neither the buffer's pages nor a copy out of them are paid for.
constexpr std::size_t HEADER_FILL_BYTES = 4096;
// 65536 / 2 = 32768 bytes.
constexpr std::size_t DIRECT_READ_BYTES = BUFFER_BYTES / 2;

} // namespace

InputFile::InputFile(const std::string& path)
    : buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(BUFFER_BYTES)),
      memoryLimit_(mebibytes(DEFAULT_MEMORY_LIMIT_MIB))
{
    if (path == "-") {
        subject_ = STANDARD_INPUT_NAME;
        descriptor_ = STDIN_FILENO;
    } else {
        // Set before the open, because fail names the input by it.
        subject_ = path;
        // A named pipe opens as cat opens it: once a writer is there.
        do {
            descriptor_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        } while (descriptor_ < 0 && errno == EINTR);
        if (descriptor_ < 0) {
            fail("cannot open: " + systemError(errno));
        }
        owned_ = true;
    }
    struct stat status {};
    if (::fstat(descriptor_, &status) != 0) {
        fail("cannot read: " + systemError(errno));
    }
    if (S_ISDIR(status.st_mode)) {
        fail("cannot read: " + systemError(EISDIR));
    }
    // Standard input is always copied: it may be a file read from already.
    if (S_ISREG(status.st_mode) && path != "-") {
        // A stream keeps size 0 until makeSeekable has counted its bytes, so until then seek
        // refuses every offset but 0.
        seekable_ = true;
        size_ = static_cast<std::uint64_t>(status.st_size);
    }
    readHead();
}

// owned_ stays false, so the destructor leaves the caller's descriptor open; seekable_ is true
// from the start, so makeSeekable does nothing.
InputFile::InputFile(int descriptor, std::string subject)
    : subject_(std::move(subject)), descriptor_(descriptor), seekable_(true),
      buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(BUFFER_BYTES)),
      memoryLimit_(mebibytes(DEFAULT_MEMORY_LIMIT_MIB))
{
    struct stat status {};
    if (::fstat(descriptor_, &status) != 0) {
        fail("cannot read: " + systemError(errno));
    }
    size_ = static_cast<std::uint64_t>(status.st_size);
    readHead();
}

InputFile::~InputFile()
{
    if (owned_ && descriptor_ >= 0) {
        (void)::close(descriptor_);
    }
}

void InputFile::readHead()
{
    // A stream has no offset to read at, hence -1: its head bytes are used up here, and
    // makeSeekable has to write them back from head_.
    const ssize_t got = readAll(descriptor_, std::span(head_).subspan(headSize_),
                                seekable_ ? static_cast<off_t>(position_ + headSize_) : -1);
    if (got < 0) {
        fail("cannot read: " + systemError(static_cast<int>(-got)));
    }
    headSize_ += static_cast<std::size_t>(got);
}

void InputFile::makeSeekable(const TemporaryFiles& temporaryFiles)
{
    if (seekable_) {
        return;
    }
    Descriptor copy = temporaryFiles(subject_);
    std::uint64_t copied = headSize_;
    // These bytes are already gone from the stream, so they go into the copy first and count
    // towards its size.
    if (const int error = writeAll(copy.get(), std::span(head_).first(headSize_)); error != 0) {
        fail("cannot make a temporary copy: " + systemError(error));
    }
    for (;;) {
        const ssize_t got = readAll(descriptor_, std::span(buffer_.get(), BUFFER_BYTES));
        if (got < 0) {
            fail("cannot read: " + systemError(static_cast<int>(-got)));
        }
        if (got == 0) {
            break;
        }
        copied += static_cast<std::uint64_t>(got);
        // The head counts too, and the test comes before the write, so the copy never grows past
        // the limit. Exactly 1 GiB passes; one byte more fails with "more than 1024 MiB".
        if (copied > MAX_INPUT_BYTES) {
            fail("the input is too large (more than " + std::to_string(MAX_INPUT_BYTES >> 20) +
                 " MiB)");
        }
        if (const int error =
                writeAll(copy.get(), std::span(buffer_.get(), static_cast<std::size_t>(got)));
            error != 0) {
            fail("cannot make a temporary copy: " + systemError(error));
        }
    }
    if (owned_) {
        (void)::close(descriptor_);
        // descriptor_ is about to become the one copy_ holds, which the destructor must not close
        // as well. Standard input was never owned and stays open.
        owned_ = false;
    }
    copy_ = std::move(copy);
    descriptor_ = copy_.get();
    seekable_ = true;
    size_ = copied;
    position_ = 0;
    bufferStart_ = 0;
    // buffer_ carried the copy and still holds its last chunk; a size of 0 makes the next read
    // fetch from offset 0 instead.
    bufferSize_ = 0;
}

std::string InputFile::openableName() const
{
    // The name holds only while the descriptor is open, and makeSeekable replaces the descriptor,
    // so ask for it afterwards.
    return "/proc/self/fd/" + std::to_string(descriptor_);
}

void InputFile::fill()
{
    bufferStart_ = position_;
    // Emptied first, so that a failed read leaves no old bytes passing for those at the new
    // offset.
    bufferSize_ = 0;
    // A fill at offset 0 takes 4096 bytes, and the next one, at 4096, takes 65536.
    const std::size_t want = position_ < HEADER_FILL_BYTES ? HEADER_FILL_BYTES : BUFFER_BYTES;
    const ssize_t got = readAll(descriptor_, std::span(buffer_.get(), want),
                                static_cast<off_t>(position_));
    if (got < 0) {
        fail("cannot read: " + systemError(static_cast<int>(-got)));
    }
    bufferSize_ = static_cast<std::size_t>(got);
}

std::size_t InputFile::read(std::span<std::uint8_t> out)
{
    std::size_t done = 0;
    while (done < out.size()) {
        // seek moves only position_, so a jump that lands inside the buffer costs no read.
        if (position_ < bufferStart_ || position_ >= bufferStart_ + bufferSize_) {
            // Asked for 70000 bytes with 4096 buffered, the loop copies those 4096 and reads the
            // other 65904 directly. The buffer's own range is untouched and stays valid.
            if (out.size() - done >= DIRECT_READ_BYTES) {
                const ssize_t got = readAll(descriptor_, out.subspan(done),
                                            static_cast<off_t>(position_));
                if (got < 0) {
                    fail("cannot read: " + systemError(static_cast<int>(-got)));
                }
                done += static_cast<std::size_t>(got);
                position_ += static_cast<std::uint64_t>(got);
                break;
            }
            fill();
            if (bufferSize_ == 0) {
                break;
            }
        }
        const auto offset = static_cast<std::size_t>(position_ - bufferStart_);
        const std::size_t step = std::min(out.size() - done, bufferSize_ - offset);
        std::memcpy(out.data() + done, buffer_.get() + offset, step);
        done += step;
        position_ += step;
    }
    return done;
}

void InputFile::readExactly(std::span<std::uint8_t> out)
{
    if (read(out) != out.size()) {
        fail("the file is cut short");
    }
}

int InputFile::next()
{
    // Serves byte-by-byte parsing without a call to read; a byte of 255 comes back as 255,
    // distinct from -1.
    if (position_ >= bufferStart_ && position_ < bufferStart_ + bufferSize_) {
        return buffer_[static_cast<std::size_t>(position_++ - bufferStart_)];
    }
    std::uint8_t byte = 0;
    return read({&byte, 1}) == 1 ? byte : -1;
}

bool InputFile::seek(std::uint64_t offset) noexcept
{
    // The size itself is allowed, and reads there give nothing; a refused offset leaves the
    // position as it was.
    if (offset > size_) {
        return false;
    }
    position_ = offset;
    return true;
}

std::uint64_t InputFile::contentEnd()
{
    if (contentEnd_.has_value()) {
        return *contentEnd_;
    }
    // The buffer serves the search, then is refilled where the reader is.
    bufferStart_ = 0;
    bufferSize_ = 0;
    std::uint64_t end = size_;
    while (end > 0) {
        // Goes back from the end in chunks: for 100000 bytes the first covers 34464 to 99999, and
        // the second, needed only if that is all zero, 0 to 34463.
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(end, BUFFER_BYTES));
        const std::uint64_t start = end - count;
        const ssize_t got = readAll(descriptor_, std::span(buffer_.get(), count),
                                    static_cast<off_t>(start));
        if (got < 0) {
            fail("cannot read: " + systemError(static_cast<int>(-got)));
        }
        // Fewer bytes than size_ promised, as when the file shrank after it was measured.
        if (static_cast<std::size_t>(got) < count) {
            fail("the file is cut short");
        }
        const std::uint8_t* const bytes = buffer_.get();
        const std::uint8_t* last = bytes + count;
        while (last != bytes && *(last - 1) == 0) {
            --last;
        }
        if (last != bytes) {
            // A 10-byte file ending in three zeros stops with last at bytes + 7, giving 7.
            end = start + static_cast<std::uint64_t>(last - bytes);
            break;
        }
        end = start;
    }
    contentEnd_ = end;
    return end;
}

void InputFile::fail(const std::string& message) const
{
    throw Failure(subject_, message);
}

ModuleInput::ModuleInput(const std::string& operand, const TemporaryFiles& temporaryFiles)
    : name_(operand), subject_(operand)
{
    // Any other operand is passed on unopened. The copy is kept as a member because its name works
    // only while its descriptor is open.
    if (operand == "-") {
        copy_.emplace(operand);
        copy_->makeSeekable(temporaryFiles);
        name_ = copy_->openableName();
        subject_ = STANDARD_INPUT_NAME;
    }
}

// name_ is built from fork_, which works because fork_ is declared, and so initialised, before it.
ModuleInput::ModuleInput(std::string subject, Descriptor copy)
    : fork_(std::move(copy)), name_("/proc/self/fd/" + std::to_string(fork_.get())),
      subject_(std::move(subject))
{
}

void requireStandardInputAtMostOnce(const std::string& command,
                                    const std::vector<std::string>& operands)
{
    if (std::count(operands.begin(), operands.end(), "-") > 1) {
        throw UsageError(command, "standard input ('-') can be read only once");
    }
}

} // namespace cli
