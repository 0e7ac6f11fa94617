// A picture handed on row by row, top to bottom, as a reader decodes it, so
// that what takes it (the page, cli/picture/page.h) keeps only what its
// output needs rather than the whole raster. A reader whose format cannot
// give its rows in that order cheaply (bottom-up files, interlaced GIF,
// whole-image decoders) builds the raster and hands its rows on after.
#ifndef CLI_ROWS_H
#define CLI_ROWS_H

#include <cstddef>
#include <cstdint>
#include <optional>

#include "cli/picture/raster.h"

namespace cli {

// What a reader says of its picture before the first row: a raster's
// description without its pixels (see raster.h).
struct PictureShape {
    Raster::Kind kind = Raster::Kind::grey;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool oneBitsAreBlack = false;
    std::optional<double> encodingGamma;

    [[nodiscard]] std::size_t stride() const noexcept { return Raster::strideOf(kind, width); }
};

[[nodiscard]] inline PictureShape shapeOf(const Raster& raster) noexcept
{
    return {raster.kind(), raster.width(), raster.height(), raster.oneBitsAreBlack(),
            raster.encodingGamma()};
}

// Takes a picture: begin once, then take for each of its rows in order,
// each stride() bytes as a raster row holds them. A reader that fails
// midway stops handing rows on and throws; the taker is then dropped.
class RowSink {
public:
    RowSink() = default;
    RowSink(const RowSink&) = delete;
    RowSink& operator=(const RowSink&) = delete;
    virtual ~RowSink() = default;

    virtual void begin(const PictureShape& shape) = 0;
    virtual void take(const std::uint8_t* row) = 0;
};

// A whole raster's rows handed on.
inline void handOn(const Raster& raster, RowSink& sink)
{
    sink.begin(shapeOf(raster));
    for (std::int32_t y = 0; y < raster.height(); ++y) {
        sink.take(raster.row(y));
    }
}

} // namespace cli

#endif // CLI_ROWS_H
