// Big-endian fields, the byte order of every Mac container: read from a
// span the caller has checked holds them, and appended to a record being
// written.
#ifndef CONTAINERS_BYTES_H
#define CONTAINERS_BYTES_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace containers {

[[nodiscard]] inline std::uint32_t bigEndian(std::span<const std::uint8_t> field) noexcept
{
    std::uint32_t value = 0;
    for (const std::uint8_t byte : field) {
        value = (value << 8) | byte;
    }
    return value;
}

[[nodiscard]] inline std::uint16_t bigEndian16(std::span<const std::uint8_t> field) noexcept
{
    return static_cast<std::uint16_t>(bigEndian(field.first(2)));
}

[[nodiscard]] inline std::uint32_t bigEndian32(std::span<const std::uint8_t> field) noexcept
{
    return bigEndian(field.first(4));
}

inline void appendBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value, std::size_t bytes)
{
    for (std::size_t i = bytes; i-- > 0;) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

inline void appendBigEndian16(std::vector<std::uint8_t>& out, std::uint16_t value)
{
    appendBigEndian(out, value, 2);
}

inline void appendBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    appendBigEndian(out, value, 4);
}

} // namespace containers

#endif // CONTAINERS_BYTES_H
