// Colour and coverage to grey: each colour gets the level whose range of
// light holds the colour's light, on sRGB's curve and on a file's own
// gamma, exactly as a search of every level's range finds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "cli/picture/grey.h"

namespace {

// The level whose range holds `light`: the highest whose range starts, half
// way from the level below, at or below it.
class LevelRanges {
public:
    explicit LevelRanges(std::optional<double> gamma)
    {
        for (std::size_t level = 0; level < light_.size(); ++level) {
            light_[level] = cli::lightOfEncoded(static_cast<double>(level) / 255.0, gamma);
        }
        for (std::size_t level = 1; level < light_.size(); ++level) {
            starts_[level - 1] = (light_[level - 1] + light_[level]) / 2;
        }
    }

    [[nodiscard]] double light(std::uint8_t level) const { return light_[level]; }

    [[nodiscard]] std::uint8_t holding(double light) const
    {
        return static_cast<std::uint8_t>(
            std::upper_bound(starts_.begin(), starts_.end(), light) - starts_.begin());
    }

private:
    std::array<double, 256> light_{};
    std::array<double, 255> starts_{}; // of levels 1 to 255
};

TEST(Grey, EveryColourGetsTheLevelWhoseRangeHoldsItsLight)
{
    for (const std::optional<double> gamma : {std::optional<double>(), std::optional(1.0),
                                              std::optional(0.45455), std::optional(2.2)}) {
        SCOPED_TRACE(gamma.value_or(0));
        const cli::GreyLevels levels(gamma);
        const LevelRanges ranges(gamma);
        // Every grey, then colours across the cube and all of its dark
        // corner, where the levels lie closest.
        for (int level = 0; level < 256; ++level) {
            const auto grey = static_cast<std::uint8_t>(level);
            ASSERT_EQ(levels.of(grey, grey, grey),
                      ranges.holding(0.2126 * ranges.light(grey) + 0.7152 * ranges.light(grey) +
                                     0.0722 * ranges.light(grey)))
                << level;
        }
        for (const int step : {1, 7}) {
            const int end = step == 1 ? 24 : 256;
            for (int r = 0; r < end; r += step) {
                for (int g = 0; g < end; g += step) {
                    for (int b = 0; b < end; b += step) {
                        const double light = 0.2126 * ranges.light(static_cast<std::uint8_t>(r)) +
                                             0.7152 * ranges.light(static_cast<std::uint8_t>(g)) +
                                             0.0722 * ranges.light(static_cast<std::uint8_t>(b));
                        ASSERT_EQ(levels.of(static_cast<std::uint8_t>(r),
                                            static_cast<std::uint8_t>(g),
                                            static_cast<std::uint8_t>(b)),
                                  ranges.holding(light))
                            << r << "," << g << "," << b;
                    }
                }
            }
        }
        for (int grey = 0; grey < 256; grey += 5) {
            for (int alpha = 0; alpha < 256; ++alpha) {
                const double coverage = alpha / 255.0;
                ASSERT_EQ(levels.overWhite(static_cast<std::uint8_t>(grey),
                                           static_cast<std::uint8_t>(alpha)),
                          ranges.holding(coverage * ranges.light(static_cast<std::uint8_t>(grey)) +
                                         (1 - coverage)));
            }
        }
    }
}

} // namespace
