// Colour and alpha to grey, as the encoder sees them. Both are worked out in
// light, where the eye adds up colours and coverage: a colour's light is the
// luminance of ITU-R BT.709 (sRGB's primaries) of its components' light, and
// a pixel of coverage alpha over white sends back alpha times its own light
// and the rest of the white. The grey level given is the one on the
// picture's curve whose light is nearest, so a neutral colour or an opaque
// pixel keeps its level.
#ifndef CLI_GREY_H
#define CLI_GREY_H

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "cli/picture/tone.h"

namespace cli {

class GreyLevels {
public:
    // The levels of a raster of this encoding gamma (nothing: sRGB's curve).
    explicit GreyLevels(std::optional<double> encodingGamma) noexcept
    {
        for (std::size_t level = 0; level < light_.size(); ++level) {
            light_[level] = lightOfEncoded(static_cast<double>(level) / MAX_LEVEL, encodingGamma);
            red_[level] = RED * light_[level];
            green_[level] = GREEN * light_[level];
            blue_[level] = BLUE * light_[level];
        }
        for (std::size_t level = 1; level < light_.size(); ++level) {
            lowest_[level] = (light_[level - 1] + light_[level]) / 2;
        }
        // lowest_[256] stays above any light, so that the step up in
        // nearest() needs no bound of its own.
        lowest_.back() = 2;
        std::size_t level = 0;
        for (std::size_t part = 0; part < first_.size(); ++part) {
            const double start = static_cast<double>(part) / PARTS;
            while (lowest_[level + 1] <= start) {
                ++level;
            }
            first_[part] = static_cast<std::uint8_t>(level);
        }
    }

    [[nodiscard]] std::uint8_t of(std::uint8_t red, std::uint8_t green,
                                  std::uint8_t blue) const noexcept
    {
        return nearest(red_[red] + green_[green] + blue_[blue]);
    }

    // A grey level seen through alpha (0 transparent, 255 opaque) over white.
    [[nodiscard]] std::uint8_t overWhite(std::uint8_t grey, std::uint8_t alpha) const noexcept
    {
        const double coverage = alpha / MAX_LEVEL;
        return nearest(coverage * light_[grey] + (1 - coverage));
    }

private:
    static constexpr double MAX_LEVEL = 255.0;
    static constexpr double RED = 0.2126;
    static constexpr double GREEN = 0.7152;
    static constexpr double BLUE = 0.0722;
    // The range of light cut in equal parts, each finer than the closest
    // levels of sRGB's curve (1 / 3,295 apart, at its dark end), so that on
    // it a part holds the start of at most one level's range; the dark end
    // of a steeper curve holds more.
    static constexpr std::size_t PARTS = 4096;

    // The highest level whose range starts at or below the light: the
    // first level of the light's part or, on sRGB's curve, the one above.
    [[nodiscard]] std::uint8_t nearest(double light) const noexcept
    {
        const auto part = static_cast<std::int32_t>(
            std::clamp(light * PARTS, 0.0, static_cast<double>(PARTS - 1)));
        std::size_t level = first_[static_cast<std::size_t>(part)];
        while (lowest_[level + 1] <= light) {
            ++level;
        }
        return static_cast<std::uint8_t>(level);
    }

    std::array<double, 256> light_{};
    // Each level's light weighted as its component adds to a colour's.
    std::array<double, 256> red_{};
    std::array<double, 256> green_{};
    std::array<double, 256> blue_{};
    // The least light each level stands for: halfway from the level below.
    std::array<double, 257> lowest_{};
    // The highest level whose range starts at or below each part's start.
    std::array<std::uint8_t, PARTS> first_{};
};

// The levels of sRGB, which a picture has unless its file says otherwise.
[[nodiscard]] inline const GreyLevels& srgbGreyLevels() noexcept
{
    static const GreyLevels levels(std::nullopt);
    return levels;
}

[[nodiscard]] inline std::uint8_t greyOf(std::uint8_t red, std::uint8_t green,
                                         std::uint8_t blue) noexcept
{
    return srgbGreyLevels().of(red, green, blue);
}

[[nodiscard]] inline std::uint8_t overWhite(std::uint8_t grey, std::uint8_t alpha) noexcept
{
    return srgbGreyLevels().overWhite(grey, alpha);
}

} // namespace cli

#endif // CLI_GREY_H
