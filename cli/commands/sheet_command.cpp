// macpaint sheet IN... -o SHEET.png [--columns N]: a contact sheet of a
// collection, every readable input a thumbnail with its file name under it.
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands/command_line.h"
#include "cli/commands/container_inputs.h"
#include "cli/commands/commands.h"
#include "cli/errors.h"
#include "cli/writers/image_files.h"
#include "cli/readers/input_file.h"
#include "cli/publish/interrupts.h"
#include "cli/picture/label_font.h"
#include "cli/module/macpaint_io.h"
#include "cli/publish/publisher.h"
#include "cli/publish/scratch.h"
#include "cli/picture/resample.h"
#include "cli/picture/tone.h"
#include "cli/text.h"

namespace cli {
namespace {

// Loads every picture it can, shrinks each at once to a labelled thumbnail, and draws them all
// into one grey raster that is written as a PNG. The work runs in two passes, because the size of
// the sheet depends on how many pictures turned out to be readable. Thumbnails hold light values
// rather than grey levels until Sheet draws them. Unreadable inputs are collected on the way and
// reported after the first pass; they do not stop the sheet, but they make the exit status a
// failure.
constexpr const char* SHEET_HELP =
    "Usage: macpaint sheet IN... -o SHEET.png [--columns N] [--force] [-v]\n"
    "Draw every MacPaint image IN that can be read as a thumbnail of 144 x 180\n"
    "pixels, a quarter of its size, with its file name under it, in a grid N\n"
    "thumbnails wide, and write the sheet as an 8-bit grey PNG. An IN that is\n"
    "a container (see 'macpaint list --help') gives each MacPaint image inside\n"
    "it, named 'CONTAINER: PATH' (its label the last part of that). Thumbnails\n"
    "are shrunk by averaging areas in light, so that dithered grey stays grey.\n"
    "The inputs that cannot be read are listed on standard error; the sheet\n"
    "holds the rest.\n"
    "\n"
    "  -o, --output SHEET.png  the sheet to write\n"
    "      --columns N         thumbnails a row, 1 to 64 (default: 4)\n"
    "      --force             take a file whose header does not say MacPaint\n"
    "                          for one, as decode --force does\n"
    "  -v, --verbose           add the module's result code to its messages\n"
    "  -h, --help              show this help\n"
    "\n"
    "Exit status: 0 when every IN was drawn, 1 when one could not be read or\n"
    "the sheet not written, 2 on a usage error.\n";

// The true entries take a value, which runSheet fetches with value; the others are only tested
// with has.
constexpr std::array<OptionDefinition, 5> SHEET_OPTIONS{
    OptionDefinition{'o', "output", true},
    OptionDefinition{0, "columns", true},
    OptionDefinition{0, "force", false},
    OptionDefinition{'v', "verbose", false},
    OptionDefinition{'h', "help", false},
};

// The upper limit for --columns, which also bounds the width of the sheet. The help text states
// both this and the default in words of its own.
constexpr std::int32_t MAX_COLUMNS = 64;
constexpr std::int32_t DEFAULT_COLUMNS = 4;

// The sheet's geometry: a margin round it, a gap between cells; each cell a
// thumbnail in a one-pixel black frame, then its label.
constexpr std::int32_t THUMB_WIDTH = MACPAINT_WIDTH / 4;
// A quarter of the picture each way, which makes the thumbnail 144 x 180 as the help says.
constexpr std::int32_t THUMB_HEIGHT = MACPAINT_HEIGHT / 4;
constexpr std::int32_t FRAME = 1;
constexpr std::int32_t LABEL_GAP = 4;
// The frame lies outside the thumbnail and covers no picture pixels: 144 + 2 x 1 = 146.
constexpr std::int32_t CELL_WIDTH = THUMB_WIDTH + 2 * FRAME;
// From top to bottom: frame, thumbnail, frame, a small gap, one line of text. draw places the
// label by the same sum, so a change in one needs the other.
constexpr std::int32_t CELL_HEIGHT = THUMB_HEIGHT + 2 * FRAME + LABEL_GAP + GLYPH_HEIGHT;
constexpr std::int32_t GAP = 12;
constexpr std::int32_t MARGIN = 12;
constexpr std::uint8_t BLACK = 0;
constexpr std::uint8_t WHITE = 255;

// What is kept of an input once its full-size raster has been let go.
struct Thumbnail {
    // Already cut to the width of a cell by labelOf, and holding no bytes beyond ASCII.
    std::string label;
    // Must be THUMB_WIDTH x THUMB_HEIGHT, since draw reads exactly that many pixels.
    LinearImage image;
};

// The file name as the font can draw it: one '?' for each character beyond
// ASCII, cut with ".." to the thumbnail's width.
[[nodiscard]] std::string labelOf(const std::string& subject)
{
    // For a picture in a container this keeps what follows the last slash: "a.zip: art/Moon"
    // becomes "Moon", while "a.zip: Moon" stays whole.
    const std::string name = std::filesystem::path(subject).filename().string();
    std::string label;
    for (const char c : name) {
        // Plain char may be signed, and bytes from 0x80 up would then compare as negative and pass
        // for ASCII.
        const auto byte = static_cast<unsigned char>(c);
        // Control characters also become '?'. In UTF-8 the bytes after the first in a character
        // have the top bits 10 and are skipped, so the two bytes C3 A9 give a single '?'.
        if (byte < 0x80) {
            label.push_back(byte < 0x20 ? '?' : c);
        } else if ((byte & 0xC0) != 0x80) {
            label.push_back('?');
        }
    }
    // The division rounds down, so only whole glyphs count. The extra 1 lets the last glyph's
    // advance run one column past the cell.
    const auto fits = static_cast<std::size_t>((CELL_WIDTH + 1) / GLYPH_ADVANCE);
    if (label.size() > fits) {
        // Two places are given up for the dots, so a shortened label is exactly as long as the
        // limit. The limit must be at least 2, or the unsigned subtraction would wrap round.
        label = label.substr(0, fits - 2) + "..";
    }
    return label;
}

// Owns the raster and the grid laid over it. Each cell is found from its index alone, so the order
// of draw calls does not matter, but an index must be below the count given to the constructor.
class Sheet {
public:
    // Never makes more columns than pictures: three pictures with four columns asked for give a
    // sheet three wide. The count must be at least 1, as height divides by the number of columns;
    // runSheet makes sure of that.
    Sheet(const std::string& output, std::int32_t columns, std::int32_t count)
        : columns_(std::min(columns, count)),
          raster_(Raster::grey(output, width(columns_), height(columns_, count)))
    {
        // draw writes only the frame, the thumbnail and the ink of the letters, so the margins,
        // the gaps and the ground behind the labels get their white here.
        for (std::int32_t y = 0; y < raster_.height(); ++y) {
            std::fill_n(raster_.row(y), raster_.width(), WHITE);
        }
    }

    void draw(std::int32_t index, const Thumbnail& thumbnail)
    {
        // Cells fill row by row from the top left. With four columns, index 5 is column 1 of row
        // 1, so its left edge is 12 + 1 x (146 + 12) = 170.
        const std::int32_t left = MARGIN + (index % columns_) * (CELL_WIDTH + GAP);
        const std::int32_t top = MARGIN + (index / columns_) * (CELL_HEIGHT + GAP);
        for (std::int32_t y = 0; y < THUMB_HEIGHT + 2 * FRAME; ++y) {
            std::uint8_t* const row = raster_.row(top + y) + left;
            const bool edge = y < FRAME || y >= THUMB_HEIGHT + FRAME;
            for (std::int32_t x = 0; x < CELL_WIDTH; ++x) {
                if (edge || x < FRAME || x >= THUMB_WIDTH + FRAME) {
                    row[x] = BLACK;
                } else {
                    // Subtracting the frame turns cell positions into thumbnail positions. The
                    // averaged light becomes an sRGB grey level only here, at the very end.
                    row[x] = srgbLevelOfLight(thumbnail.image.row(y - FRAME)[x - FRAME]);
                }
            }
        }
        // Centres the label under the frame. As labelOf limits its length, the difference is not
        // expected to drop below zero and push the text out of its cell.
        const std::int32_t textLeft = left + (CELL_WIDTH - textWidth(thumbnail.label)) / 2;
        const std::int32_t textTop = top + THUMB_HEIGHT + 2 * FRAME + LABEL_GAP;
        for (std::size_t i = 0; i < thumbnail.label.size(); ++i) {
            const std::int32_t glyphLeft = textLeft + static_cast<std::int32_t>(i) * GLYPH_ADVANCE;
            for (std::int32_t y = 0; y < GLYPH_HEIGHT; ++y) {
                for (std::int32_t x = 0; x < GLYPH_WIDTH; ++x) {
                    // Only ink is written, and the white laid down by the constructor shows
                    // through elsewhere.
                    if (glyphInk(thumbnail.label[i], x, y)) {
                        raster_.row(textTop + y)[glyphLeft + x] = BLACK;
                    }
                }
            }
        }
    }

    // The reference is good only while the Sheet lives.
    [[nodiscard]] const Raster& raster() const noexcept { return raster_; }

private:
    [[nodiscard]] static std::int32_t width(std::int32_t columns) noexcept
    {
        // There is one gap fewer than there are columns: four columns take 24 + 584 + 36 = 644
        // pixels.
        return 2 * MARGIN + columns * CELL_WIDTH + (columns - 1) * GAP;
    }
    [[nodiscard]] static std::int32_t height(std::int32_t columns, std::int32_t count) noexcept
    {
        // Rounds up so that a part-filled last row has its space: five pictures in four columns
        // give (5 + 3) / 4 = 2 rows.
        const std::int32_t rows = (count + columns - 1) / columns;
        return 2 * MARGIN + rows * CELL_HEIGHT + (rows - 1) * GAP;
    }

    // Must stay declared before raster_. Members are initialised in the order of declaration, and
    // the raster's size is worked out from this one.
    std::int32_t columns_;
    Raster raster_;
};

} // namespace

// Checks the whole command line before it loads the module, so a usage error costs no reading.
int runSheet(std::span<const std::string> args)
{
    const Arguments arguments = parseArguments("sheet", args, SHEET_OPTIONS);
    if (arguments.has("help")) {
        std::fputs(SHEET_HELP, stdout);
        return EXIT_OK;
    }
    const std::vector<std::string>& inputs = arguments.operands();
    if (inputs.empty()) {
        throw UsageError("sheet", "no input file");
    }
    const std::optional<std::string> output = arguments.value("output");
    if (!output.has_value()) {
        throw UsageError("sheet", "no output: give -o SHEET.png");
    }
    // Compares addresses, not contents: the lookup has to return the PNG_OUTPUT object itself. A
    // name with another image extension is refused here, before any input is read.
    if (outputFormatOfExtension(extensionOf(*output)) != &PNG_OUTPUT) {
        throw UsageError("sheet", "the sheet is a " + std::string(PNG_OUTPUT.name) +
                                      " image: give -o a name ending in " +
                                      listOf(PNG_OUTPUT.extensions));
    }
    const std::optional<std::string> columnsText = arguments.value("columns");
    // Values outside 1 to 64 are for parseInteger to refuse; the command and option names are
    // passed for its message.
    const std::int32_t columns =
        columnsText.has_value() ? parseInteger("sheet", "--columns", *columnsText, 1, MAX_COLUMNS)
                                : DEFAULT_COLUMNS;
    requireStandardInputAtMostOnce("sheet", inputs);
    ReadOptions options;
    options.force = arguments.has("force");
    const bool detailed = arguments.has("verbose");

    const FilterModule module(locateFilterModule());
    Publisher publisher(false, false);
    Scratch scratch;
    // One handler gives up both the unfinished sheet and the scratch copies. It is declared after
    // the two objects it refers to, so it goes away before them.
    const InterruptGuard guard([&publisher, &scratch] {
        publisher.abandon();
        scratch.abandon();
    });
    // Only the small images pile up here. Each full-size raster is dropped when its callback ends,
    // which keeps memory low for a long list of inputs.
    std::vector<Thumbnail> thumbnails;
    std::vector<std::string> unreadable;
    forEachPicture(
        inputs, module, scratch,
        [&](const ModuleInput& input) {
            const LoadedImage image = input.with([&](const std::string& name) {
                return loadMacPaint(module, name, options);
            });
            // The label comes from the subject, not from the name opened, which for a picture in a
            // container may be that of a scratch copy.
            thumbnails.push_back({labelOf(input.subject()),
                                  resample(image.raster, toneTable(image.raster), THUMB_WIDTH,
                                           THUMB_HEIGHT)});
        },
        [&](const Failure& failure) { unreadable.push_back(failure.report(detailed)); });
    for (const std::string& report : unreadable) {
        reportFailure(report);
    }
    // Also keeps a count of zero from reaching Sheet, whose height could not be worked out.
    if (thumbnails.empty()) {
        throw Failure(*output, "no input could be read; no sheet written");
    }
    // The total is the sum of both lists, so pictures inside containers count one by one: two
    // failures and five thumbnails read "2 of 7".
    if (!unreadable.empty()) {
        std::fprintf(stderr, "macpaint: %zu of %zu files could not be read\n", unreadable.size(),
                     unreadable.size() + thumbnails.size());
    }

    // Made only now, when the final count is known; unreadable inputs leave no empty cells.
    Sheet sheet(*output, columns, static_cast<std::int32_t>(thumbnails.size()));
    for (std::size_t i = 0; i < thumbnails.size(); ++i) {
        sheet.draw(static_cast<std::int32_t>(i), thumbnails[i]);
    }
    writeImageFile(sheet.raster(), PNG_OUTPUT, *output, publisher);
    // The sheet has been written by now in either case; the status tells whether it is complete.
    return unreadable.empty() ? EXIT_OK : EXIT_FAILED;
}

} // namespace cli
