// MacPaint file layout.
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
#ifndef MACPAINT_LAYOUT_H
#define MACPAINT_LAYOUT_H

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

// MacBinary header fields the module writes or examines.
inline constexpr std::size_t MACBINARY_NAME_LENGTH_OFFSET = 1;
inline constexpr std::size_t MACBINARY_NAME_OFFSET = 2;
inline constexpr std::size_t MACBINARY_NAME_CAPACITY = 63;
inline constexpr std::size_t MACBINARY_FILE_TYPE_OFFSET = 65;
inline constexpr std::size_t MACBINARY_CREATOR_OFFSET = 69;
inline constexpr std::size_t MACBINARY_DATA_LENGTH_OFFSET = 83;  // big-endian 32-bit
inline constexpr std::size_t MACBINARY_WRITER_VERSION_OFFSET = 122;
inline constexpr std::size_t MACBINARY_READER_VERSION_OFFSET = 123;
inline constexpr std::size_t MACBINARY_CRC_OFFSET = 124;  // big-endian 16-bit
inline constexpr std::size_t MACBINARY_CRC_COVERS = 124;  // bytes 0..123

// MacBinary II: the version that wrote the header and the least one that
// reads it, both 129.
inline constexpr std::uint8_t MACBINARY_II = 129;

// A MacBinary fork is stored padded with zeros to a multiple of this.
inline constexpr std::size_t MACBINARY_BLOCK = 128;

inline constexpr std::array<std::uint8_t, 4> VERSION_0{0x00, 0x00, 0x00, 0x00};
inline constexpr std::array<std::uint8_t, 4> VERSION_2{0x00, 0x00, 0x00, 0x02};

// The whole-file budget shared by load and save: the load reads at most this
// many bytes, and the save builds its file in a buffer of this size.
inline constexpr std::size_t FILE_BUFFER_SIZE = 60000;

// The save's buffer: a file's coded content within FILE_BUFFER_SIZE, then
// the zeros that pad its data fork (bytes 128 on) to a whole block.
inline constexpr std::size_t SAVE_BUFFER_SIZE =
    MACBINARY_HEADER_SIZE +
    (FILE_BUFFER_SIZE - MACBINARY_HEADER_SIZE + MACBINARY_BLOCK - 1) / MACBINARY_BLOCK *
        MACBINARY_BLOCK;
static_assert(SAVE_BUFFER_SIZE == 60032);

// Most code bytes the encoder writes for one row: single bytes alternating
// with pairs, 24 one-byte literals and 24 two-byte runs.
inline constexpr std::size_t MAX_CODED_ROW_BYTES = 96;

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

} // namespace macpaint

#endif // MACPAINT_LAYOUT_H
