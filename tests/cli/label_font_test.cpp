// The labels' font: every letter in its own case, each lower-case glyph its
// own, none the capital's or the '?' that stands for a character the font
// lacks.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "cli/picture/label_font.h"

namespace {

[[nodiscard]] std::string inkOf(char letter)
{
    std::string ink;
    for (int row = 0; row < cli::GLYPH_HEIGHT; ++row) {
        for (int column = 0; column < cli::GLYPH_WIDTH; ++column) {
            ink += cli::glyphInk(letter, column, row) ? '#' : '.';
        }
    }
    return ink;
}

TEST(LabelFont, LowerCaseLettersHaveGlyphsOfTheirOwn)
{
    std::set<std::string> seen;
    const std::string unknown = inkOf('?');
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        SCOPED_TRACE(std::string(1, letter));
        const std::string ink = inkOf(letter);
        EXPECT_NE(ink, inkOf(static_cast<char>(letter - 'a' + 'A')));
        EXPECT_NE(ink, unknown);
        EXPECT_NE(ink.find('#'), std::string::npos);
        EXPECT_TRUE(seen.insert(ink).second) << "the same glyph as another letter";
    }
    EXPECT_EQ(inkOf('~'), unknown);
}

} // namespace
