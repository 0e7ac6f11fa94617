// Big-endian fields, the byte order of every Mac container: read from a
// span the caller has checked holds them, stored into one, and appended to a
// record being written. The MacPaint layout's own reading and writing of
// them (filter/macpaint_layout.h) does the work, so that there is one.
#ifndef CONTAINERS_BYTES_H
#define CONTAINERS_BYTES_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "filter/macpaint_layout.h"

namespace containers {

[[nodiscard]] inline std::uint32_t bigEndian(std::span<const std::uint8_t> field) noexcept
{
    return macpaint::loadBigEndian(field);
}

[[nodiscard]] inline std::uint16_t bigEndian16(std::span<const std::uint8_t> field) noexcept
{
    return static_cast<std::uint16_t>(bigEndian(field.first(2)));
}

[[nodiscard]] inline std::uint32_t bigEndian32(std::span<const std::uint8_t> field) noexcept
{
    return bigEndian(field.first(4));
}

// The same at an offset into a record.
[[nodiscard]] inline std::uint16_t load16(std::span<const std::uint8_t> bytes, std::size_t at) noexcept
{
    return bigEndian16(bytes.subspan(at));
}

[[nodiscard]] inline std::uint32_t load32(std::span<const std::uint8_t> bytes, std::size_t at) noexcept
{
    return bigEndian32(bytes.subspan(at));
}

inline void store16(std::span<std::uint8_t> bytes, std::size_t at, std::uint16_t value) noexcept
{
    macpaint::storeBigEndian(bytes.subspan(at, 2), value);
}

inline void store32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value) noexcept
{
    macpaint::storeBigEndian(bytes.subspan(at, 4), value);
}

inline void appendBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value, std::size_t bytes)
{
    out.resize(out.size() + bytes);
    macpaint::storeBigEndian(std::span(out).last(bytes), value);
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
