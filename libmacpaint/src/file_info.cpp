// What a file's first bytes say of it, read without the module.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "filter/macpaint_layout.h"
#include "libmacpaint/src/descriptor.h"
#include "libmacpaint/src/library.h"
#include "libmacpaint/src/mac_roman.h"

namespace libmacpaint {
namespace {

using namespace macpaint;

// Big-endian, and without a bounds check: the caller must know that four bytes exist at this
// offset.
[[nodiscard]] std::uint32_t wordAt(std::span<const std::uint8_t> bytes, std::size_t at) noexcept
{
    return loadBigEndian(bytes.subspan(at, 4));
}

// Byte 0 zero, a name of 1 to 63 bytes, bytes 74 and 82 zero, and forks
// that lie within the file.
[[nodiscard]] bool validMacBinary(std::span<const std::uint8_t> b, std::uint64_t size) noexcept
{
    // The length test comes first so that the header bytes after it exist when they are read.
    if (b.size() < MACBINARY_HEADER_SIZE || b[0] != 0 || b[MACBINARY_NAME_LENGTH_OFFSET] == 0 ||
        b[MACBINARY_NAME_LENGTH_OFFSET] > MACBINARY_NAME_CAPACITY ||
        b[MACBINARY_ZERO_1_OFFSET] != 0 || b[MACBINARY_ZERO_2_OFFSET] != 0) {
        return false;
    }
    const std::uint64_t data = wordAt(b, MACBINARY_DATA_LENGTH_OFFSET);
    const std::uint64_t resource = wordAt(b, MACBINARY_RESOURCE_LENGTH_OFFSET);
    // The resource fork starts on a block boundary, so the data length is rounded up: with blocks
    // of 128, 200 becomes 256. The sums are 64-bit because two 32-bit fork lengths could overflow.
    // Without a resource fork the padding may be absent.
    const std::uint64_t paddedData = (data + MACBINARY_BLOCK - 1) / MACBINARY_BLOCK * MACBINARY_BLOCK;
    return MACBINARY_HEADER_SIZE + data <= size &&
           (resource == 0 || MACBINARY_HEADER_SIZE + paddedData + resource <= size);
}

// A MacBinary date: seconds since 1904, 0 for none.
[[nodiscard]] std::int64_t dateAt(std::span<const std::uint8_t> b, std::size_t at) noexcept
{
    const std::uint32_t seconds = wordAt(b, at);
    // Widened before the subtraction, so a date between 1904 and 1970 comes out negative and does
    // not wrap.
    return seconds == 0 ? MACPAINT_NO_DATE
                        : static_cast<std::int64_t>(seconds) - MAC_EPOCH_TO_UNIX;
}

[[nodiscard]] std::int32_t macBinaryVersion(std::span<const std::uint8_t> b) noexcept
{
    // Version III is tested first because its writer version byte would also pass the test for II
    // below.
    if (std::equal(MACBINARY_III_SIGNATURE.begin(), MACBINARY_III_SIGNATURE.end(),
                   b.begin() + MACBINARY_III_SIGNATURE_OFFSET)) {
        return 3;
    }
    return b[MACBINARY_WRITER_VERSION_OFFSET] >= MACBINARY_II ? 2 : 1;
}

void copyCode(char (&code)[5], std::span<const std::uint8_t> b, std::size_t at) noexcept
{
    std::memcpy(code, b.data() + at, 4);
    code[4] = '\0';
}

} // namespace

std::int32_t examineBytes(std::span<const std::uint8_t> head, std::uint64_t size,
                          macpaint_file_info& info)
{
    info = macpaint_file_info{};
    info.created = MACPAINT_NO_DATE;
    info.modified = MACPAINT_NO_DATE;
    // Either sign is enough. The file type is looked at only when its four bytes, which end just
    // before the creator, are present; it can admit a header that validMacBinary would refuse.
    const bool macBinary =
        (head.size() > MACBINARY_CREATOR_OFFSET && hasMacBinaryFileType(head)) ||
        validMacBinary(head, size);
    const std::size_t versionAt = macBinary ? MACBINARY_HEADER_SIZE : 0;
    // For a MacBinary file this asks for the whole header and four bytes more, which is what keeps
    // the header reads below within head. info has already been reset when this fails.
    if (head.size() < versionAt + 4) {
        return MACPAINT_ERR_READ;
    }
    info.version = wordAt(head, versionAt);
    if (!macBinary) {
        info.layout = MACPAINT_LAYOUT_PLAIN;
        return MACPAINT_OK;
    }
    info.layout = MACPAINT_LAYOUT_MACBINARY;
    // A header admitted by its file type alone may hold any length byte; 200 is cut to 63 here.
    const std::size_t length = std::min<std::size_t>(head[MACBINARY_NAME_LENGTH_OFFSET],
                                                     MACBINARY_NAME_CAPACITY);
    const std::string name = fromMacRoman(std::string_view(
        reinterpret_cast<const char*>(head.data() + MACBINARY_NAME_OFFSET), length));
    // The converted name is cut to the array, with one byte kept for the terminator.
    const std::size_t kept = std::min(name.size(), sizeof info.mac_name - 1);
    std::memcpy(info.mac_name, name.data(), kept);
    info.mac_name[kept] = '\0';
    copyCode(info.type, head, MACBINARY_FILE_TYPE_OFFSET);
    copyCode(info.creator, head, MACBINARY_CREATOR_OFFSET);
    info.macbinary = macBinaryVersion(head);
    info.created = dateAt(head, MACBINARY_CREATED_OFFSET);
    info.modified = dateAt(head, MACBINARY_MODIFIED_OFFSET);
    return MACPAINT_OK;
}

std::int32_t readHead(const char* path, std::size_t count, std::vector<std::uint8_t>& head,
                      std::uint64_t& size)
{
    // Without O_NONBLOCK, opening a FIFO would wait for a writer before the file type could be
    // checked.
    const Descriptor file(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!file.valid() || ::fstat(file.get(), &status) != 0) {
        return MACPAINT_ERR_OPEN;
    }
    if (!S_ISREG(status.st_mode)) {
        errno = S_ISDIR(status.st_mode) ? EISDIR : ESPIPE;
        return MACPAINT_ERR_OPEN;
    }
    size = static_cast<std::uint64_t>(status.st_size);
    // Bounded by the file's size, so a small file does not cost a buffer of count bytes.
    head.resize(std::min<std::uint64_t>(count, size));
    const ssize_t got = readAll(file.get(), head);
    if (got < 0) {
        errno = static_cast<int>(-got);
        return MACPAINT_ERR_READ;
    }
    // The file may have shrunk since fstat, so head is cut to what was read, while size keeps the
    // length fstat gave.
    head.resize(static_cast<std::size_t>(got));
    return MACPAINT_OK;
}

} // namespace libmacpaint
