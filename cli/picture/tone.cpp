/*
 * Turns stored grey levels into light, and light back into sRGB levels. toneTable fills each entry
 * through lightOfLevel, which adjusts the stored value before lightOfEncoded applies the curve.
 * lightOfSrgbLevel and srgbLevelOfLight follow sRGB's curve alone, with no adjustments.
 */
#include "cli/picture/tone.h"

#include <algorithm>
#include <cstdint>

#include "cli/libraries/math_library.h"

namespace cli {
namespace {

constexpr double MAX_LEVEL = 255.0;

// sRGB's curve: a short straight foot, then a 2.4 power.
[[nodiscard]] double srgbToLight(double encoded) noexcept
{
    constexpr double FOOT = 0.04045;
    constexpr double SLOPE = 12.92;
    constexpr double OFFSET = 0.055;
    constexpr double EXPONENT = 2.4;
    return encoded <= FOOT ? encoded / SLOPE
                           : power((encoded + OFFSET) / (1 + OFFSET), EXPONENT);
}

} // namespace

double lightOfEncoded(double value, std::optional<double> encodingGamma) noexcept
{
    return encodingGamma.has_value() ? power(value, 1.0 / *encodingGamma) : srgbToLight(value);
}

std::uint8_t srgbLevelOfLight(float light) noexcept
{
    // The joint of srgbToLight seen from the light side: 0.04045 / 12.92 is about 0.0031308.
    constexpr double FOOT = 0.0031308;
    constexpr double SLOPE = 12.92;
    constexpr double OFFSET = 0.055;
    constexpr double EXPONENT = 2.4;
    const double value = std::clamp(static_cast<double>(light), 0.0, 1.0);
    const double encoded = value <= FOOT ? value * SLOPE
                                         : (1 + OFFSET) * power(value, 1 / EXPONENT) - OFFSET;
    // Rounded half up, as lround rounds a value that is not negative: the
    // fraction is exact at these magnitudes.
    const double scaled = encoded * MAX_LEVEL;
    const auto whole = static_cast<std::int32_t>(scaled);
    return static_cast<std::uint8_t>(scaled - whole >= 0.5 ? whole + 1 : whole);
}

float lightOfSrgbLevel(std::uint8_t level) noexcept
{
    return static_cast<float>(srgbToLight(level / MAX_LEVEL));
}

float lightOfLevel(std::optional<double> encodingGamma, const Adjustments& adjustments,
                   std::uint8_t level) noexcept
{
    const Levels& levels = adjustments.levels;
    // Black and white must differ, or this divides by zero. With black 55 and white 205, level 130
    // gives 75 / 150 = 0.5, while level 30 gives a negative value, which has to be clamped before
    // the power.
    double value = (static_cast<double>(level) - levels.black) / (levels.white - levels.black);
    value = power(std::clamp(value, 0.0, 1.0), 1.0 / levels.gamma);
    // The stored value is inverted, not the light, so 0.5 stays 0.5 whatever the curve.
    if (adjustments.invert) {
        value = 1.0 - value;
    }
    return static_cast<float>(lightOfEncoded(value, encodingGamma));
}

ToneTable toneTable(std::optional<double> encodingGamma, const Adjustments& adjustments) noexcept
{
    ToneTable table{};
    // The counter is wider than a level: an 8-bit one would wrap from 255 to 0 and never end the
    // loop.
    for (std::size_t level = 0; level < table.size(); ++level) {
        table[level] = lightOfLevel(encodingGamma, adjustments, static_cast<std::uint8_t>(level));
    }
    return table;
}

} // namespace cli
