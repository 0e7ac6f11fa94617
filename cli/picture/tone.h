// From a raster's grey levels to light. Levels are what files store; light
// is what the eye adds up: the share of white a pixel sends back, 0 black to
// 1 white, in which averaging and dithering keep a picture's tone. Levels
// are sRGB's unless the raster says they follow a power law.
#ifndef CLI_TONE_H
#define CLI_TONE_H

#include <array>
#include <cstdint>
#include <optional>

#include "cli/picture/raster.h"

namespace cli {

// Image editors' Levels: the stored levels from `black` to `white` (0 to
// 255) are spread over the whole range, those outside it clipped, then
// raised to 1 / gamma, so that a gamma above 1 lightens the middle tones.
struct Levels {
    // What may be asked: levels from 0 to 255, black below white, a gamma
    // from 0.1 to 10.
    static constexpr std::int32_t MAX_LEVEL = 255;
    static constexpr double MIN_GAMMA = 0.1;
    static constexpr double MAX_GAMMA = 10.0;

    std::int32_t black = 0;
    std::int32_t white = 255;
    double gamma = 1.0;
};

// What the user asks of the picture's tone: levels first, then a negative.
struct Adjustments {
    Levels levels;
    bool invert = false;
};

// The light of each of the 256 levels. A bilevel raster's pixels are
// levels 0 and 255.
using ToneTable = std::array<float, 256>;

[[nodiscard]] ToneTable toneTable(std::optional<double> encodingGamma,
                                  const Adjustments& adjustments = {}) noexcept;
[[nodiscard]] inline ToneTable toneTable(const Raster& raster,
                                         const Adjustments& adjustments = {}) noexcept
{
    return toneTable(raster.encodingGamma(), adjustments);
}
// One entry of the table.
[[nodiscard]] float lightOfLevel(std::optional<double> encodingGamma,
                                 const Adjustments& adjustments, std::uint8_t level) noexcept;

// The light of a stored value (0 to 1) on a raster's curve: sRGB's when
// there is no gamma, else value ^ (1 / gamma).
[[nodiscard]] double lightOfEncoded(double value, std::optional<double> encodingGamma) noexcept;

// The light of an sRGB level (0 to 255), as the tables give it.
[[nodiscard]] float lightOfSrgbLevel(std::uint8_t level) noexcept;

// The sRGB level nearest to a light (clipped to 0..1): the inverse, for
// writing light as an ordinary grey picture.
[[nodiscard]] std::uint8_t srgbLevelOfLight(float light) noexcept;

} // namespace cli

#endif // CLI_TONE_H
