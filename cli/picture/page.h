// A picture made into a MacPaint page: placed on the 576 x 720 page, scaled
// where asked, brought to light through its tone table, adjusted and
// dithered, on white. What `encode` saves and the module codes.
#ifndef CLI_PAGE_H
#define CLI_PAGE_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cli/picture/dither.h"
#include "cli/picture/raster.h"
#include "cli/picture/rows.h"
#include "cli/picture/tone.h"

namespace cli {

enum class Placement : std::uint8_t {
    // Pixel for pixel when the picture fits the page, else as `fit`.
    automatic,
    // Scaled, up or down, to the largest size that fits, proportions kept.
    fit,
    // Scaled to fill the page, proportions lost.
    stretch,
    // Every pixel made a block of scale x scale pixels.
    scale,
};

struct PageOffset {
    std::int32_t x;
    std::int32_t y;
};

struct PageLayout {
    // What may be asked: blocks of up to 720 x 720 pixels (a pixel the
    // size of the page's height), an offset within ten million pixels.
    static constexpr std::int32_t MAX_SCALE = 720;
    static constexpr std::int32_t MAX_OFFSET = 10'000'000;

    Placement placement = Placement::automatic;
    std::int32_t scale = 1; // for Placement::scale
    // Where the picture's top left corner goes; centred when not given.
    // What passes an edge of the page is cut.
    std::optional<PageOffset> offset;
};

struct PageOptions {
    PageLayout layout;
    Adjustments adjustments;
    DitherOptions dither;
};

// The page: a bilevel 576 x 720 raster, 1 bits black, white around the
// picture, made as the picture's rows arrive (a RowSink). Only the part of
// the picture on the page is kept, scaled and dithered: the page's light in
// floats and a source row, or the page's bits alone for a 1-bit picture
// placed pixel for pixel, whatever the picture's size.
class PageMaker final : public RowSink {
public:
    PageMaker(std::string subject, const PageOptions& options);
    PageMaker(const PageMaker&) = delete;
    PageMaker& operator=(const PageMaker&) = delete;
    ~PageMaker() override;

    void begin(const PictureShape& shape) override;
    void take(const std::uint8_t* row) override;
    // The page, once every row has been taken. Throws Failure naming the
    // subject when no part of the picture is on the page.
    [[nodiscard]] Raster finish();

private:
    struct State;
    std::string subject_;
    PageOptions options_;
    std::unique_ptr<State> state_;
};

// The page of a whole raster, as PageMaker makes it.
[[nodiscard]] Raster makePage(const std::string& subject, const Raster& picture,
                              const PageOptions& options);

} // namespace cli

#endif // CLI_PAGE_H
