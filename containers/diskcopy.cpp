#include "containers/diskcopy.h"

#include "containers/bytes.h"
#include "containers/hfs.h"
#include "containers/hfs_layout.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

namespace containers {
namespace {

// The header: the disk's name as a Pascal string of at most 63 bytes, the
// byte counts of the sectors and of their tags (12 bytes a sector, or none),
// a checksum of each, the disk's format, and a private word.
namespace header {
inline constexpr std::size_t NAME_LIMIT = 63;
inline constexpr std::size_t DATA_SIZE = 64;
inline constexpr std::size_t TAG_SIZE = 68;
inline constexpr std::size_t DATA_CHECKSUM = 72;
inline constexpr std::size_t TAG_CHECKSUM = 76;
inline constexpr std::size_t PRIVATE = 82;
inline constexpr std::uint16_t PRIVATE_WORD = 0x0100;
inline constexpr std::size_t BYTES = 84;
} // namespace header
inline constexpr std::size_t TAG_BYTES = 12;

// Each big-endian word is added and the sum rotated right by a bit. The
// tags' checksum leaves out their first 12 bytes (the first sector's tag),
// as DiskCopy computes it.
[[nodiscard]] std::uint32_t checksum(std::span<const std::uint8_t> bytes) noexcept
{
    std::uint32_t sum = 0;
    for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) {
        sum += load16(bytes, at);
        sum = sum >> 1 | sum << 31;
    }
    return sum;
}

[[nodiscard]] std::string hex(std::uint32_t value)
{
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

} // namespace

bool looksLikeDiskCopy(std::span<const std::uint8_t> bytes) noexcept
{
    if (bytes.size() < header::BYTES || load16(bytes, header::PRIVATE) != header::PRIVATE_WORD ||
        bytes[0] > header::NAME_LIMIT) {
        return false;
    }
    const std::uint32_t data = load32(bytes, header::DATA_SIZE);
    const std::uint32_t tags = load32(bytes, header::TAG_SIZE);
    return data != 0 && data % hfs::SECTOR == 0 &&
           (tags == 0 || tags == data / hfs::SECTOR * TAG_BYTES);
}

void readDiskCopy(std::span<const std::uint8_t> bytes, const Visitor& visit)
{
    if (!looksLikeDiskCopy(bytes)) {
        throw Damaged("no DiskCopy 4.2 image: its header is not one");
    }
    // An image cut short is read as far as it goes: the HFS reader refuses
    // each file that lies past its end and reads the rest.
    std::string warning;
    const std::size_t promised = load32(bytes, header::DATA_SIZE);
    const std::span<const std::uint8_t> rest = bytes.subspan(header::BYTES);
    const std::span<const std::uint8_t> sectors = rest.first(std::min(promised, rest.size()));
    if (sectors.size() < promised) {
        warning = "the DiskCopy image is cut short: " + std::to_string(sectors.size()) + " of its " +
                  std::to_string(promised) + " bytes of sectors";
    } else if (const std::uint32_t sum = checksum(sectors); sum != load32(bytes, header::DATA_CHECKSUM)) {
        warning = "the DiskCopy image's data checksum is " + hex(sum) + ", not the " +
                  hex(load32(bytes, header::DATA_CHECKSUM)) + " its header records";
    } else if (const std::size_t tagBytes = load32(bytes, header::TAG_SIZE); tagBytes != 0) {
        const std::span<const std::uint8_t> tags = rest.subspan(promised);
        if (tags.size() < tagBytes) {
            warning = "the DiskCopy image is cut short in its sectors' tags";
        } else if (const std::uint32_t tagSum = checksum(tags.subspan(TAG_BYTES, tagBytes - TAG_BYTES));
                   tagSum != load32(bytes, header::TAG_CHECKSUM)) {
            warning = "the DiskCopy image's tag checksum is " + hex(tagSum) + ", not the " +
                      hex(load32(bytes, header::TAG_CHECKSUM)) + " its header records";
        }
    }
    readHfs(sectors, [&](Found&& found) {
        found.warning = warning;
        return visit(std::move(found));
    });
}

} // namespace containers
