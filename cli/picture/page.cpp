#include "cli/picture/page.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "cli/errors.h"
#include "cli/picture/resample.h"
#include "cli/picture/tone.h"
#include "filter/macpaint_filter.h"

namespace cli {
namespace {

// The picture's place at its placed size, which may pass the page's edges.
struct Placed {
    std::int64_t left;
    std::int64_t top;
    std::int64_t width;
    std::int64_t height;
    std::int64_t scale; // pixels repeated scale x scale times, or 0: resampled
};

[[nodiscard]] Placed place(const PictureShape& picture, const PageLayout& layout) noexcept
{
    const std::int64_t width = picture.width;
    const std::int64_t height = picture.height;
    Placement placement = layout.placement;
    std::int64_t scale = layout.scale;
    if (placement == Placement::automatic) {
        const bool fits = width <= MACPAINT_WIDTH && height <= MACPAINT_HEIGHT;
        placement = fits ? Placement::scale : Placement::fit;
        scale = 1;
    }
    Placed placed{0, 0, MACPAINT_WIDTH, MACPAINT_HEIGHT, 0};
    if (placement == Placement::scale) {
        placed.width = width * scale;
        placed.height = height * scale;
        placed.scale = scale;
    } else if (placement == Placement::fit) {
        // The side that meets the page's edge first takes the page's
        // length; the other is rounded to the nearest pixel.
        if (width * MACPAINT_HEIGHT >= height * MACPAINT_WIDTH) {
            placed.height =
                std::max<std::int64_t>(1, (2 * height * MACPAINT_WIDTH + width) / (2 * width));
        } else {
            placed.width =
                std::max<std::int64_t>(1, (2 * width * MACPAINT_HEIGHT + height) / (2 * height));
        }
    }
    if (layout.offset.has_value()) {
        placed.left = layout.offset->x;
        placed.top = layout.offset->y;
    } else {
        placed.left = (MACPAINT_WIDTH - placed.width) / 2;
        placed.top = (MACPAINT_HEIGHT - placed.height) / 2;
    }
    return placed;
}

// The part of the page the picture covers.
struct Visible {
    std::int32_t left;
    std::int32_t top;
    std::int32_t width;
    std::int32_t height;
};

constexpr std::int32_t PAGE_ROW_BYTES = MACPAINT_WIDTH / 8;

// Whether the page is the picture's own pixels: a bilevel picture placed
// pixel for pixel whose two levels come to light 0 and 1 exactly. Then every
// dither gives each pixel its own colour: error diffusion has no error to
// carry from 0 or 1, and the ordered cuts, (m + 0.5) / 64, lie strictly
// between them, as does a threshold's light from level 1 up (level 0's is 0,
// which makes every pixel white, and takes the general path).
[[nodiscard]] bool keepsItsPixels(const PictureShape& picture, const Placed& placed,
                                  float blackLight, float whiteLight,
                                  const DitherOptions& dither) noexcept
{
    const bool exact = (blackLight == 0.0F && whiteLight == 1.0F) ||
                       (blackLight == 1.0F && whiteLight == 0.0F);
    const auto cutBetween = [&dither] {
        const float cut = lightOfSrgbLevel(dither.threshold);
        return cut > 0.0F && cut <= 1.0F;
    };
    return picture.kind == Raster::Kind::bilevel && placed.scale == 1 && exact &&
           (dither.method != DitherMethod::threshold || cutBetween());
}

// Copies `count` bytes, each XOR `flip`, eight at a time: the packages'
// build (-O2) leaves a byte loop unvectorised, at several instructions a
// byte.
void copyFlipped(const std::uint8_t* in, std::size_t count, std::uint8_t flip,
                 std::uint8_t* out) noexcept
{
    const std::uint64_t wide = std::uint64_t{0x0101010101010101} * flip;
    std::size_t b = 0;
    for (; b + sizeof wide <= count; b += sizeof wide) {
        std::uint64_t word = 0;
        std::memcpy(&word, in + b, sizeof word);
        word ^= wide;
        std::memcpy(out + b, &word, sizeof word);
    }
    for (; b < count; ++b) {
        out[b] = static_cast<std::uint8_t>(in[b] ^ flip);
    }
}

// The rows of a picture that keeps its pixels, put on a white page: each
// visible row's bits moved to their place, turned to 1 bits black, and cut
// at the visible part's edges.
class BitCopy {
public:
    BitCopy(const PictureShape& picture, float blackLight, float whiteLight, const Placed& placed,
            const Visible& visible) noexcept
    {
        // A 1 bit of the picture is black on the page when its light is 0.
        const bool oneBitBlack = (picture.oneBitsAreBlack ? blackLight : whiteLight) == 0.0F;
        flip_ = static_cast<std::uint8_t>(oneBitBlack ? 0x00 : 0xFF);

        firstByte_ = visible.left / 8;
        lastByte_ = (visible.left + visible.width - 1) / 8;
        byteCount_ = static_cast<std::size_t>(lastByte_ - firstByte_ + 1);
        // Page byte b holds the picture's columns from 8 b - left on, which
        // start in picture byte floor((8 b - left) / 8), shift bits into it.
        const std::int64_t firstColumn = std::int64_t{8} * firstByte_ - placed.left;
        firstSource_ = firstColumn >= 0 ? firstColumn / 8 : (firstColumn - 7) / 8;
        shift_ = static_cast<std::uint32_t>(firstColumn - 8 * firstSource_);
        // The picture's bytes from firstSource on, one more than the page's,
        // 0 (white, once flipped) where they lie outside the picture's row.
        const auto stride = static_cast<std::int64_t>(picture.stride());
        from_ = std::clamp<std::int64_t>(firstSource_, 0, stride);
        to_ = std::clamp<std::int64_t>(
            firstSource_ + static_cast<std::int64_t>(byteCount_) + 1, 0, stride);
        // Whole bytes, all inside the picture's row, are copied as they are.
        whole_ = shift_ == 0 && from_ == firstSource_ &&
                 firstSource_ + static_cast<std::int64_t>(byteCount_) <= stride;
        firstMask_ = static_cast<std::uint8_t>(0xFFu >> (visible.left % 8));
        lastMask_ =
            static_cast<std::uint8_t>(0xFFu << (7 - (visible.left + visible.width - 1) % 8));
    }

    // The picture's row `source` onto the page's row `row`, every byte of
    // which is written.
    void copy(const std::uint8_t* source, std::uint8_t* row) noexcept
    {
        std::fill_n(row, firstByte_, std::uint8_t{0});
        std::fill(row + lastByte_ + 1, row + PAGE_ROW_BYTES, std::uint8_t{0});
        std::uint8_t* const out = row + firstByte_;
        if (whole_) {
            copyFlipped(source + firstSource_, byteCount_, flip_, out);
        } else {
            window_.fill(flip_);
            std::memcpy(window_.data() + (from_ - firstSource_), source + from_,
                        static_cast<std::size_t>(to_ - from_));
            for (std::size_t b = 0; b < byteCount_; ++b) {
                const auto bits = static_cast<std::uint8_t>((window_[b] << shift_) |
                                                            (window_[b + 1] >> (8 - shift_)));
                out[b] = static_cast<std::uint8_t>(bits ^ flip_);
            }
        }
        out[0] = static_cast<std::uint8_t>(out[0] & firstMask_);
        out[byteCount_ - 1] = static_cast<std::uint8_t>(out[byteCount_ - 1] & lastMask_);
    }

private:
    std::uint8_t flip_ = 0;
    std::int32_t firstByte_ = 0;
    std::int32_t lastByte_ = 0;
    std::size_t byteCount_ = 0;
    std::int64_t firstSource_ = 0;
    std::uint32_t shift_ = 0;
    std::int64_t from_ = 0;
    std::int64_t to_ = 0;
    bool whole_ = false;
    std::uint8_t firstMask_ = 0;
    std::uint8_t lastMask_ = 0;
    std::array<std::uint8_t, PAGE_ROW_BYTES + 1> window_{};
};

} // namespace

// What the page keeps while the rows arrive: its bits, for a picture that
// keeps its pixels; else the visible part in light, its pixels repeated
// from the picture's (placed at a scale) or cut from the picture resampled
// to its placed size (no larger than the page), shrunk by area averaging,
// enlarged smoothly.
struct PageMaker::State {
    State(const std::string& subject, const PictureShape& shape, const PageOptions& options)
        : picture(shape), placed(place(shape, options.layout))
    {
        const std::int64_t left = std::max<std::int64_t>(placed.left, 0);
        const std::int64_t top = std::max<std::int64_t>(placed.top, 0);
        const std::int64_t right =
            std::min<std::int64_t>(placed.left + placed.width, MACPAINT_WIDTH);
        const std::int64_t bottom =
            std::min<std::int64_t>(placed.top + placed.height, MACPAINT_HEIGHT);
        // Off the page: the rows are read, for the file's own faults to be
        // told first, and the page refused at the end.
        if (left >= right || top >= bottom) {
            return;
        }
        visible = Visible{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                          static_cast<std::int32_t>(right - left),
                          static_cast<std::int32_t>(bottom - top)};

        // A bilevel picture's levels are 0 (black) and 255.
        const float blackLight = lightOfLevel(shape.encodingGamma, options.adjustments, 0);
        const float whiteLight = lightOfLevel(shape.encodingGamma, options.adjustments, 255);
        if (keepsItsPixels(shape, placed, blackLight, whiteLight, options.dither)) {
            // Every byte of the page is written once: the rows above and
            // below the picture white now, each visible row as it comes.
            bits.emplace(shape, blackLight, whiteLight, placed, *visible);
            page.emplace(
                Raster::bilevelForOverwrite(subject, MACPAINT_WIDTH, MACPAINT_HEIGHT, true));
            std::fill_n(page->row(0), top * PAGE_ROW_BYTES, std::uint8_t{0});
            std::fill_n(page->row(static_cast<std::int32_t>(bottom)),
                        (MACPAINT_HEIGHT - bottom) * PAGE_ROW_BYTES, std::uint8_t{0});
            return;
        }
        tone = toneTable(shape.encodingGamma, options.adjustments);
        if (placed.scale > 0) {
            light.emplace(visible->width, visible->height);
            sourceRow.resize(static_cast<std::size_t>(shape.width));
        } else {
            resampler.emplace(shape, tone, static_cast<std::int32_t>(placed.width),
                              static_cast<std::int32_t>(placed.height),
                              Window{static_cast<std::int32_t>(visible->left - placed.left),
                                     static_cast<std::int32_t>(visible->top - placed.top),
                                     visible->width, visible->height});
        }
    }

    // Row y of the picture, repeated onto the page rows whose source it is.
    void repeat(std::int64_t y, const std::uint8_t* row) noexcept
    {
        const std::int64_t first =
            std::max<std::int64_t>(y * placed.scale + placed.top - visible->top, 0);
        const std::int64_t end = std::min<std::int64_t>(
            (y + 1) * placed.scale + placed.top - visible->top, visible->height);
        if (first >= end) {
            return;
        }
        rowLight(picture, row, tone, sourceRow);
        for (auto line = static_cast<std::int32_t>(first); line < end; ++line) {
            float* const out = light->row(line);
            for (std::int32_t x = 0; x < visible->width; ++x) {
                const std::int64_t sourceX = (visible->left + x - placed.left) / placed.scale;
                out[x] = sourceRow[static_cast<std::size_t>(sourceX)];
            }
        }
    }

    PictureShape picture;
    Placed placed;
    std::optional<Visible> visible; // none: the picture is off the page
    std::int64_t next = 0;          // the row to come
    std::optional<BitCopy> bits;
    std::optional<Raster> page;
    ToneTable tone{};
    std::optional<LinearImage> light;
    std::vector<float> sourceRow;
    std::optional<Resampler> resampler;
};

PageMaker::PageMaker(std::string subject, const PageOptions& options)
    : subject_(std::move(subject)), options_(options)
{
}

PageMaker::~PageMaker() = default;

void PageMaker::begin(const PictureShape& shape)
{
    state_ = std::make_unique<State>(subject_, shape, options_);
}

void PageMaker::take(const std::uint8_t* row)
{
    State& s = *state_;
    const std::int64_t y = s.next++;
    if (!s.visible.has_value()) {
        return;
    }
    if (s.bits.has_value()) {
        const std::int64_t line = s.placed.top + y;
        if (line >= s.visible->top && line < s.visible->top + s.visible->height) {
            s.bits->copy(row, s.page->row(static_cast<std::int32_t>(line)));
        }
    } else if (s.resampler.has_value()) {
        s.resampler->take(row);
    } else {
        s.repeat(y, row);
    }
}

Raster PageMaker::finish()
{
    State& s = *state_;
    if (!s.visible.has_value()) {
        throw Failure(subject_, "the offset puts the whole picture off the page");
    }
    if (s.page.has_value()) {
        return std::move(*s.page);
    }
    const Visible& visible = *s.visible;
    const Raster bits =
        dither(subject_, s.resampler.has_value() ? s.resampler->result() : *s.light,
               options_.dither);

    // The page around the picture is white: it takes no part in dithering.
    Raster page = Raster::bilevel(subject_, MACPAINT_WIDTH, MACPAINT_HEIGHT, true);
    for (std::int32_t y = 0; y < visible.height; ++y) {
        const std::uint8_t* const from = bits.row(y);
        std::uint8_t* const to = page.row(visible.top + y);
        for (std::int32_t x = 0; x < visible.width; ++x) {
            if (((from[x / 8] >> (7 - x % 8)) & 1) != 0) {
                const std::int32_t column = visible.left + x;
                std::uint8_t& byte = to[column / 8];
                byte = static_cast<std::uint8_t>(byte | (0x80u >> (column % 8)));
            }
        }
    }
    return page;
}

Raster makePage(const std::string& subject, const Raster& picture, const PageOptions& options)
{
    PageMaker maker(subject, options);
    handOn(picture, maker);
    return maker.finish();
}

} // namespace cli
