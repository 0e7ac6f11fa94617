// Colour to grey, as the encoder sees it: the luma of ITU-R BT.601, and
// alpha composed onto white.
#ifndef CLI_GREY_H
#define CLI_GREY_H

#include <cstdint>

namespace cli {

[[nodiscard]] constexpr std::uint8_t greyOf(std::uint8_t red, std::uint8_t green,
                                            std::uint8_t blue) noexcept
{
    return static_cast<std::uint8_t>((299u * red + 587u * green + 114u * blue + 500u) / 1000u);
}

// A grey level seen through alpha (0 transparent, 255 opaque) over white.
[[nodiscard]] constexpr std::uint8_t overWhite(std::uint8_t grey, std::uint8_t alpha) noexcept
{
    return static_cast<std::uint8_t>((grey * alpha + 255u * (255u - alpha) + 127u) / 255u);
}

} // namespace cli

#endif // CLI_GREY_H
