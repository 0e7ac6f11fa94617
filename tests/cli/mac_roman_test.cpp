// Mac names: the table of Mac OS Roman agrees with the C library's MACINTOSH
// character set, in both directions, for every character; and a name is
// made as the Mac shows it (':' as '/', '?' for what has no form, 31 bytes).
#include <gtest/gtest.h>

#include <iconv.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "libmacpaint/src/mac_roman.h"

namespace {

using macpaint::fromMacRoman;
using macpaint::macNameOf;

// One conversion by iconv, or nothing when it refuses the input.
class Iconv {
public:
    Iconv(const char* to, const char* from) : descriptor_(iconv_open(to, from)) {}
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    ~Iconv()
    {
        if (valid()) {
            iconv_close(descriptor_);
        }
    }
    [[nodiscard]] bool valid() const noexcept { return descriptor_ != reinterpret_cast<iconv_t>(-1); }

    [[nodiscard]] std::optional<std::string> convert(const std::string& text)
    {
        std::array<char, 16> buffer{};
        char* in = const_cast<char*>(text.data());
        std::size_t inLeft = text.size();
        char* out = buffer.data();
        std::size_t outLeft = buffer.size();
        iconv(descriptor_, nullptr, nullptr, nullptr, nullptr);
        if (iconv(descriptor_, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1) ||
            inLeft != 0) {
            return std::nullopt;
        }
        return std::string(buffer.data(), out);
    }

private:
    iconv_t descriptor_;
};

[[nodiscard]] std::string utf8(char32_t c)
{
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

TEST(MacRoman, EveryByteReadsAsTheCLibraryReadsIt)
{
    Iconv fromMac("UTF-8", "MACINTOSH");
    ASSERT_TRUE(fromMac.valid());
    for (int byte = 0; byte < 256; ++byte) {
        const std::string one(1, static_cast<char>(byte));
        const std::optional<std::string> expected = fromMac.convert(one);
        ASSERT_TRUE(expected.has_value()) << byte;
        EXPECT_EQ(fromMacRoman(one), *expected) << "byte " << byte;
    }
}

// Characters the C library drops without a trace (the language tags,
// U+E0000 to U+E007F) have no Mac OS Roman form here: each is a '?'.
TEST(MacRoman, EveryCharacterIsNamedAsTheCLibraryConvertsIt)
{
    Iconv toMac("MACINTOSH", "UTF-8");
    ASSERT_TRUE(toMac.valid());
    for (char32_t c = 1; c < 0x110000; ++c) {
        if ((c >= 0xD800 && c < 0xE000) || c == ':') {
            continue;
        }
        const std::string character = utf8(c);
        const std::optional<std::string> expected = toMac.convert(character);
        const macpaint::MacName name = macNameOf(character);
        if (expected.has_value() && expected->size() == 1) {
            ASSERT_EQ(name.bytes, *expected) << "U+" << std::hex << static_cast<std::uint32_t>(c);
            ASSERT_EQ(name.replaced, 0U);
        } else {
            ASSERT_EQ(name.bytes, "?") << "U+" << std::hex << static_cast<std::uint32_t>(c);
            ASSERT_EQ(name.replaced, 1U);
        }
    }
}

TEST(MacRoman, NamesAreMadeAsAMacShowsThem)
{
    struct Case {
        std::string file;
        std::string mac;
        std::size_t replaced;
    };
    const std::array cases{
        Case{"Moon.mac", "Moon.mac", 0},
        Case{"a:b", "a/b", 0},
        Case{"caf\xC3\xA9 \xE2\x80\xA0", "caf\x8E \xA0", 0},
        Case{"\xE2\x82\xAC 5", "\xDB 5", 0},
        // Not UTF-8: a stray continuation, a cut sequence, an overlong 'A'.
        Case{"x\x80y", "x?y", 1},
        Case{"x\xE2\x82", "x??", 2},
        Case{"\xC1\x81", "?", 1},
        Case{"\xF0\x9F\x8E\xA8 art", "? art", 1},
        Case{std::string(40, 'n'), std::string(31, 'n'), 0},
        Case{std::string(30, 'n') + "\xC3\xA9\xC3\xA9", std::string(30, 'n') + "\x8E", 0},
    };
    for (const Case& c : cases) {
        const macpaint::MacName name = macNameOf(c.file);
        EXPECT_EQ(name.bytes, c.mac) << c.file;
        EXPECT_EQ(name.replaced, c.replaced) << c.file;
    }
}

} // namespace
