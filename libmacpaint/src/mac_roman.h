// Names between this system's UTF-8 and Mac OS Roman, the character set of
// the names in MacBinary headers and on HFS disks, through iconv.
#ifndef LIBMACPAINT_MAC_ROMAN_H
#define LIBMACPAINT_MAC_ROMAN_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace macpaint {

// HFS keeps at most 31 bytes of a file's name.
inline constexpr std::size_t MAC_NAME_LIMIT = 31;

struct MacName {
    std::string bytes;      // Mac OS Roman, at most MAC_NAME_LIMIT bytes
    std::size_t replaced;   // characters with no Mac OS Roman form, each now '?'
};

// A file name as a Mac shows it: ':' becomes '/' (the two swap between a
// POSIX name and its Mac name), every character is converted to Mac OS
// Roman, one that has none (or a byte that is not UTF-8) becomes '?', and the
// name is cut to 31 bytes.
[[nodiscard]] MacName macNameOf(std::string_view fileName);

// UTF-8 text in Mac OS Roman, character for character, as it is; nothing
// when a character has no Mac OS Roman form or a byte is not UTF-8.
[[nodiscard]] std::optional<std::string> toMacRoman(std::string_view text);

// Mac OS Roman text in UTF-8, for showing a MacBinary name or type.
[[nodiscard]] std::string fromMacRoman(std::string_view bytes);

} // namespace macpaint

#endif // LIBMACPAINT_MAC_ROMAN_H
