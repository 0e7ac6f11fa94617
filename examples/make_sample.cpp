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
#include "cli/picture/label_font.h"
#include "cli/module/macpaint_io.h"
#include "cli/picture/page.h"
#include "cli/picture/raster.h"
#include "examples/drawing.h"
#include "filter/macpaint_filter.h"

namespace {

using drawing::BLACK;
using drawing::Canvas;
using cli::GLYPH_ADVANCE;
using drawing::WHITE;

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
        cli::Publisher publisher(false, false);
        cli::saveMacPaint(module, page, "sample", cli::examineOutput(argv[1]), publisher, 0);
        for (const auto& [ticket, report] : publisher.finish()) {
            std::fprintf(stderr, "make_sample: %s\n", report.c_str());
            return 1;
        }
        return 0;
    } catch (const cli::Failure& failure) {
        std::fprintf(stderr, "make_sample: %s\n", failure.report().c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_sample: %s\n", error.what());
    }
    return 1;
}
