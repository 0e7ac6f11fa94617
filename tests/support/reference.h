// A reference of the MacPaint format written straight from its rules, one
// byte at a time: the row codes, the probe's decision, what the load hands
// to the host, and the file the save writes. The fuzzers hold the module's
// faster code to it, the seed generator builds its files with it, the codec
// tests compare the row encoder with its own, and the reliability tests take
// from it what a cut or hostile file must give. It takes no constant from
// the module: each number of the layout is written here again, on purpose,
// so that a wrong one in the module cannot hide in the reference too.
#ifndef TESTS_SUPPORT_REFERENCE_H
#define TESTS_SUPPORT_REFERENCE_H

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "filter/macpaint_filter.h"

namespace reference {

using Bytes = std::vector<std::uint8_t>;

// 576 x 720 pixels, 72 bytes a row.
inline constexpr std::size_t ROW_BYTES = 72;
inline constexpr std::size_t IMAGE_ROWS = 720;
using Row = std::array<std::uint8_t, ROW_BYTES>;

// A plain file: the 512-byte MacPaint header, whose first four bytes are
// the version, then the rows. A wrapped file: a 128-byte MacBinary header
// first, "PNTG" at 65..68.
inline constexpr std::size_t MACBINARY_HEADER_SIZE = 128;
inline constexpr std::size_t MACPAINT_HEADER_SIZE = 512;
inline constexpr std::size_t PLAIN_DATA_OFFSET = 512;
inline constexpr std::size_t WRAPPED_DATA_OFFSET = 640;
inline constexpr std::size_t FILE_TYPE_OFFSET = 65;
inline constexpr std::array<std::uint8_t, 4> FILE_TYPE{'P', 'N', 'T', 'G'};
inline constexpr std::array<std::uint8_t, 4> VERSION_0{0, 0, 0, 0};
inline constexpr std::array<std::uint8_t, 4> VERSION_2{0, 0, 0, 2};

// The load reads at most 60,000 bytes; the save writes at most that many
// before the padding of its data fork to a whole 128-byte block.
inline constexpr std::size_t FILE_BUFFER_SIZE = 60000;
inline constexpr std::size_t SAVE_BUFFER_SIZE = 60032;

inline constexpr std::uint8_t NO_OP = 0x80;
inline constexpr std::size_t PROBE_BLOCK = 100;
inline constexpr std::size_t PROBE_ZERO_BLOCKS = 5;
inline constexpr std::size_t PROBE_END = 516;
inline constexpr std::size_t NAME_CAPACITY = 63;

// The load's result for rows that run out before row 719 is complete is the
// module's own choice: FLT_ERR_READ, as for a short read.
inline constexpr std::int32_t LOAD_EXHAUSTED_RESULT = FLT_ERR_READ;

enum class Outcome { complete, overrun, exhausted };

struct DecodedRow {
    Outcome outcome = Outcome::exhausted;
    std::size_t next = 0;
    Row row{};
};

[[nodiscard]] inline DecodedRow decodeRow(std::span<const std::uint8_t> input, std::size_t position)
{
    DecodedRow decoded;
    std::size_t count = 0;
    while (count < ROW_BYTES) {
        if (position >= input.size()) {
            return decoded;
        }
        const std::uint8_t header = input[position++];
        if (header == NO_OP) {
            continue;
        }
        const std::size_t n = header < NO_OP ? std::size_t{header} + 1 : 257 - std::size_t{header};
        if (count + n > ROW_BYTES) {
            decoded.outcome = Outcome::overrun;
            return decoded;
        }
        if (header < NO_OP) {
            if (input.size() - position < n) {
                return decoded;
            }
            for (std::size_t i = 0; i < n; ++i) {
                decoded.row[count + i] = input[position++];
            }
        } else {
            if (position >= input.size()) {
                return decoded;
            }
            const std::uint8_t value = input[position++];
            for (std::size_t i = 0; i < n; ++i) {
                decoded.row[count + i] = value;
            }
        }
        count += n;
    }
    decoded.outcome = Outcome::complete;
    decoded.next = position;
    return decoded;
}

// Every stretch of two or more equal bytes a repeat code, the single bytes
// between them one literal code.
[[nodiscard]] inline Bytes encodeRow(const Row& row, bool invert)
{
    const std::uint8_t flip = invert ? 0xFF : 0x00;
    Bytes codes;
    Bytes literal;
    const auto flush = [&] {
        if (!literal.empty()) {
            codes.push_back(static_cast<std::uint8_t>(literal.size() - 1));
            for (const std::uint8_t byte : literal) {
                codes.push_back(static_cast<std::uint8_t>(byte ^ flip));
            }
            literal.clear();
        }
    };
    std::size_t p = 0;
    while (p < ROW_BYTES) {
        std::size_t run = 1;
        while (p + run < ROW_BYTES && row[p + run] == row[p]) {
            ++run;
        }
        if (run == 1) {
            literal.push_back(row[p]);
        } else {
            flush();
            codes.push_back(static_cast<std::uint8_t>(257 - run));
            codes.push_back(static_cast<std::uint8_t>(row[p] ^ flip));
        }
        p += run;
    }
    flush();
    return codes;
}

[[nodiscard]] inline bool bytesAre(std::span<const std::uint8_t> file, std::size_t at,
                                   std::span<const std::uint8_t> value)
{
    return file.size() >= at + value.size() &&
           std::equal(value.begin(), value.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
}

[[nodiscard]] inline bool isWrapped(std::span<const std::uint8_t> file)
{
    return bytesAre(file, FILE_TYPE_OFFSET, FILE_TYPE);
}

struct ProbeOutcome {
    std::int32_t result;
    std::size_t position; // where the probe's reads leave the file
};

[[nodiscard]] inline ProbeOutcome probe(std::span<const std::uint8_t> file)
{
    const std::size_t size = file.size();
    if (size < PROBE_BLOCK) {
        return {FLT_ERR_READ, size};
    }
    if (isWrapped(file) || bytesAre(file, 0, VERSION_2)) {
        return {FLT_SUCCESS, PROBE_BLOCK};
    }
    for (std::size_t block = 0; block < PROBE_ZERO_BLOCKS; ++block) {
        const std::size_t end = (block + 1) * PROBE_BLOCK;
        if (size < end) {
            return {FLT_ERR_READ, size};
        }
        if (std::any_of(file.begin() + static_cast<std::ptrdiff_t>(end - PROBE_BLOCK),
                        file.begin() + static_cast<std::ptrdiff_t>(end),
                        [](std::uint8_t b) { return b != 0; })) {
            return {FLT_ERR_FORMAT, end};
        }
    }
    if (size < PROBE_END) {
        return {FLT_ERR_READ, size};
    }
    const bool firstPairZero = file[512] == 0 && file[513] == 0;
    const bool secondPairZero = file[514] == 0 && file[515] == 0;
    return {firstPairZero || secondPairZero ? FLT_ERR_READ : FLT_SUCCESS, PROBE_END};
}

struct LoadOutcome {
    std::int32_t result = FLT_SUCCESS;
    std::vector<Row> rows; // the rows handed to the host, in order
};

// What fltLoad gives for this file with a RowSink that takes every row.
[[nodiscard]] inline LoadOutcome load(std::span<const std::uint8_t> file)
{
    LoadOutcome outcome;
    const std::span<const std::uint8_t> read = file.first(std::min(file.size(), FILE_BUFFER_SIZE));
    if (read.size() < WRAPPED_DATA_OFFSET) {
        outcome.result = FLT_ERR_READ;
        return outcome;
    }
    std::size_t position = 0;
    if (isWrapped(read)) {
        position = WRAPPED_DATA_OFFSET;
    } else if (bytesAre(read, 0, VERSION_2) || bytesAre(read, 0, VERSION_0)) {
        position = PLAIN_DATA_OFFSET;
    } else {
        outcome.result = FLT_ERR_FORMAT;
        return outcome;
    }
    for (std::size_t index = 0; index < IMAGE_ROWS; ++index) {
        const DecodedRow decoded = decodeRow(read, position);
        if (decoded.outcome == Outcome::overrun) {
            outcome.result = FLT_FAILURE;
            return outcome;
        }
        if (decoded.outcome == Outcome::exhausted) {
            outcome.result = LOAD_EXHAUSTED_RESULT;
            return outcome;
        }
        outcome.rows.push_back(decoded.row);
        position = decoded.next;
    }
    return outcome;
}

// CRC-16/XMODEM: polynomial 0x1021 from 0, most significant bit first.
[[nodiscard]] inline std::uint16_t crc16Xmodem(std::span<const std::uint8_t> bytes)
{
    std::uint32_t crc = 0;
    for (const std::uint8_t byte : bytes) {
        for (int bit = 7; bit >= 0; --bit) {
            const bool top = ((crc >> 15) & 1) != ((byte >> bit) & 1);
            crc = (crc << 1) & 0xFFFF;
            if (top) {
                crc ^= 0x1021;
            }
        }
    }
    return static_cast<std::uint16_t>(crc);
}

// The 640 header bytes the save writes for this path before rows that code
// to codedLength bytes: a MacBinary II header with the name (what follows
// the last ':' or '\', cut to its field), "PNTG", "MPNT", the data fork's
// length (the MacPaint header and the rows), 129 at bytes 122 and 123 and
// the CRC of bytes 0..123 at 124..125; then the all-zero MacPaint header.
[[nodiscard]] inline Bytes savedHeader(const std::string& path, std::size_t codedLength)
{
    Bytes header(WRAPPED_DATA_OFFSET, 0);
    const std::size_t separator = path.find_last_of(":\\");
    const std::string name = (separator == std::string::npos ? path : path.substr(separator + 1))
                                 .substr(0, NAME_CAPACITY);
    header[1] = static_cast<std::uint8_t>(name.size());
    std::copy(name.begin(), name.end(), header.begin() + 2);
    const std::string typeAndCreator = "PNTGMPNT";
    std::copy(typeAndCreator.begin(), typeAndCreator.end(), header.begin() + 65);
    const std::size_t fork = MACPAINT_HEADER_SIZE + codedLength;
    for (std::size_t i = 0; i < 4; ++i) {
        header[83 + i] = static_cast<std::uint8_t>(fork >> (8 * (3 - i)));
    }
    header[122] = 129;
    header[123] = 129;
    const std::uint16_t crc = crc16Xmodem(std::span<const std::uint8_t>(header).first(124));
    header[124] = static_cast<std::uint8_t>(crc >> 8);
    header[125] = static_cast<std::uint8_t>(crc);
    return header;
}

// A whole saved file of these row codes: the headers, the codes, then zeros
// to the end of the data fork's last 128-byte block.
[[nodiscard]] inline Bytes savedFileOfCodes(const std::string& path,
                                            std::span<const std::uint8_t> rowCodes)
{
    Bytes file = savedHeader(path, rowCodes.size());
    file.insert(file.end(), rowCodes.begin(), rowCodes.end());
    while ((file.size() - MACBINARY_HEADER_SIZE) % 128 != 0) {
        file.push_back(0);
    }
    return file;
}

// A whole saved file, rows in the order given, whatever its size.
[[nodiscard]] inline Bytes savedFile(const std::string& path, std::span<const Row> rows,
                                     bool invert)
{
    Bytes codes;
    for (const Row& row : rows) {
        const Bytes coded = encodeRow(row, invert);
        codes.insert(codes.end(), coded.begin(), coded.end());
    }
    return savedFileOfCodes(path, codes);
}

} // namespace reference

#endif // TESTS_SUPPORT_REFERENCE_H
