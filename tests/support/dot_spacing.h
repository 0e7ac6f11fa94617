// How evenly the dots of a dithered flat lie. The dots are the pixels of the
// rarer colour; the figure is Clark and Evans's aggregation index R: the
// mean distance from each dot to its nearest, over 1 / (2 sqrt(density)),
// the mean that dots scattered at random would give. R is 1 for dots at
// random, below 1 for dots in clumps or strings, above 1 the more evenly
// they are spread (2.15 for a hexagonal lattice).
#ifndef TESTS_SUPPORT_DOT_SPACING_H
#define TESTS_SUPPORT_DOT_SPACING_H

#include <cstddef>
#include <cstdint>
#include <span>

namespace testsupport {

struct DotSpacing {
    std::size_t dots = 0;
    double share = 0;    // of all pixels
    double evenness = 0; // R; 0 when there are fewer than two dots
    int firstRow = -1;   // the first row that holds a dot
};

// The dots of a bilevel picture, rows of `stride` bytes, the most
// significant bit leftmost.
[[nodiscard]] DotSpacing dotSpacing(std::span<const std::uint8_t> rows, int width, int height,
                                    std::size_t stride);

} // namespace testsupport

#endif // TESTS_SUPPORT_DOT_SPACING_H
