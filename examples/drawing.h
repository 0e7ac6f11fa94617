// A small drawing unit for the pictures the project makes itself (the
// sample's test card, the benchmarks' pages): a 576 x 720 grey canvas,
// 0 black to 255 white, with boxes, rings, lines, fill patterns and text in
// the command's 5 x 7 pixel label font.
#ifndef EXAMPLES_DRAWING_H
#define EXAMPLES_DRAWING_H

#include <array>
#include <cstdint>
#include <string_view>

#include "cli/picture/raster.h"

namespace drawing {

inline constexpr std::uint8_t BLACK = 0;
inline constexpr std::uint8_t WHITE = 255;

// A white 576 x 720 page; what is drawn past its edges is cut.
class Canvas {
public:
    Canvas();

    [[nodiscard]] const cli::Raster& raster() const noexcept { return raster_; }

    void set(int x, int y, std::uint8_t level) noexcept;
    void fill(int left, int top, int width, int height, std::uint8_t level) noexcept;
    // A black frame of the given thickness inside the rectangle.
    void frame(int left, int top, int width, int height, int thickness) noexcept;
    // Eight rows of eight pixels, 1 bits black, repeated from the page's corner.
    void pattern(int left, int top, int width, int height,
                 const std::array<std::uint8_t, 8>& rows) noexcept;
    // A black ring of the given radius and thickness around (cx, cy).
    void ring(int cx, int cy, double radius, double thickness) noexcept;
    // A black line one pixel wide from (x0, y0) to (x1, y1).
    void line(int x0, int y0, int x1, int y1) noexcept;
    // Black text in the command's 5 x 7 label font (cli/picture/label_font.h), each
    // font pixel `scale` pixels square.
    void text(int left, int top, std::string_view line, int scale) noexcept;
    void centredText(int top, std::string_view line, int scale) noexcept;

private:
    cli::Raster raster_;
};

} // namespace drawing

#endif // EXAMPLES_DRAWING_H
