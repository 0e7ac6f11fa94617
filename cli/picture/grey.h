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
#include <span>

#include "cli/picture/tone.h"

namespace cli {

class GreyLevels {
public:
    // The levels of a raster of this encoding gamma (nothing: sRGB's curve).
    explicit GreyLevels(std::optional<double> encodingGamma) noexcept
    {
        for (std::size_t level = 0; level < light_.size(); ++level) {
            light_[level] =
                lightOfEncoded(static_cast<double>(level) / MAX_LEVEL, encodingGamma) * PARTS;
            red_[level] = RED * light_[level];
            green_[level] = GREEN * light_[level];
            blue_[level] = BLUE * light_[level];
        }
        for (std::size_t level = 1; level < light_.size(); ++level) {
            lowest_[level] = (light_[level - 1] + light_[level]) / 2;
        }
        // lowest_[256] stays above any light, so that the step up in
        // nearest() needs no bound of its own.
        lowest_.back() = 2 * PARTS;
        std::size_t level = 0;
        for (std::size_t part = 0; part < first_.size(); ++part) {
            const auto start = static_cast<double>(part);
            while (lowest_[level + 1] <= start) {
                ++level;
            }
            first_[part] = static_cast<std::uint8_t>(level);
        }
        // Whether each part holds the start of one level's range at most, so
        // that the level above its first is the highest a light in it can
        // have; the last part holds only light 1 (and a hair over).
        oneStep_ = true;
        for (std::size_t part = 0; part < PARTS; ++part) {
            const std::size_t above = std::min<std::size_t>(first_[part] + 2, lowest_.size() - 1);
            oneStep_ = oneStep_ && lowest_[above] >= static_cast<double>(part + 1);
        }
    }

    [[nodiscard]] std::uint8_t of(std::uint8_t red, std::uint8_t green,
                                  std::uint8_t blue) const noexcept
    {
        return nearest(red_[red] + green_[green] + blue_[blue]);
    }

    // The greys of a row of pixels of three bytes, red, green and blue, one
    // a pixel into `grey`: of() for each, the step up taken once, without
    // a test, where the curve allows (sRGB's does).
    void rowOf(const std::uint8_t* rgb, std::span<std::uint8_t> grey) const noexcept
    {
        if (oneStep_) {
            for (std::uint8_t& out : grey) {
                const double light = red_[rgb[0]] + green_[rgb[1]] + blue_[rgb[2]];
                const std::size_t level = first_[partOf(light)];
                out = static_cast<std::uint8_t>(level + (lowest_[level + 1] <= light ? 1 : 0));
                rgb += 3;
            }
            return;
        }
        for (std::uint8_t& out : grey) {
            out = of(rgb[0], rgb[1], rgb[2]);
            rgb += 3;
        }
    }

    // A grey level seen through alpha (0 transparent, 255 opaque) over white.
    [[nodiscard]] std::uint8_t overWhite(std::uint8_t grey, std::uint8_t alpha) const noexcept
    {
        const double coverage = alpha / MAX_LEVEL;
        return nearest(coverage * light_[grey] + (1 - coverage) * PARTS);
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

    // The part of a light (in parts). Every light asked of is a sum of
    // levels' light (each from 0 to 1, pow(1, x) being 1) and coverages,
    // weighed by shares that add up to 1: from 0 to 1 but for the last bit
    // of rounding, so light 1 and a hair over make the last part, and no
    // light passes it.
    [[nodiscard]] static std::size_t partOf(double light) noexcept
    {
        return static_cast<std::size_t>(static_cast<std::int64_t>(light));
    }

    // The highest level whose range starts at or below the light: the
    // first level of the light's part or, on sRGB's curve, the one above.
    [[nodiscard]] std::uint8_t nearest(double light) const noexcept
    {
        std::size_t level = first_[partOf(light)];
        while (lowest_[level + 1] <= light) {
            ++level;
        }
        return static_cast<std::uint8_t>(level);
    }

    // Light is kept in parts, light times PARTS: a power of two, so that
    // every sum, product and comparison below comes out as it would in
    // light, exactly, and a light's part is its whole number.
    std::array<double, 256> light_{};
    // Each level's light weighted as its component adds to a colour's.
    std::array<double, 256> red_{};
    std::array<double, 256> green_{};
    std::array<double, 256> blue_{};
    // The least light each level stands for: halfway from the level below.
    std::array<double, 257> lowest_{};
    // The highest level whose range starts at or below each part's start.
    std::array<std::uint8_t, PARTS + 1> first_{};
    bool oneStep_ = false;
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
