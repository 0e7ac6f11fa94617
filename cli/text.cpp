/*
 * Builds the strings that help texts, messages and JSON output are made of. The functions share no
 * state: each walks its input once and returns a new string. Lengths are counted in bytes, so in
 * filled a letter coded in two bytes takes two columns.
 */
#include "cli/text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>

namespace cli {
namespace {

constexpr std::size_t LINE_WIDTH = 76;

} // namespace

std::string listOf(std::span<const std::string_view> items, std::string_view last,
                   std::string_view separator)
{
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            // With two items only `last` is used, and a single item gets neither.
            text += i + 1 == items.size() ? last : separator;
        }
        text += items[i];
    }
    return text;
}

std::string filled(std::string_view text, std::size_t column, std::size_t indent)
{
    std::string lines;
    std::size_t at = column;
    bool lineEmpty = true;
    std::size_t start = 0;
    while (start < text.size()) {
        // After the last word find gives npos, which min turns into the text's size; start then
        // passes the end and the loop stops.
        const std::size_t space = std::min(text.find(' ', start), text.size());
        const std::string_view word = text.substr(start, space - start);
        start = space + 1;
        if (word.empty()) {
            continue;
        }
        // From column 70 a word of 5 ends at 76 and stays, one of 6 moves down. A word longer than
        // a line is never split: on an empty line it goes in whole.
        if (!lineEmpty && at + 1 + word.size() > LINE_WIDTH) {
            lines += '\n';
            lines.append(indent, ' ');
            at = indent;
            lineEmpty = true;
        }
        if (!lineEmpty) {
            lines += ' ';
            ++at;
        }
        lines += word;
        at += word.size();
        lineEmpty = false;
    }
    return lines + '\n';
}

std::string extensionOf(const std::string& path)
{
    std::string extension = std::filesystem::path(path).extension().string();
    // tolower is defined only for unsigned char values and EOF, so a plain negative char must not
    // reach it.
    std::ranges::transform(extension, extension.begin(), [](unsigned char c) {
        return static_cast<char>(std::tolower(c));
    });
    return extension;
}

std::string jsonString(std::string_view text)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
            ++i;
        } else if (byte < 0x20) {
            std::array<char, 7> escaped{};
            std::snprintf(escaped.data(), escaped.size(), "\\u%04x", byte);
            out += escaped.data();
            ++i;
        } else if (byte < 0x80) {
            out += static_cast<char>(byte);
            ++i;
        } else {
            // The lead byte's top bits give the sequence's length: 0xC3 gives 2, 0xE2 gives 3,
            // 0xF0 gives 4. A stray continuation byte such as 0x80 gives 0.
            const std::size_t length = (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3
                                       : (byte >> 3) == 0x1E ? 4 : 0;
            bool valid = length != 0 && i + length <= text.size();
            for (std::size_t k = 1; valid && k < length; ++k) {
                valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
            }
            if (valid) {
                out.append(text.substr(i, length));
                i += length;
            } else {
                out += "\xEF\xBF\xBD";
                // Only one byte is passed over, so what follows is looked at afresh: 0xE2 before
                // "a" gives U+FFFD and then "a".
                ++i;
            }
        }
    }
    return out + "\"";
}

} // namespace cli
