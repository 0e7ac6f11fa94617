// The formats decode writes, one row each: its name, the word --format
// takes, the extensions its files are named with (the first for a name the
// command makes) and the writer. Help texts, messages, the choice by
// extension and the refusal of an output named like another format all
// come from this table.
#ifndef CLI_WRITERS_FORMATS_H
#define CLI_WRITERS_FORMATS_H

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "cli/picture/raster.h"
#include "cli/writers/pbm_write.h"
#include "cli/writers/png_write.h"
#include "cli/writers/tiff_write.h"

namespace cli {

struct OutputFormat {
    std::string_view name; // as messages and help texts name it
    std::string_view key;  // as --format takes it
    std::span<const std::string_view> extensions; // lower case, with the dot
    // A bilevel raster as the bytes of a file. Throws std::bad_alloc, or
    // std::runtime_error when a library it needs cannot be loaded.
    std::vector<std::uint8_t> (*write)(const Raster& raster);
    std::string_view note; // what help says of the file, if anything
};

inline constexpr std::array<std::string_view, 1> PNG_OUTPUT_EXTENSIONS{".png"};
inline constexpr std::array<std::string_view, 1> PBM_OUTPUT_EXTENSIONS{".pbm"};
inline constexpr std::array<std::string_view, 2> TIFF_OUTPUT_EXTENSIONS{".tif", ".tiff"};

// In the order help texts list them.
inline constexpr std::array OUTPUT_FORMATS{
    OutputFormat{"PNG", "png", PNG_OUTPUT_EXTENSIONS, pngFileBytes, "1 bit, black on white"},
    OutputFormat{"PBM", "pbm", PBM_OUTPUT_EXTENSIONS, pbmFileBytes, "P4"},
    OutputFormat{"TIFF", "tiff", TIFF_OUTPUT_EXTENSIONS, tiffFileBytes, "CCITT Group 4"},
};

// The rows the commands name: sheet writes PNG, and decode writes PNG to a
// folder and PBM to standard output unless asked otherwise.
inline constexpr const OutputFormat& PNG_OUTPUT = OUTPUT_FORMATS[0];
inline constexpr const OutputFormat& PBM_OUTPUT = OUTPUT_FORMATS[1];
static_assert(PNG_OUTPUT.key == "png" && PBM_OUTPUT.key == "pbm");

// The format `--format` names (key), null for none.
[[nodiscard]] constexpr const OutputFormat* outputFormatCalled(std::string_view key) noexcept
{
    for (const OutputFormat& format : OUTPUT_FORMATS) {
        if (format.key == key) {
            return &format;
        }
    }
    return nullptr;
}

// The format files named with `extension` (lower case, ".tif") are in, null
// for none.
[[nodiscard]] constexpr const OutputFormat* outputFormatOfExtension(
    std::string_view extension) noexcept
{
    for (const OutputFormat& format : OUTPUT_FORMATS) {
        for (const std::string_view known : format.extensions) {
            if (known == extension) {
                return &format;
            }
        }
    }
    return nullptr;
}

} // namespace cli

#endif // CLI_WRITERS_FORMATS_H
