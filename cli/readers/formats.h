// The formats encode reads, one row each: its name, the first bytes that
// tell its files, the reader, the image library the reader loads and the
// extensions its files are named with. Help texts, messages, the choice of
// reader and the refusal of an output named like a picture all come from
// this table.
#ifndef CLI_READERS_FORMATS_H
#define CLI_READERS_FORMATS_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "cli/picture/rows.h"
#include "cli/readers/input_file.h"

namespace cli {

// Bytes a file begins with, and for a container (RIFF) the form type it
// names further on.
struct Signature {
    std::string_view bytes;
    std::size_t laterOffset = 0;
    std::string_view later = {};
};

struct InputFormat {
    std::string_view name; // as messages and help texts name it
    std::span<const Signature> signatures;
    void (*read)(InputFile& file, RowSink& rows);
    const char* library; // the shared object the reader loads, null for none
    std::span<const std::string_view> extensions; // lower case, with the dot
    std::string_view note; // what help says of the format, if anything
};

// Every row, in the order help texts list them.
[[nodiscard]] std::span<const InputFormat> inputFormats() noexcept;

// The format whose signature the bytes begin with, null for none.
[[nodiscard]] const InputFormat* inputFormatOfHead(std::span<const std::uint8_t> head) noexcept;

// The format files named with `extension` (lower case, ".png") are in, null
// for none.
[[nodiscard]] const InputFormat* inputFormatOfExtension(std::string_view extension) noexcept;

} // namespace cli

#endif // CLI_READERS_FORMATS_H
