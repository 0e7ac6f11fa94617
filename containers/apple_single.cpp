/*
 * Reads AppleSingle and AppleDouble files into a MacFile and writes the AppleDouble header that
 * carries a Mac file's name, type, creator, flags and dates. Both kinds share one layout, a fixed
 * header and a list of entries that point to their bodies, and differ here only in the magic
 * number. Reading checks the header and the list as a whole first, then each entry's range by
 * itself, so one bad entry does not lose the others. Dates go between the file's own epochs and
 * the 64-bit seconds MacFile holds.
 */
#include "containers/apple_single.h"

#include "containers/bytes.h"
#include "libmacpaint/src/mac_roman.h"

#include <algorithm>
#include <limits>
#include <string_view>

namespace containers {
namespace {

constexpr std::uint32_t APPLE_SINGLE_MAGIC = 0x00051600;
constexpr std::uint32_t APPLE_DOUBLE_MAGIC = 0x00051607;
constexpr std::uint32_t VERSION_1 = 0x00010000;
constexpr std::uint32_t VERSION_2 = 0x00020000;
constexpr std::size_t HEADER_LENGTH = 26; // magic, version, 16 filler bytes, entry count
constexpr std::size_t FILLER_OFFSET = 8;
constexpr std::size_t FILLER_LENGTH = 16;
constexpr std::size_t ENTRY_LENGTH = 12;  // id, offset, length
constexpr std::size_t FINDER_INFO_LENGTH = 32;
constexpr std::size_t DATES_LENGTH = 16;

enum Entry : std::uint32_t {
    DATA_FORK = 1,
    RESOURCE_FORK = 2,
    REAL_NAME = 3,
    FILE_INFO_V1 = 7, // version 1, a Macintosh home file system: dates from 1904
    FILE_DATES = 8,   // version 2: dates from 2000, signed
    FINDER_INFO = 9,
};

// Version 2 counts its dates in seconds from 2000-01-01 00:00 UTC, and
// marks one it does not know with the least 32-bit value.
constexpr std::int64_t EPOCH_2000 = 946684800;
constexpr std::uint32_t UNKNOWN_DATE = 0x80000000;

[[nodiscard]] bool looksLike(std::span<const std::uint8_t> bytes, std::uint32_t magic) noexcept
{
    // The size is checked first, which keeps the reads of the version at 4 and the count at 24
    // inside the file.
    if (bytes.size() < HEADER_LENGTH || bigEndian32(bytes) != magic) {
        return false;
    }
    const std::uint32_t version = bigEndian32(bytes.subspan(4));
    const std::size_t entries = bigEndian16(bytes.subspan(HEADER_LENGTH - 2));
    // The whole list must fit: three entries need 26 + 3 * 12 = 62 bytes. The bodies are not
    // looked at here.
    return (version == VERSION_1 || version == VERSION_2) &&
           HEADER_LENGTH + entries * ENTRY_LENGTH <= bytes.size();
}

// Needs at least four bytes; the caller checks the length.
[[nodiscard]] FourCC fourCCAt(std::span<const std::uint8_t> bytes) noexcept
{
    FourCC code{};
    std::transform(bytes.begin(), bytes.begin() + 4, code.begin(),
                   [](std::uint8_t byte) { return static_cast<char>(byte); });
    return code;
}

[[nodiscard]] std::optional<std::int64_t> macDate(std::uint32_t seconds) noexcept
{
    // Zero stands for a date that was never set. Others are widened before the subtraction, so one
    // earlier than the new epoch turns negative instead of wrapping.
    if (seconds == 0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(seconds) - MAC_EPOCH_OFFSET;
}

[[nodiscard]] std::optional<std::int64_t> date2000(std::uint32_t field) noexcept
{
    if (field == UNKNOWN_DATE) {
        return std::nullopt;
    }
    // The field is read as signed: 0xFFFFFFFF is -1, one second before 2000, and gives 946684799.
    return static_cast<std::int64_t>(static_cast<std::int32_t>(field)) + EPOCH_2000;
}

[[nodiscard]] std::uint32_t field2000(const std::optional<std::int64_t>& date) noexcept
{
    if (!date) {
        return UNKNOWN_DATE;
    }
    // Dates out of range go to the nearest one that fits. The lower bound is one above the least
    // value, since that value would read back as unknown.
    const std::int64_t seconds =
        std::clamp<std::int64_t>(*date - EPOCH_2000, std::numeric_limits<std::int32_t>::min() + 1,
                                 std::numeric_limits<std::int32_t>::max());
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(seconds));
}

} // namespace

bool looksLikeAppleSingle(std::span<const std::uint8_t> bytes) noexcept
{
    return looksLike(bytes, APPLE_SINGLE_MAGIC);
}

bool looksLikeAppleDouble(std::span<const std::uint8_t> bytes) noexcept
{
    return looksLike(bytes, APPLE_DOUBLE_MAGIC);
}

Found appleSingleFound(std::span<const std::uint8_t> bytes)
{
    if (!looksLikeAppleSingle(bytes) && !looksLikeAppleDouble(bytes)) {
        throw Damaged("AppleSingle: no AppleSingle or AppleDouble header with a whole entry list");
    }
    const bool version1 = bigEndian32(bytes.subspan(4)) == VERSION_1;
    // Version 1 names the home file system in its filler; the dates of its
    // file info entry are a Mac's only when that is "Macintosh".
    constexpr std::string_view macintosh = "Macintosh";
    // The header check has assured 26 bytes, so these nine at offset 8 can be read. What follows
    // the name in the filler is not compared.
    const bool macintoshHome =
        std::equal(macintosh.begin(), macintosh.end(), bytes.begin() + FILLER_OFFSET,
                   [](char expected, std::uint8_t byte) {
                       return static_cast<std::uint8_t>(expected) == byte;
                   });
    static_assert(macintosh.size() <= FILLER_LENGTH);

    Found found;
    MacFile& file = found.file;
    const std::size_t entries = bigEndian16(bytes.subspan(HEADER_LENGTH - 2));
    // Entries are taken in list order, so a later one replaces what an earlier one of the same id
    // set.
    for (std::size_t index = 0; index < entries; ++index) {
        const auto entry = bytes.subspan(HEADER_LENGTH + index * ENTRY_LENGTH, ENTRY_LENGTH);
        const std::uint32_t id = bigEndian32(entry);
        const std::uint64_t offset = bigEndian32(entry.subspan(4));
        const std::uint64_t length = bigEndian32(entry.subspan(8));
        // Subtracting from the size avoids a sum: in a file of 100 bytes, offset 90 leaves 10, so
        // a length of 20 is out of range. An empty body right at the end passes.
        if (offset > bytes.size() || length > bytes.size() - offset) {
            // Only a data fork out of range is reported, and in the result rather than by
            // throwing, so the name, type and dates can still be read.
            if (id == DATA_FORK) {
                found.error = "AppleSingle: the data fork claims " + std::to_string(length) +
                              " bytes at " + std::to_string(offset) + " of a file of " +
                              std::to_string(bytes.size());
            }
            continue;
        }
        const auto body = bytes.subspan(static_cast<std::size_t>(offset),
                                        static_cast<std::size_t>(length));
        switch (id) {
        case DATA_FORK:
            file.dataFork.assign(body.begin(), body.end());
            break;
        case RESOURCE_FORK:
            // Only the fork's size is kept, not its bytes.
            file.resourceForkSize = body.size();
            break;
        case REAL_NAME:
            file.macName = macpaint::fromMacRoman(
                std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
            break;
        case FILE_INFO_V1:
            // Creation comes first, then modification, four bytes each; a shorter body leaves both
            // dates as they were.
            if (version1 && macintoshHome && body.size() >= 8) {
                file.created = macDate(bigEndian32(body));
                file.modified = macDate(bigEndian32(body.subspan(4)));
            }
            break;
        case FILE_DATES:
            if (body.size() >= 8) {
                file.created = date2000(bigEndian32(body));
                file.modified = date2000(bigEndian32(body.subspan(4)));
            }
            break;
        case FINDER_INFO:
            // Type, creator and flags take the first 10 bytes, so a body shorter than the full 32
            // will do.
            if (body.size() >= 10) {
                file.type = fourCCAt(body);
                file.creator = fourCCAt(body.subspan(4));
                file.finderFlags = bigEndian16(body.subspan(8));
            }
            break;
        default:
            break;
        }
    }
    // Done after the loop, because the name's entry may stand anywhere in the list.
    file.path = file.macName;
    return found;
}

void readAppleSingle(std::span<const std::uint8_t> bytes, const Visitor& visit)
{
    (void)visit(appleSingleFound(bytes));
}

// Writes the header, the entry list and then the bodies, with neither fork among them. The bodies
// must follow in the order and with the lengths given to `entry`, which works out each offset from
// those before it. With dates and a name of 8 bytes, Finder info starts at 26 + 36 = 62, the name
// at 94 and the dates at 102, and the file ends at 118.
std::vector<std::uint8_t> writeAppleDouble(const MacFile& file)
{
    constexpr FourCC unknown{'?', '?', '?', '?'};
    const std::string name = macpaint::macNameOf(file.macName).bytes;
    // One known date is enough for the entry; the other is then written as unknown.
    const bool dated = file.created || file.modified;
    const std::size_t entries = dated ? 3 : 2;

    std::vector<std::uint8_t> out;
    appendBigEndian32(out, APPLE_DOUBLE_MAGIC);
    appendBigEndian32(out, VERSION_2);
    out.insert(out.end(), FILLER_LENGTH, 0);
    appendBigEndian16(out, static_cast<std::uint16_t>(entries));
    std::size_t offset = HEADER_LENGTH + entries * ENTRY_LENGTH;
    const auto entry = [&](std::uint32_t id, std::size_t length) {
        appendBigEndian32(out, id);
        appendBigEndian32(out, static_cast<std::uint32_t>(offset));
        appendBigEndian32(out, static_cast<std::uint32_t>(length));
        offset += length;
    };
    entry(FINDER_INFO, FINDER_INFO_LENGTH);
    entry(REAL_NAME, name.size());
    if (dated) {
        entry(FILE_DATES, DATES_LENGTH);
    }

    for (const FourCC& code : {file.type.value_or(unknown), file.creator.value_or(unknown)}) {
        out.insert(out.end(), code.begin(), code.end());
    }
    appendBigEndian16(out, file.finderFlags);
    // Type, creator and flags made 10 bytes; 22 zeros fill the entry to its 32.
    out.insert(out.end(), FINDER_INFO_LENGTH - 10, 0);
    out.insert(out.end(), name.begin(), name.end());
    if (dated) {
        appendBigEndian32(out, field2000(file.created));
        appendBigEndian32(out, field2000(file.modified));
        appendBigEndian32(out, UNKNOWN_DATE); // backed up
        appendBigEndian32(out, UNKNOWN_DATE); // opened
    }
    return out;
}

std::string appleDoubleName(std::string_view name)
{
    // macOS looks for a file's AppleDouble companion under this prefix on volumes that cannot hold
    // the metadata themselves.
    return "._" + std::string(name);
}

} // namespace containers
