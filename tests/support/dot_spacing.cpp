/*
 * Scores how the rarer colour's pixels are spread over a bilevel picture. One pass counts the 1
 * bits to settle which colour is rarer, and a second marks its pixels in a map without row
 * padding. A third searches that map outwards from each dot for its nearest neighbour, and the
 * mean distance is scaled by the density.
 */
#include "tests/support/dot_spacing.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace testsupport {

DotSpacing dotSpacing(std::span<const std::uint8_t> rows, int width, int height,
                      std::size_t stride)
{
    const auto at = [&](int x, int y) {
        const std::uint8_t byte = rows[static_cast<std::size_t>(y) * stride +
                                       static_cast<std::size_t>(x / 8)];
        return ((byte >> (7 - x % 8)) & 1) != 0;
    };
    std::size_t ones = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            ones += at(x, y) ? 1U : 0U;
        }
    }
    const auto pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // A tie goes to the 1 bits: of 8 pixels, 4 ones are themselves the dots, but 5 ones leave the
    // 3 zeros as dots.
    const bool dotBit = ones * 2 <= pixels;
    std::vector<char> dot(pixels, 0);
    DotSpacing spacing;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (at(x, y) == dotBit) {
                dot[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                    static_cast<std::size_t>(x)] = 1;
                spacing.firstRow = spacing.firstRow < 0 ? y : spacing.firstRow;
                ++spacing.dots;
            }
        }
    }
    spacing.share = static_cast<double>(spacing.dots) / static_cast<double>(pixels);
    // A lone dot has no neighbour, so its search would leave best at the maximum.
    if (spacing.dots < 2) {
        return spacing;
    }
    const auto isDot = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < width && y < height &&
               dot[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                   static_cast<std::size_t>(x)] != 0;
    };
    // Each dot's nearest: the square rings around it searched outwards
    // until the ring lies beyond the nearest found.
    double total = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (!isDot(x, y)) {
                continue;
            }
            long best = std::numeric_limits<long>::max();
            // A pixel on ring r is at least r away, so a hit alone does not end the search: a
            // corner of ring 3 gives 18, and ring 4 (16) may still hold a nearer dot.
            for (long ring = 1; ring * ring < best && ring < width + height; ++ring) {
                const int r = static_cast<int>(ring);
                for (int dx = -r; dx <= r; ++dx) {
                    // The two outer columns are walked whole, the others only at their two ends.
                    const int step = std::abs(dx) == r ? 1 : 2 * r;
                    for (int dy = -r; dy <= r; dy += step) {
                        if (isDot(x + dx, y + dy)) {
                            best = std::min(best, static_cast<long>(dx) * dx +
                                                      static_cast<long>(dy) * dy);
                        }
                    }
                }
            }
            total += std::sqrt(static_cast<double>(best));
        }
    }
    const double mean = total / static_cast<double>(spacing.dots);
    // Dots at every second pixel both ways have share 0.25 and mean 2; the random mean is 0.5 /
    // 0.5 = 1, giving 2.
    spacing.evenness = mean / (0.5 / std::sqrt(spacing.share));
    return spacing;
}

} // namespace testsupport
