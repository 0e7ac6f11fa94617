#include "cli/errors.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "cli/module/results.h"

namespace cli {

std::string Failure::report(bool detailed) const
{
    std::string text = subject_ + ": " + what();
    if (detailed && result_.has_value()) {
        text += " (" + resultCode(*result_) + ")";
    }
    return text;
}

std::string systemError(int error)
{
    // A stream can fail with no errno of its own to show.
    if (error == 0) {
        return "input/output error";
    }
    // The program's one wording for memory running out, the system's included.
    if (error == ENOMEM) {
        return "out of memory";
    }
    // Not strerror, which need not be safe to call from several threads.
    return std::generic_category().message(error);
}

std::size_t utf8SequenceLength(std::string_view text) noexcept
{
    if (text.empty()) {
        return 0;
    }
    const auto lead = static_cast<unsigned char>(text.front());
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3
                               : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || length > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[k]) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return length;
}

std::string printableText(std::string_view text)
{
    std::string shown;
    const auto escape = [&](std::string_view bytes) {
        for (const char byte : bytes) {
            std::array<char, 5> escaped{};
            std::snprintf(escaped.data(), escaped.size(), "\\x%02X",
                          static_cast<unsigned char>(byte));
            shown += escaped.data();
        }
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = utf8SequenceLength(text.substr(i));
        const bool valid = length != 0;
        const std::string_view character = text.substr(i, valid ? length : 1);
        i += character.size();
        const bool c0 = lead < 0x20 || lead == 0x7F;
        // U+0080 to U+009F, C1 controls, are 0xC2 0x80 to 0xC2 0x9F.
        const bool c1 =
            length == 2 && lead == 0xC2 && static_cast<unsigned char>(character[1]) < 0xA0;
        if (!valid || c0 || c1) {
            escape(character);
        } else if (lead == '\\') {
            shown += "\\\\";
        } else {
            shown.append(character);
        }
    }
    return shown;
}

void reportFailure(const std::string& report)
{
    std::fprintf(stderr, "macpaint: %s\n", printableText(report).c_str());
}

} // namespace cli
