#include "libmacpaint/src/mac_roman.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace macpaint {
namespace {

// Mac OS Roman: bytes below 0x80 are ASCII; these are the characters of
// bytes 0x80 to 0xFF, as the C library's MACINTOSH character set has them
// (0xC6 U+0394, 0xF0 the private U+E01E for the Apple mark). A table of its
// own, not iconv, so that the names come out the same on every system the
// code is built for, WebAssembly's included.
constexpr std::array<char16_t, 128> HIGH_HALF{
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x0394, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
    0xE01E, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

constexpr char32_t ASCII_END = 0x80;

// The UTF-8 sequence at the start of text: its length, 0 for a stray or
// truncated byte, and its character, none when it is written longer than
// it needs.
struct Decoded {
    std::size_t length;
    std::optional<char32_t> character;
};

[[nodiscard]] Decoded decodeFirst(std::string_view text) noexcept
{
    const auto lead = static_cast<unsigned char>(text.front());
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3
                               : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || length > text.size()) {
        return {0, std::nullopt};
    }
    constexpr std::array<unsigned char, 5> LEAD_BITS{0, 0x7F, 0x1F, 0x0F, 0x07};
    constexpr std::array<char32_t, 5> SHORTEST{0, 0, 0x80, 0x800, 0x10000};
    char32_t character = lead & LEAD_BITS[length];
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80) {
            return {0, std::nullopt};
        }
        character = (character << 6) | (next & 0x3F);
    }
    if (character < SHORTEST[length]) {
        return {length, std::nullopt};
    }
    return {length, character};
}

// The Mac OS Roman byte of a character, if it has one.
[[nodiscard]] std::optional<char> macRomanOf(char32_t character) noexcept
{
    if (character < ASCII_END) {
        return static_cast<char>(character);
    }
    const auto* const found = std::find(HIGH_HALF.begin(), HIGH_HALF.end(), character);
    if (found == HIGH_HALF.end()) {
        return std::nullopt;
    }
    return static_cast<char>(ASCII_END + static_cast<char32_t>(found - HIGH_HALF.begin()));
}

void appendUtf8(char32_t character, std::string& out)
{
    if (character < 0x80) {
        out.push_back(static_cast<char>(character));
    } else if (character < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (character >> 6)));
        out.push_back(static_cast<char>(0x80 | (character & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (character >> 12)));
        out.push_back(static_cast<char>(0x80 | ((character >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (character & 0x3F)));
    }
}

} // namespace

MacName macNameOf(std::string_view fileName)
{
    MacName name{"", 0};
    while (!fileName.empty() && name.bytes.size() < MAC_NAME_LIMIT) {
        const Decoded decoded = decodeFirst(fileName);
        fileName.remove_prefix(decoded.length == 0 ? 1 : decoded.length);
        const std::optional<char> byte =
            decoded.character.has_value() ? macRomanOf(*decoded.character) : std::nullopt;
        if (byte == ':') {
            name.bytes.push_back('/');
        } else if (byte.has_value()) {
            name.bytes.push_back(*byte);
        } else {
            name.bytes.push_back('?');
            ++name.replaced;
        }
    }
    return name;
}

std::optional<std::string> toMacRoman(std::string_view text)
{
    std::string bytes;
    while (!text.empty()) {
        const Decoded decoded = decodeFirst(text);
        const std::optional<char> byte =
            decoded.character.has_value() ? macRomanOf(*decoded.character) : std::nullopt;
        if (!byte.has_value()) {
            return std::nullopt;
        }
        bytes.push_back(*byte);
        text.remove_prefix(decoded.length);
    }
    return bytes;
}

std::string fromMacRoman(std::string_view bytes)
{
    std::string text;
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        appendUtf8(value < ASCII_END ? value : HIGH_HALF[value - ASCII_END], text);
    }
    return text;
}

} // namespace macpaint
