#include "examples/drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "filter/macpaint_filter.h"

namespace drawing {
namespace {

// A glyph: seven rows of five pixels, bit 4 the leftmost.
struct Glyph {
    char letter;
    std::array<std::uint8_t, 7> rows;
};

constexpr std::array<Glyph, 43> FONT{{
    {'A', {0b01110, 0b10001, 0b10001, 0b11111, 0b10001, 0b10001, 0b10001}},
    {'B', {0b11110, 0b10001, 0b10001, 0b11110, 0b10001, 0b10001, 0b11110}},
    {'C', {0b01110, 0b10001, 0b10000, 0b10000, 0b10000, 0b10001, 0b01110}},
    {'D', {0b11100, 0b10010, 0b10001, 0b10001, 0b10001, 0b10010, 0b11100}},
    {'E', {0b11111, 0b10000, 0b10000, 0b11110, 0b10000, 0b10000, 0b11111}},
    {'F', {0b11111, 0b10000, 0b10000, 0b11110, 0b10000, 0b10000, 0b10000}},
    {'G', {0b01110, 0b10001, 0b10000, 0b10111, 0b10001, 0b10001, 0b01111}},
    {'H', {0b10001, 0b10001, 0b10001, 0b11111, 0b10001, 0b10001, 0b10001}},
    {'I', {0b01110, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100, 0b01110}},
    {'J', {0b00111, 0b00010, 0b00010, 0b00010, 0b00010, 0b10010, 0b01100}},
    {'K', {0b10001, 0b10010, 0b10100, 0b11000, 0b10100, 0b10010, 0b10001}},
    {'L', {0b10000, 0b10000, 0b10000, 0b10000, 0b10000, 0b10000, 0b11111}},
    {'M', {0b10001, 0b11011, 0b10101, 0b10101, 0b10001, 0b10001, 0b10001}},
    {'N', {0b10001, 0b10001, 0b11001, 0b10101, 0b10011, 0b10001, 0b10001}},
    {'O', {0b01110, 0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b01110}},
    {'P', {0b11110, 0b10001, 0b10001, 0b11110, 0b10000, 0b10000, 0b10000}},
    {'Q', {0b01110, 0b10001, 0b10001, 0b10001, 0b10101, 0b10010, 0b01101}},
    {'R', {0b11110, 0b10001, 0b10001, 0b11110, 0b10100, 0b10010, 0b10001}},
    {'S', {0b01111, 0b10000, 0b10000, 0b01110, 0b00001, 0b00001, 0b11110}},
    {'T', {0b11111, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100}},
    {'U', {0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b01110}},
    {'V', {0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b01010, 0b00100}},
    {'W', {0b10001, 0b10001, 0b10001, 0b10101, 0b10101, 0b10101, 0b01010}},
    {'X', {0b10001, 0b10001, 0b01010, 0b00100, 0b01010, 0b10001, 0b10001}},
    {'Y', {0b10001, 0b10001, 0b10001, 0b01010, 0b00100, 0b00100, 0b00100}},
    {'Z', {0b11111, 0b00001, 0b00010, 0b00100, 0b01000, 0b10000, 0b11111}},
    {'0', {0b01110, 0b10001, 0b10011, 0b10101, 0b11001, 0b10001, 0b01110}},
    {'1', {0b00100, 0b01100, 0b00100, 0b00100, 0b00100, 0b00100, 0b01110}},
    {'2', {0b01110, 0b10001, 0b00001, 0b00010, 0b00100, 0b01000, 0b11111}},
    {'3', {0b11111, 0b00010, 0b00100, 0b00010, 0b00001, 0b10001, 0b01110}},
    {'4', {0b00010, 0b00110, 0b01010, 0b10010, 0b11111, 0b00010, 0b00010}},
    {'5', {0b11111, 0b10000, 0b11110, 0b00001, 0b00001, 0b10001, 0b01110}},
    {'6', {0b00110, 0b01000, 0b10000, 0b11110, 0b10001, 0b10001, 0b01110}},
    {'7', {0b11111, 0b00001, 0b00010, 0b00100, 0b01000, 0b01000, 0b01000}},
    {'8', {0b01110, 0b10001, 0b10001, 0b01110, 0b10001, 0b10001, 0b01110}},
    {'9', {0b01110, 0b10001, 0b10001, 0b01111, 0b00001, 0b00010, 0b01100}},
    {' ', {0, 0, 0, 0, 0, 0, 0}},
    {'-', {0, 0, 0, 0b11111, 0, 0, 0}},
    {'.', {0, 0, 0, 0, 0, 0b01100, 0b01100}},
    {',', {0, 0, 0, 0, 0b01100, 0b00100, 0b01000}},
    {':', {0, 0b01100, 0b01100, 0, 0b01100, 0b01100, 0}},
    {'/', {0, 0b00001, 0b00010, 0b00100, 0b01000, 0b10000, 0}},
    {'%', {0b11000, 0b11001, 0b00010, 0b00100, 0b01000, 0b10011, 0b00011}},
}};


[[nodiscard]] const Glyph* find(char letter) noexcept
{
    for (const Glyph& glyph : FONT) {
        if (glyph.letter == letter) {
            return &glyph;
        }
    }
    return nullptr;
}

} // namespace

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
            if (std::abs(distance - radius) <= thickness / 2) {
                set(x, y, BLACK);
            }
        }
    }
}

void Canvas::line(int x0, int y0, int x1, int y1) noexcept
{
    const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    for (int i = 0; i <= steps; ++i) {
        set(x0 + (steps == 0 ? 0 : (x1 - x0) * i / steps), y0 + (steps == 0 ? 0 : (y1 - y0) * i / steps),
            BLACK);
    }
}

void Canvas::text(int left, int top, std::string_view line, int scale) noexcept
{
    for (const char letter : line) {
        const Glyph* glyph = find(letter);
        if (glyph != nullptr) {
            for (int row = 0; row < GLYPH_HEIGHT; ++row) {
                for (int column = 0; column < GLYPH_WIDTH; ++column) {
                    if (((glyph->rows[static_cast<std::size_t>(row)] >> (GLYPH_WIDTH - 1 - column)) & 1) !=
                        0) {
                        fill(left + column * scale, top + row * scale, scale, scale, BLACK);
                    }
                }
            }
        }
        left += GLYPH_ADVANCE * scale;
    }
}

void Canvas::centredText(int top, std::string_view line, int scale) noexcept
{
    const int width = (static_cast<int>(line.size()) * GLYPH_ADVANCE - 1) * scale;
    text((MACPAINT_WIDTH - width) / 2, top, line, scale);
}

} // namespace drawing
