// The tables of formats and the text made from them, called directly: a
// file's first bytes and an output's extension find the right row or none,
// and lists and help paragraphs read as the help texts need.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "cli/readers/formats.h"
#include "cli/text.h"
#include "cli/writers/formats.h"

namespace {

using namespace std::string_view_literals;

[[nodiscard]] std::string_view formatOf(std::string_view head)
{
    const auto* const bytes = reinterpret_cast<const std::uint8_t*>(head.data());
    const cli::InputFormat* const format = cli::inputFormatOfHead({bytes, head.size()});
    return format != nullptr ? format->name : "none";
}

TEST(Tables, FirstBytesFindTheirFormat)
{
    const struct {
        std::string_view head;
        std::string_view format;
    } cases[] = {
        {"\x89PNG\r\n\x1a\n\0\0\0\rIHDR"sv, "PNG"},
        {"\x89PNG\r\n\x1a"sv, "none"}, // cut before the signature ends
        {"P1\n"sv, "PBM"},
        {"P4"sv, "PBM"},
        {"P2 "sv, "PGM"},
        {"P5"sv, "PGM"},
        {"P3"sv, "PPM"},
        {"P6"sv, "PPM"},
        {"P7\nWIDTH 1"sv, "none"}, // PAM
        {"P"sv, "none"},
        {"\xff\xd8\xff\xe0"sv, "JPEG"},
        {"GIF87a"sv, "GIF"},
        {"GIF89a\x01"sv, "GIF"},
        {"GIF88a"sv, "none"},
        {"II*\0\x08\0\0\0"sv, "TIFF"},
        {"MM\0*"sv, "TIFF"},
        {"II+\0"sv, "TIFF"},
        {"MM\0+"sv, "TIFF"},
        {"II*"sv, "none"},
        {"RIFF\x10\0\0\0WEBPVP8L"sv, "WebP"},
        {"RIFF\x10\0\0\0WAVEfmt "sv, "none"}, // a RIFF container of sound
        {"RIFF\x10\0\0\0WEB"sv, "none"},
        {"BM\x36\0"sv, "BMP"},
        {"B"sv, "none"},
        {""sv, "none"},
        {"hello\n"sv, "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.head));
        EXPECT_EQ(formatOf(c.head), c.format);
    }
}

TEST(Tables, ExtensionsFindTheirFormats)
{
    const struct {
        std::string path;
        std::string_view read;    // the input format, or "none"
        std::string_view written; // the output format's key, or "none"
    } cases[] = {
        {"a/b/x.png", "PNG", "png"},
        {"X.PNG", "PNG", "png"},
        {"x.pbm", "PBM", "pbm"},
        {"x.Pgm", "PGM", "none"},
        {"x.jpg", "JPEG", "none"},
        {"x.JPEG", "JPEG", "none"},
        {"x.tif", "TIFF", "tiff"},
        {"x.tiff", "TIFF", "tiff"},
        {"x.webp", "WebP", "none"},
        {"x.bmp", "BMP", "none"},
        {"x.gif", "GIF", "none"},
        {"x.mac", "none", "none"},
        {"x.png.mac", "none", "none"},
        {"x.mac.png", "PNG", "png"},
        {"x", "none", "none"},
        {".png", "none", "none"}, // a hidden file's name, not an extension
        {"pictures.png/x", "none", "none"},
        {"-", "none", "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string extension = cli::extensionOf(c.path);
        const cli::InputFormat* const read = cli::inputFormatOfExtension(extension);
        const cli::OutputFormat* const written = cli::outputFormatOfExtension(extension);
        EXPECT_EQ(read != nullptr ? read->name : "none", c.read);
        EXPECT_EQ(written != nullptr ? written->key : "none", c.written);
    }
}

struct Row {
    std::string_view name;
    std::string_view note;
};

TEST(Tables, ListsReadAsASentence)
{
    constexpr std::array<std::string_view, 3> three{"a", "b", "c"};
    EXPECT_EQ(cli::listOf(three), "a, b or c");
    EXPECT_EQ(cli::listOf(three, " and "), "a, b and c");
    EXPECT_EQ(cli::listOf(three, "|", "|"), "a|b|c");
    EXPECT_EQ(cli::listOf(std::span(three).first(1)), "a");
    EXPECT_EQ(cli::listOf(std::span(three).first(0)), "");

    // A run of rows that share a note is listed once with it; rows without
    // a note stand alone, as do equal notes that are not neighbours.
    constexpr std::array rows{Row{"PNG", "any depth"}, Row{"PBM", "raw or plain"},
                              Row{"PGM", "raw or plain"}, Row{"JPEG", ""}, Row{"GIF", ""},
                              Row{"TIFF", "any depth"}};
    EXPECT_EQ(cli::notedListOf(rows),
              "PNG (any depth), PBM or PGM (raw or plain), JPEG, GIF or TIFF (any depth)");
    EXPECT_EQ(cli::fieldList(rows, &Row::name, " and "), "PNG, PBM, PGM, JPEG, GIF and TIFF");
}

TEST(Tables, ParagraphsAreFilledToTheWidth)
{
    const std::string words = "one two three four five six seven eight nine ten eleven twelve "
                              "thirteen fourteen fifteen sixteen seventeen eighteen";
    // Every line at most 76 columns, the first going on from its column,
    // the others indented; no word lost or split.
    const std::string filled = cli::filled(words, 23, 23);
    EXPECT_EQ(filled, "one two three four five six seven eight nine ten\n"
                      "                       eleven twelve thirteen fourteen fifteen sixteen\n"
                      "                       seventeen eighteen\n");
    EXPECT_EQ(cli::filled("a  b ", 0, 0), "a b\n");
    EXPECT_EQ(cli::filled("", 0, 0), "\n");
    // A word longer than a line stands on a line of its own.
    const std::string longWord(80, 'x');
    EXPECT_EQ(cli::filled("a " + longWord + " b", 0, 2), "a\n  " + longWord + "\n  b\n");
}

} // namespace
