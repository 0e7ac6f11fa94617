/*
 * Reads the start of a file and works out whether its data fork begins at byte 0 or behind a
 * MacBinary header. readHead fetches the bytes and layoutOf interprets them, both for
 * examineLayout, which reports the layout, and for ForcedCopy, which patches the type or version
 * word and writes the result to a scratch folder.
 */
#include "cli/module/file_layout.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <span>
#include <vector>

#include "cli/publish/descriptor.h"
#include "cli/errors.h"

namespace cli {
namespace {

constexpr std::size_t MACBINARY_HEADER = 128;
constexpr std::size_t MODULE_READ = 60000;
constexpr std::size_t NAME_FIELD = 63;
constexpr std::size_t TYPE_AT = 65;
constexpr std::size_t CREATOR_AT = 69;
constexpr std::array<std::uint8_t, 4> PNTG{'P', 'N', 'T', 'G'};
constexpr std::array<std::uint8_t, 4> VERSION_2{0, 0, 0, 2};

// size is the length of the whole file, while bytes may hold just its start; fork lengths are
// checked against size.
struct Head {
    std::uint64_t size = 0;
    std::vector<std::uint8_t> bytes; // the first ones, up to the count asked for
};

// Never blocks: a pipe or device is not read at all.
[[nodiscard]] std::optional<Head> readHead(const std::string& path, std::size_t count, int& error)
{
    // Without O_NONBLOCK, opening a pipe that has no writer would hang before fstat could turn it
    // away.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0) {
        error = errno;
        return std::nullopt;
    }
    if (!S_ISREG(status.st_mode)) {
        // Zero means there is no system error to quote; ForcedCopy then says "not a regular file".
        error = S_ISDIR(status.st_mode) ? EISDIR : 0;
        return std::nullopt;
    }
    Head head;
    head.size = static_cast<std::uint64_t>(status.st_size);
    head.bytes.resize(std::min<std::uint64_t>(count, head.size));
    std::size_t done = 0;
    while (done < head.bytes.size()) {
        const ssize_t got = ::read(file.get(), head.bytes.data() + done, head.bytes.size() - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // A read of zero means the file became shorter after fstat. The bytes that did arrive are
        // kept, and the resize below drops the unread tail.
        if (got <= 0) {
            error = got < 0 ? errno : 0;
            if (got < 0) {
                return std::nullopt;
            }
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    head.bytes.resize(done);
    return head;
}

// The caller must make sure that four bytes exist from `at`. The bytes 0, 0, 1, 2 give 258.
[[nodiscard]] std::uint32_t bigEndian(std::span<const std::uint8_t> bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value = (value << 8) | bytes[at + i];
    }
    return value;
}

[[nodiscard]] std::array<std::uint8_t, 4> fourBytes(std::span<const std::uint8_t> bytes,
                                                    std::size_t at)
{
    return {bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]};
}

[[nodiscard]] bool validMacBinary(const Head& head)
{
    const std::span<const std::uint8_t> b = head.bytes;
    // The size test must stay first: it keeps the indexes below, up to byte 90, within the header.
    if (b.size() < MACBINARY_HEADER || b[0] != 0 || b[1] == 0 || b[1] > NAME_FIELD || b[74] != 0 ||
        b[82] != 0) {
        return false;
    }
    const std::uint64_t data = bigEndian(b, 83);
    const std::uint64_t resource = bigEndian(b, 87);
    // The resource fork starts on a 128-byte boundary, so the data length is rounded up: 300
    // becomes 384. The sums are 64-bit, so two large 32-bit lengths cannot wrap round and pass.
    const std::uint64_t paddedData = (data + MACBINARY_HEADER - 1) / MACBINARY_HEADER * MACBINARY_HEADER;
    return MACBINARY_HEADER + data <= head.size &&
           (resource == 0 || MACBINARY_HEADER + paddedData + resource <= head.size);
}

[[nodiscard]] FileLayout layoutOf(const Head& head)
{
    FileLayout layout;
    const std::span<const std::uint8_t> b = head.bytes;
    layout.macPaintType = b.size() >= TYPE_AT + PNTG.size() &&
                          std::equal(PNTG.begin(), PNTG.end(), b.begin() + TYPE_AT);
    layout.macBinary = layout.macPaintType || validMacBinary(head);
    // The type alone can settle the layout with as few as 69 bytes, so the fields still need a
    // check for the full header.
    if (layout.macBinary && b.size() >= MACBINARY_HEADER) {
        // The length byte is unchecked when the type alone decided, so it is capped at 63; the
        // name then ends at byte 64, just before the type.
        const std::size_t length = std::min<std::size_t>(b[1], NAME_FIELD);
        layout.fields = MacBinaryFields{std::string(b.begin() + 2, b.begin() + 2 + static_cast<std::ptrdiff_t>(length)),
                                        fourBytes(b, TYPE_AT), fourBytes(b, CREATOR_AT)};
    }
    const std::size_t versionAt = layout.macBinary ? MACBINARY_HEADER : 0;
    if (b.size() >= versionAt + 4) {
        layout.version = bigEndian(b, versionAt);
    }
    return layout;
}

} // namespace

std::optional<FileLayout> examineLayout(const std::string& path)
{
    int error = 0;
    // 132 bytes reach the version word in both layouts, at 0..3 or at 128..131.
    const std::optional<Head> head = readHead(path, MACBINARY_HEADER + 4, error);
    if (!head.has_value()) {
        return std::nullopt;
    }
    return layoutOf(*head);
}

std::string fourCharacterCode(const std::array<std::uint8_t, 4>& code)
{
    std::string text;
    for (const std::uint8_t byte : code) {
        // A backslash is escaped too, as \x5C, so that a backslash in the result always starts an
        // escape.
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            text.push_back(static_cast<char>(byte));
        } else {
            // Room for the backslash, the x, two digits and the terminating zero.
            std::array<char, 5> escaped{};
            std::snprintf(escaped.data(), escaped.size(), "\\x%02X", byte);
            text += escaped.data();
        }
    }
    return text;
}

ForcedCopy::ForcedCopy(Publisher& scratch, const std::string& path)
{
    int error = 0;
    std::optional<Head> head = readHead(path, MODULE_READ, error);
    if (!head.has_value()) {
        throw Failure(path, error != 0 ? "cannot open: " + systemError(error)
                                       : std::string("cannot open: not a regular file"));
    }
    const FileLayout layout = layoutOf(*head);
    macBinary_ = layout.macBinary;
    std::vector<std::uint8_t>& bytes = head->bytes;
    // Bytes 65..68 exist here: a match on the type needed 69 bytes, and a valid header 128.
    if (macBinary_) {
        std::copy(PNTG.begin(), PNTG.end(), bytes.begin() + TYPE_AT);
    } else if (bytes.size() >= VERSION_2.size()) {
        std::copy(VERSION_2.begin(), VERSION_2.end(), bytes.begin());
    }

    // The copy lies inside folder_, so its path is good only while this object keeps the folder.
    folder_.emplace(scratch.scratchFolder(path));
    copy_ = folder_->file("copy");
    std::FILE* const out = std::fopen(copy_.c_str(), "wbx");
    const bool written = out != nullptr &&
                         std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // Closed even after a short write, so the stream does not leak. The result counts because
    // buffered bytes may fail to reach the file only at this point.
    const bool closed = out != nullptr && std::fclose(out) == 0;
    if (!written || !closed) {
        throw Failure(path, "cannot make a private copy: " + systemError(errno));
    }
}

} // namespace cli
