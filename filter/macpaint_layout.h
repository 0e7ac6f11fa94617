// The MacPaint file layout, for the module and its hosts alike.
//
// A MacPaint image is always 576 x 720 pixels at 1 bit per pixel, a 1 bit
// black, the most significant bit of a byte its leftmost pixel: the row
// contract of the boundary header (MACPAINT_WIDTH, MACPAINT_HEIGHT,
// MACPAINT_ROW_BYTES). The file holds no size: it is a 512-byte MacPaint
// header, optionally behind a 128-byte MacBinary header, then 720 rows, each
// PackBits-coded by itself.
//
//   plain    bytes 0..511 MacPaint header (version word at 0..3), rows from 512
//   wrapped  bytes 0..127 MacBinary header ("PNTG" at 65..68), MacPaint header
//            at 128..639, rows from 640
//
// The version word is compared bytewise, never converted: 00 00 00 02 and
// 00 00 00 00 are the two a plain file may carry.
//
// Header-only and free of the C++ library's run-time parts, so that the
// module (which links no runtime) includes it as the hosts do.
#ifndef FILTER_MACPAINT_LAYOUT_H
#define FILTER_MACPAINT_LAYOUT_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "filter/macpaint_filter.h"

namespace macpaint {

inline constexpr std::size_t MACBINARY_HEADER_SIZE = 128;
inline constexpr std::size_t MACPAINT_HEADER_SIZE = 512;
inline constexpr std::size_t WRAPPED_DATA_OFFSET = MACBINARY_HEADER_SIZE + MACPAINT_HEADER_SIZE;
inline constexpr std::size_t PLAIN_DATA_OFFSET = MACPAINT_HEADER_SIZE;

inline constexpr std::array<std::uint8_t, 4> MACPAINT_FILE_TYPE{'P', 'N', 'T', 'G'};
inline constexpr std::array<std::uint8_t, 4> MACPAINT_CREATOR{'M', 'P', 'N', 'T'};

// MacBinary header fields.
inline constexpr std::size_t MACBINARY_NAME_LENGTH_OFFSET = 1;
inline constexpr std::size_t MACBINARY_NAME_OFFSET = 2;
inline constexpr std::size_t MACBINARY_NAME_CAPACITY = 63;
inline constexpr std::size_t MACBINARY_FILE_TYPE_OFFSET = 65;
inline constexpr std::size_t MACBINARY_CREATOR_OFFSET = 69;
inline constexpr std::size_t MACBINARY_ZERO_1_OFFSET = 74;        // zero in every version
inline constexpr std::size_t MACBINARY_ZERO_2_OFFSET = 82;        // zero in every version
inline constexpr std::size_t MACBINARY_DATA_LENGTH_OFFSET = 83;   // big-endian 32-bit
inline constexpr std::size_t MACBINARY_RESOURCE_LENGTH_OFFSET = 87;
// Seconds since 1904-01-01, big-endian 32-bit; 0 gives no date.
inline constexpr std::size_t MACBINARY_CREATED_OFFSET = 91;
inline constexpr std::size_t MACBINARY_MODIFIED_OFFSET = 95;
inline constexpr std::size_t MACBINARY_III_SIGNATURE_OFFSET = 102;  // "mBIN"
inline constexpr std::size_t MACBINARY_WRITER_VERSION_OFFSET = 122;
inline constexpr std::size_t MACBINARY_READER_VERSION_OFFSET = 123;
inline constexpr std::size_t MACBINARY_CRC_OFFSET = 124;  // big-endian 16-bit
inline constexpr std::size_t MACBINARY_CRC_COVERS = 124;  // bytes 0..123

inline constexpr std::array<std::uint8_t, 4> MACBINARY_III_SIGNATURE{'m', 'B', 'I', 'N'};

// MacBinary II: the version that wrote the header and the least one that
// reads it, both 129; MacBinary III writes 130.
inline constexpr std::uint8_t MACBINARY_II = 129;
inline constexpr std::uint8_t MACBINARY_III = 130;

// A MacBinary fork is stored padded with zeros to a multiple of this.
inline constexpr std::size_t MACBINARY_BLOCK = 128;

// Seconds from 1904-01-01, the Mac's epoch, to 1970-01-01.
inline constexpr std::int64_t MAC_EPOCH_TO_UNIX = 2082844800;

inline constexpr std::array<std::uint8_t, 4> VERSION_0{0x00, 0x00, 0x00, 0x00};
inline constexpr std::array<std::uint8_t, 4> VERSION_2{0x00, 0x00, 0x00, 0x02};

// The whole-file budget shared by load and save: the load reads at most this
// many bytes, and the save builds its file in a buffer of this size.
inline constexpr std::size_t FILE_BUFFER_SIZE = 60000;

// Bytes 65..68 read "PNTG": the wrapped layout. The caller guarantees at
// least 69 bytes.
[[nodiscard]] inline bool hasMacBinaryFileType(std::span<const std::uint8_t> head) noexcept
{
    for (std::size_t i = 0; i < MACPAINT_FILE_TYPE.size(); ++i) {
        if (head[MACBINARY_FILE_TYPE_OFFSET + i] != MACPAINT_FILE_TYPE[i]) {
            return false;
        }
    }
    return true;
}

// CRC-16/XMODEM (polynomial 0x1021, starting from 0, most significant bit
// first), the check a MacBinary II header carries of its bytes 0..123. A
// byte at a time: entry v of the table is the CRC's change for the value v
// of its top byte exclusive-or'ed with the next byte.
[[nodiscard]] constexpr std::array<std::uint16_t, 256> macBinaryCrcTable() noexcept
{
    std::array<std::uint16_t, 256> table{};
    for (std::size_t value = 0; value < table.size(); ++value) {
        auto crc = static_cast<std::uint16_t>(value << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
        }
        table[value] = crc;
    }
    return table;
}

inline constexpr std::array<std::uint16_t, 256> MACBINARY_CRC_TABLE = macBinaryCrcTable();

[[nodiscard]] constexpr std::uint16_t macBinaryCrc(std::span<const std::uint8_t> bytes) noexcept
{
    std::uint16_t crc = 0;
    for (const std::uint8_t byte : bytes) {
        crc = static_cast<std::uint16_t>((crc << 8) ^ MACBINARY_CRC_TABLE[(crc >> 8) ^ byte]);
    }
    return crc;
}

[[nodiscard]] inline bool hasVersionWord(std::span<const std::uint8_t> head,
                                         const std::array<std::uint8_t, 4>& version) noexcept
{
    for (std::size_t i = 0; i < version.size(); ++i) {
        if (head[i] != version[i]) {
            return false;
        }
    }
    return true;
}

// A big-endian field of the headers, read and written bytewise.
[[nodiscard]] constexpr std::uint32_t loadBigEndian(std::span<const std::uint8_t> field) noexcept
{
    std::uint32_t value = 0;
    for (const std::uint8_t byte : field) {
        value = (value << 8) | byte;
    }
    return value;
}

constexpr void storeBigEndian(std::span<std::uint8_t> field, std::uint32_t value) noexcept
{
    for (std::size_t i = field.size(); i-- > 0;) {
        field[i] = static_cast<std::uint8_t>(value & 0xFF);
        value >>= 8;
    }
}

} // namespace macpaint

#endif // FILTER_MACPAINT_LAYOUT_H
