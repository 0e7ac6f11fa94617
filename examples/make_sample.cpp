// make_sample OUT: draws the project's sample MacPaint image, a test card,
// and saves it at OUT through the filter module, the way `macpaint encode`
// saves a grey picture: the black and white parts stay exact, the greys are
// dithered as the module fetches the rows.
//
// The card: a frame with corner marks, a title and captions in a 5 x 7
// pixel font, a target of rings over four grey quadrants, twelve fill
// patterns, line-pair wedges and a grey gradient from black to white.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "cli/errors.h"
#include "cli/filter_module.h"
#include "cli/macpaint_io.h"
#include "cli/page.h"
#include "cli/raster.h"
#include "filter/macpaint_filter.h"

namespace {

constexpr std::uint8_t BLACK = 0;
constexpr std::uint8_t WHITE = 255;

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

constexpr int GLYPH_WIDTH = 5;
constexpr int GLYPH_HEIGHT = 7;
constexpr int GLYPH_ADVANCE = 6; // one column of space between letters

// Fill patterns of eight rows of eight pixels, 1 bits black.
constexpr std::array<std::array<std::uint8_t, 8>, 12> PATTERNS{{
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, // black
    {0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD}, // dark grey
    {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}, // grey
    {0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22}, // light grey
    {0x80, 0x00, 0x08, 0x00, 0x80, 0x00, 0x08, 0x00}, // dots
    {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00}, // rows
    {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}, // columns
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80}, // rising diagonal
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01}, // falling diagonal
    {0xFF, 0x80, 0x80, 0x80, 0xFF, 0x08, 0x08, 0x08}, // bricks
    {0xFF, 0x88, 0x88, 0x88, 0xFF, 0x88, 0x88, 0x88}, // grid
    {0x18, 0x24, 0x42, 0x81, 0x81, 0x42, 0x24, 0x18}, // diamonds
}};

class Canvas {
public:
    Canvas() : raster_(cli::Raster::grey("sample", MACPAINT_WIDTH, MACPAINT_HEIGHT))
    {
        fill(0, 0, MACPAINT_WIDTH, MACPAINT_HEIGHT, WHITE);
    }

    [[nodiscard]] const cli::Raster& raster() const noexcept { return raster_; }

    void set(int x, int y, std::uint8_t level) noexcept
    {
        if (x >= 0 && y >= 0 && x < raster_.width() && y < raster_.height()) {
            raster_.row(y)[x] = level;
        }
    }

    void fill(int left, int top, int width, int height, std::uint8_t level) noexcept
    {
        for (int y = top; y < top + height; ++y) {
            for (int x = left; x < left + width; ++x) {
                set(x, y, level);
            }
        }
    }

    void frame(int left, int top, int width, int height, int thickness) noexcept
    {
        fill(left, top, width, thickness, BLACK);
        fill(left, top + height - thickness, width, thickness, BLACK);
        fill(left, top, thickness, height, BLACK);
        fill(left + width - thickness, top, thickness, height, BLACK);
    }

    void pattern(int left, int top, int width, int height,
                 const std::array<std::uint8_t, 8>& rows) noexcept
    {
        for (int y = top; y < top + height; ++y) {
            for (int x = left; x < left + width; ++x) {
                const bool black =
                    ((rows[static_cast<std::size_t>(y % 8)] >> (7 - x % 8)) & 1) != 0;
                set(x, y, black ? BLACK : WHITE);
            }
        }
    }

    // A ring of the given radius and thickness around (cx, cy).
    void ring(int cx, int cy, double radius, double thickness) noexcept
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

    // Text in the 5 x 7 font, each font pixel `scale` pixels square.
    void text(int left, int top, std::string_view line, int scale) noexcept
    {
        for (const char letter : line) {
            const Glyph* glyph = find(letter);
            if (glyph != nullptr) {
                for (int row = 0; row < GLYPH_HEIGHT; ++row) {
                    for (int column = 0; column < GLYPH_WIDTH; ++column) {
                        if (((glyph->rows[static_cast<std::size_t>(row)] >>
                              (GLYPH_WIDTH - 1 - column)) &
                             1) != 0) {
                            fill(left + column * scale, top + row * scale, scale, scale, BLACK);
                        }
                    }
                }
            }
            left += GLYPH_ADVANCE * scale;
        }
    }

    void centredText(int top, std::string_view line, int scale) noexcept
    {
        const int width = (static_cast<int>(line.size()) * GLYPH_ADVANCE - 1) * scale;
        text((MACPAINT_WIDTH - width) / 2, top, line, scale);
    }

private:
    [[nodiscard]] static const Glyph* find(char letter) noexcept
    {
        for (const Glyph& glyph : FONT) {
            if (glyph.letter == letter) {
                return &glyph;
            }
        }
        return nullptr;
    }

    cli::Raster raster_;
};

void drawFrame(Canvas& canvas)
{
    canvas.frame(8, 8, MACPAINT_WIDTH - 16, MACPAINT_HEIGHT - 16, 3);
    // Corner marks: short bars that show whether the edges survive.
    for (const auto& [x, y] :
         std::array<std::array<int, 2>, 4>{{{16, 16},
                                            {MACPAINT_WIDTH - 40, 16},
                                            {16, MACPAINT_HEIGHT - 40},
                                            {MACPAINT_WIDTH - 40, MACPAINT_HEIGHT - 40}}}) {
        canvas.fill(x, y + 11, 24, 2, BLACK);
        canvas.fill(x + 11, y, 2, 24, BLACK);
    }
}

void drawTarget(Canvas& canvas)
{
    constexpr int cx = MACPAINT_WIDTH / 2;
    constexpr int cy = 250;
    constexpr int radius = 140;
    // Four grey quadrants, which only dithering can show.
    const std::array<std::uint8_t, 4> quadrants{192, 128, 64, WHITE};
    for (int y = cy - radius; y < cy + radius; ++y) {
        for (int x = cx - radius; x < cx + radius; ++x) {
            if (std::hypot(x - cx, y - cy) < radius) {
                const std::size_t quadrant = (y < cy ? 0u : 2u) + (x < cx ? 0u : 1u);
                canvas.set(x, y, quadrants[quadrant]);
            }
        }
    }
    for (int r = 20; r <= radius; r += 20) {
        canvas.ring(cx, cy, r, r == radius ? 4.0 : 1.5);
    }
    canvas.fill(cx - radius - 10, cy, 2 * radius + 20, 1, BLACK);
    canvas.fill(cx, cy - radius - 10, 1, 2 * radius + 20, BLACK);
}

void drawPatterns(Canvas& canvas)
{
    constexpr int top = 410;
    constexpr int width = 80;
    constexpr int height = 52;
    constexpr int gap = 8;
    constexpr int left = (MACPAINT_WIDTH - (6 * width + 5 * gap)) / 2;
    for (std::size_t i = 0; i < PATTERNS.size(); ++i) {
        const int x = left + static_cast<int>(i % 6) * (width + gap);
        const int y = top + static_cast<int>(i / 6) * (height + gap);
        canvas.pattern(x, y, width, height, PATTERNS[i]);
        canvas.frame(x - 1, y - 1, width + 2, height + 2, 1);
    }
}

// Pairs of lines one to four pixels wide with gaps of the same width.
void drawWedges(Canvas& canvas)
{
    constexpr int top = 540;
    constexpr int height = 36;
    int x = 40;
    for (int width = 1; width <= 4; ++width) {
        for (int pair = 0; pair < 8; ++pair) {
            canvas.fill(x, top, width, height, BLACK);
            x += 2 * width;
        }
        x += 24;
    }
    canvas.text(x, top + 10, "LINE PAIRS", 2);
}

void drawGradient(Canvas& canvas)
{
    constexpr int left = 32;
    constexpr int top = 600;
    constexpr int width = MACPAINT_WIDTH - 2 * left;
    constexpr int height = 44;
    for (int x = 0; x < width; ++x) {
        const auto level = static_cast<std::uint8_t>((x * 255 + (width - 1) / 2) / (width - 1));
        canvas.fill(left + x, top, 1, height, level);
    }
    canvas.frame(left - 2, top - 2, width + 4, height + 4, 2);
    canvas.text(left, top + height + 10, "0%", 2);
    canvas.centredText(top + height + 10, "GREY GRADIENT, DITHERED", 2);
    canvas.text(left + width - 4 * 2 * GLYPH_ADVANCE + 2, top + height + 10, "100%", 2);
}

[[nodiscard]] Canvas drawTestCard()
{
    Canvas canvas;
    drawFrame(canvas);
    canvas.centredText(30, "MACPAINT TEST CARD", 3);
    canvas.centredText(66, "576 X 720 PIXELS, 1 BIT", 2);
    drawTarget(canvas);
    drawPatterns(canvas);
    drawWedges(canvas);
    drawGradient(canvas);
    canvas.centredText(MACPAINT_HEIGHT - 36, "DRAWN AND SAVED BY THE MACPAINT FILTER PROJECT", 1);
    return canvas;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || argv[1][0] == '-') {
        std::fputs("Usage: make_sample OUT\nDraws the sample test card and saves it as the "
                   "MacPaint file OUT.\n",
                   argc == 2 && std::string_view(argv[1]) == "--help" ? stdout : stderr);
        return argc == 2 && std::string_view(argv[1]) == "--help" ? 0 : 2;
    }
    try {
        const cli::FilterModule module(cli::locateFilterModule());
        const Canvas card = drawTestCard();
        const cli::Raster page = cli::makePage("sample", card.raster(), cli::PageOptions{});
        cli::saveMacPaint(module, page, "sample", argv[1]);
        return 0;
    } catch (const cli::Failure& failure) {
        std::fprintf(stderr, "make_sample: %s\n", failure.report().c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_sample: %s\n", error.what());
    }
    return 1;
}
