// The module's own sizes, beside the file layout it shares with its hosts
// (filter/macpaint_layout.h).
#ifndef MACPAINT_LAYOUT_H
#define MACPAINT_LAYOUT_H

#include <cstddef>

#include "filter/macpaint_layout.h"

namespace macpaint {

// The save's buffer: a file's coded content within FILE_BUFFER_SIZE, then
// the zeros that pad its data fork (bytes 128 on) to a whole block.
inline constexpr std::size_t SAVE_BUFFER_SIZE =
    MACBINARY_HEADER_SIZE +
    (FILE_BUFFER_SIZE - MACBINARY_HEADER_SIZE + MACBINARY_BLOCK - 1) / MACBINARY_BLOCK *
        MACBINARY_BLOCK;
static_assert(SAVE_BUFFER_SIZE == 60032);

// Most code bytes the encoder writes for one row: single bytes alternating
// with pairs, 24 one-byte literals and 24 two-byte runs.
inline constexpr std::size_t MAX_CODED_ROW_BYTES = 96;

} // namespace macpaint

#endif // MACPAINT_LAYOUT_H
