// A small font for labels drawn into pictures: glyphs of 5 x 7 pixels, one
// column of space between them. It holds capitals, lower-case letters,
// digits and the punctuation of file names, so that a name is drawn in its
// own case; any other character is drawn as '?'.
#ifndef CLI_LABEL_FONT_H
#define CLI_LABEL_FONT_H

#include <string_view>

namespace cli {

inline constexpr int GLYPH_WIDTH = 5;
inline constexpr int GLYPH_HEIGHT = 7;
inline constexpr int GLYPH_ADVANCE = 6;

// Whether the pixel at (column, row) of the glyph for `letter` is ink;
// column 0 is the leftmost, row 0 the top.
[[nodiscard]] bool glyphInk(char letter, int column, int row) noexcept;

// The width in pixels of a line of text.
[[nodiscard]] int textWidth(std::string_view text) noexcept;

} // namespace cli

#endif // CLI_LABEL_FONT_H
