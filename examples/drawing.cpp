/*
 * Every shape here comes down to single pixels written by set, the one place that touches the
 * raster and checks its bounds. The shapes can therefore take coordinates partly off the page
 * without clipping of their own. Later drawing replaces earlier pixels, so the order of calls
 * decides what shows.
 */
#include "examples/drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "cli/picture/label_font.h"
#include "filter/macpaint_filter.h"

namespace drawing {

Canvas::Canvas() : raster_(cli::Raster::grey("sample", MACPAINT_WIDTH, MACPAINT_HEIGHT))
{
    fill(0, 0, MACPAINT_WIDTH, MACPAINT_HEIGHT, WHITE);
}

void Canvas::set(int x, int y, std::uint8_t level) noexcept
{
    if (x >= 0 && y >= 0 && x < raster_.width() && y < raster_.height()) {
        raster_.row(y)[x] = level;
    }
}

void Canvas::fill(int left, int top, int width, int height, std::uint8_t level) noexcept
{
    for (int y = top; y < top + height; ++y) {
        for (int x = left; x < left + width; ++x) {
            set(x, y, level);
        }
    }
}

void Canvas::frame(int left, int top, int width, int height, int thickness) noexcept
{
    // The four bars overlap at the corners, harmless as all are black.
    fill(left, top, width, thickness, BLACK);
    fill(left, top + height - thickness, width, thickness, BLACK);
    fill(left, top, thickness, height, BLACK);
    fill(left + width - thickness, top, thickness, height, BLACK);
}

void Canvas::pattern(int left, int top, int width, int height,
                     const std::array<std::uint8_t, 8>& rows) noexcept
{
    for (int y = top; y < top + height; ++y) {
        for (int x = left; x < left + width; ++x) {
            // Indexing by page position, not by offset from left and top, makes neighbouring boxes
            // of one pattern join without a seam. The high bit is leftmost: x = 10 gives 10 % 8 =
            // 2, a shift by 5.
            const bool black = ((rows[static_cast<std::size_t>(y % 8)] >> (7 - x % 8)) & 1) != 0;
            set(x, y, black ? BLACK : WHITE);
        }
    }
}

void Canvas::ring(int cx, int cy, double radius, double thickness) noexcept
{
    const int reach = static_cast<int>(radius + thickness) + 1;
    for (int y = cy - reach; y <= cy + reach; ++y) {
        for (int x = cx - reach; x <= cx + reach; ++x) {
            const double distance = std::hypot(x - cx, y - cy);
            // The band straddles the radius: radius 10 and thickness 2 blacken distances 9 to 11.
            if (std::abs(distance - radius) <= thickness / 2) {
                set(x, y, BLACK);
            }
        }
    }
}

void Canvas::line(int x0, int y0, int x1, int y1) noexcept
{
    // Stepping along the longer axis leaves no gaps: (0, 0) to (4, 2) takes 4 steps, with y 0, 0,
    // 1, 1, 2. Equal ends give 0 steps and one pixel.
    const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    for (int i = 0; i <= steps; ++i) {
        set(x0 + (steps == 0 ? 0 : (x1 - x0) * i / steps), y0 + (steps == 0 ? 0 : (y1 - y0) * i / steps),
            BLACK);
    }
}

void Canvas::text(int left, int top, std::string_view line, int scale) noexcept
{
    for (const char letter : line) {
        for (int row = 0; row < cli::GLYPH_HEIGHT; ++row) {
            for (int column = 0; column < cli::GLYPH_WIDTH; ++column) {
                if (cli::glyphInk(letter, column, row)) {
                    // Only ink is painted, so the background shows through between strokes.
                    fill(left + column * scale, top + row * scale, scale, scale, BLACK);
                }
            }
        }
        left += cli::GLYPH_ADVANCE * scale;
    }
}

void Canvas::centredText(int top, std::string_view line, int scale) noexcept
{
    // A line wider than the page gets a negative left and loses both ends.
    text((MACPAINT_WIDTH - cli::textWidth(line) * scale) / 2, top, line, scale);
}

} // namespace drawing
