// An input file as the image readers see it: an open descriptor on a
// seekable file whose size is known, read through a buffer. Standard input,
// pipes and devices are copied into a private, unnamed temporary file first
// (which the caller makes, so that whatever it names on the way is the
// program's to remove), so that every reader can weigh what a header claims
// against the bytes the file really holds, and so that the module, which
// opens files by name, can be given one.
#ifndef CLI_INPUT_FILE_H
#define CLI_INPUT_FILE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/publish/descriptor.h"
#include "cli/errors.h"

namespace cli {

// Makes a private, unnamed temporary file for a copy of `subject`'s bytes
// (Scratch::unnamedFile). Throws Failure naming it.
using TemporaryFiles = std::function<Descriptor(const std::string& subject)>;

// The name "-" stands for standard input, and messages call it this.
inline constexpr const char* STANDARD_INPUT_NAME = "standard input";

// The largest input the program copies or reads: no image it can take in
// needs more.
inline constexpr std::uint64_t MAX_INPUT_BYTES = std::uint64_t{1} << 30;

class InputFile {
public:
    // How many leading bytes `head()` holds at most: enough to tell every
    // format the program reads.
    static constexpr std::size_t HEAD_BYTES = 16;

    // Opens `path` ("-": standard input) and reads its first bytes. Throws
    // Failure naming the input.
    explicit InputFile(const std::string& path);
    // Reads bytes from a descriptor the caller keeps open (a test's or a
    // fuzzer's file in memory); it must be a seekable file.
    InputFile(int descriptor, std::string subject);
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    [[nodiscard]] const std::string& subject() const noexcept { return subject_; }
    // A regular file, or a copy made by makeSeekable, rather than a stream.
    [[nodiscard]] bool seekable() const noexcept { return seekable_; }
    [[nodiscard]] std::span<const std::uint8_t> head() const noexcept
    {
        return {head_.data(), headSize_};
    }

    // Makes the file seekable with a known size: a pipe or device is copied
    // (from its first bytes on) into a private temporary file. Call it once
    // the first bytes show the input is worth reading. Throws Failure.
    void makeSeekable(const TemporaryFiles& temporaryFiles);

    // After makeSeekable: the file's size, and a name the kernel can open it
    // by (the descriptor's own entry under /proc/self/fd).
    [[nodiscard]] std::uint64_t size() const noexcept { return size_; }
    [[nodiscard]] std::string openableName() const;

    // Reads up to out.size() bytes from the current position; fewer only at
    // the end of the file. Throws Failure on a read error.
    [[nodiscard]] std::size_t read(std::span<std::uint8_t> out);
    // Reads exactly out.size() bytes, or throws Failure: "the file is cut short".
    void readExactly(std::span<std::uint8_t> out);
    // The next byte, or -1 at the end of the file.
    [[nodiscard]] int next();
    [[nodiscard]] std::uint64_t position() const noexcept { return position_; }
    [[nodiscard]] std::uint64_t remaining() const noexcept
    {
        return position_ < size_ ? size_ - position_ : 0;
    }
    // Moves to an absolute position (at most the size); false past the end.
    [[nodiscard]] bool seek(std::uint64_t offset) noexcept;
    // After makeSeekable: the offset just past the file's last byte that is
    // not zero (0 for a file of zeros), found once by reading back from the
    // end. Throws Failure on a read error.
    [[nodiscard]] std::uint64_t contentEnd();

    // The most working memory a reader may take for the picture
    // (cli/readers/memory_bound.h).
    [[nodiscard]] std::uint64_t memoryLimit() const noexcept { return memoryLimit_; }
    void setMemoryLimit(std::uint64_t bytes) noexcept { memoryLimit_ = bytes; }

    // A Failure naming this input.
    [[noreturn]] void fail(const std::string& message) const;

private:
    void readHead();
    void fill();

    std::string subject_;
    int descriptor_ = -1;
    bool owned_ = false; // descriptor_ is the file this opened
    Descriptor copy_;    // of a pipe or device; descriptor_ when made
    bool seekable_ = false;
    std::array<std::uint8_t, HEAD_BYTES> head_{};
    std::size_t headSize_ = 0;
    std::uint64_t size_ = 0;
    std::uint64_t position_ = 0;    // the reader's position in the file
    std::uint64_t bufferStart_ = 0; // the file offset of buffer_[0]
    std::size_t bufferSize_ = 0;    // the bytes of buffer_ read into it
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::optional<std::uint64_t> contentEnd_;
    std::uint64_t memoryLimit_;
};

// What the module is given to open for an input operand: the path itself,
// or for "-" the name of a private copy of standard input (the module opens
// files by name and seeks in them).
class ModuleInput {
public:
    // Throws Failure naming standard input when it cannot be copied.
    ModuleInput(const std::string& operand, const TemporaryFiles& temporaryFiles);
    // A private copy of a file found inside a container, named `subject`
    // in messages.
    ModuleInput(std::string subject, Descriptor copy);

    [[nodiscard]] const std::string& name() const noexcept { return name_; }
    [[nodiscard]] const std::string& subject() const noexcept { return subject_; }

    // Runs call(name()); a Failure it throws about name() is rethrown about
    // subject(), so that messages never show the copy's name.
    template <typename Call> auto with(Call&& call) const
    {
        try {
            return call(name_);
        } catch (const Failure& failure) {
            if (failure.subject() != name_ || name_ == subject_) {
                throw;
            }
            throw Failure(subject_, failure.what());
        }
    }

private:
    std::optional<InputFile> copy_;
    Descriptor fork_;
    std::string name_;
    std::string subject_;
};

// Standard input can be read once: UsageError when "-" is given twice.
void requireStandardInputAtMostOnce(const std::string& command,
                                    const std::vector<std::string>& operands);

} // namespace cli

#endif // CLI_INPUT_FILE_H
