/*
 * Converts text between UTF-8 and Mac OS Roman through iconv, one character at a time, so that a
 * character that fails can be replaced or refused by itself. The two functions that start from
 * UTF-8 cut off each character with sequenceLength and hand it to a Converter; the way back hands
 * over single bytes. Each call opens its own Converter, so calls share no state.
 */
#include "libmacpaint/src/mac_roman.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <stdexcept>

namespace macpaint {
namespace {

// An iconv conversion descriptor, closed when the owner goes.
class Converter {
public:
    Converter(const char* to, const char* from) : descriptor_(iconv_open(to, from))
    {
        // iconv_open reports failure as -1, not null. Throwing here also keeps the destructor from
        // running, so iconv_close never gets the invalid descriptor.
        if (descriptor_ == reinterpret_cast<iconv_t>(-1)) {
            throw std::runtime_error(std::string("iconv has no conversion from ") + from +
                                     " to " + to);
        }
    }
    // A copy would close the same descriptor twice.
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    ~Converter() { iconv_close(descriptor_); }

    // Converts one character, `text`, whole; false when it has no form in
    // the target set.
    [[nodiscard]] bool convert(std::string_view text, std::string& out)
    {
        std::array<char, 16> buffer{};
        char* in = const_cast<char*>(text.data());
        std::size_t inLeft = text.size();
        char* next = buffer.data();
        std::size_t outLeft = buffer.size();
        // Puts the descriptor back in its initial state, so that a character that failed leaves
        // nothing behind for the next.
        iconv(descriptor_, nullptr, nullptr, nullptr, nullptr);
        if (iconv(descriptor_, &in, &inLeft, &next, &outLeft) == static_cast<std::size_t>(-1) ||
            inLeft != 0) {
            return false;
        }
        // iconv has moved next past the last byte it wrote. Nothing is appended before this point,
        // so a failed character leaves out as it was.
        out.append(buffer.data(), next);
        return true;
    }

private:
    iconv_t descriptor_;
};

// The length of the UTF-8 sequence at the start of text, 0 when it is not
// one (a stray or truncated byte).
[[nodiscard]] std::size_t sequenceLength(std::string_view text)
{
    const auto lead = static_cast<unsigned char>(text.front());
    // The lead byte's high bits give the length: 0xC3 >> 5 is 6, so 2 bytes; 0xE2 >> 4 is 0xE, so
    // 3. A continuation byte such as 0x80 matches none and gives 0. The text must not be empty.
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3
                               : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return length;
}

} // namespace

MacName macNameOf(std::string_view fileName)
{
    Converter toMac("MACINTOSH", "UTF-8");
    MacName name{"", 0};
    while (!fileName.empty() && name.bytes.size() < MAC_NAME_LIMIT) {
        const std::size_t length = sequenceLength(fileName);
        // A bad byte is taken alone, so the loop moves on and the next byte gets its own chance to
        // start a character.
        const std::string_view character = fileName.substr(0, length == 0 ? 1 : length);
        fileName.remove_prefix(character.size());
        if (character == ":") {
            name.bytes.push_back('/');
        } else if (length == 0 || !toMac.convert(character, name.bytes)) {
            name.bytes.push_back('?');
            ++name.replaced;
        }
    }
    return name;
}

std::optional<std::string> toMacRoman(std::string_view text)
{
    Converter toMac("MACINTOSH", "UTF-8");
    std::string bytes;
    while (!text.empty()) {
        const std::size_t length = sequenceLength(text);
        if (length == 0 || !toMac.convert(text.substr(0, length), bytes)) {
            // Drops what was converted so far: the caller gets the whole text or nothing.
            return std::nullopt;
        }
        text.remove_prefix(length);
    }
    return bytes;
}

std::string fromMacRoman(std::string_view bytes)
{
    Converter fromMac("UTF-8", "MACINTOSH");
    std::string text;
    for (const char byte : bytes) {
        if (!fromMac.convert(std::string_view(&byte, 1), text)) {
            text.push_back('?');
        }
    }
    return text;
}

} // namespace macpaint
