// Images in the program's memory: what the readers produce and the writers
// take. Two kinds are enough: bilevel (packed 1-bit rows, most significant
// bit leftmost, either sense) and grey (one byte a pixel, 0 black to 255
// white). Colour and alpha are brought to grey when a file is read.
#ifndef CLI_RASTER_H
#define CLI_RASTER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace cli {

class Raster {
public:
    enum class Kind : std::uint8_t { bilevel, grey };

    // Zeroed pixels. Throws Failure naming subject when the size is not
    // positive or is too large to hold.
    [[nodiscard]] static Raster bilevel(const std::string& subject, std::int64_t width,
                                        std::int64_t height, bool oneBitsAreBlack);
    // The same with the pixels left undefined, for a maker that writes every
    // byte of every row before anything reads them.
    [[nodiscard]] static Raster bilevelForOverwrite(const std::string& subject, std::int64_t width,
                                                    std::int64_t height, bool oneBitsAreBlack);
    // Bilevel rows someone else filled, stride (width + 7) / 8, taken over.
    [[nodiscard]] static Raster adoptBilevel(std::int32_t width, std::int32_t height,
                                             bool oneBitsAreBlack,
                                             std::unique_ptr<std::uint8_t[]> pixels) noexcept;
    [[nodiscard]] static Raster grey(const std::string& subject, std::int64_t width,
                                     std::int64_t height);
    // The same check alone, for a reader to make before anything else.
    static void checkSize(const std::string& subject, std::int64_t width, std::int64_t height);
    // The bytes of a row: a bit a pixel in whole bytes, or a byte a pixel.
    [[nodiscard]] static std::size_t strideOf(Kind kind, std::int32_t width) noexcept
    {
        return kind == Kind::bilevel ? (static_cast<std::size_t>(width) + 7) / 8
                                     : static_cast<std::size_t>(width);
    }

    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    [[nodiscard]] std::int32_t width() const noexcept { return width_; }
    [[nodiscard]] std::int32_t height() const noexcept { return height_; }
    [[nodiscard]] std::size_t stride() const noexcept { return stride_; }
    // Bilevel only: whether a 1 bit is a black pixel.
    [[nodiscard]] bool oneBitsAreBlack() const noexcept { return oneBitsAreBlack_; }
    void setOneBitsAreBlack(bool oneBitsAreBlack) noexcept { oneBitsAreBlack_ = oneBitsAreBlack; }
    // Grey only: how the levels stand for light. Nothing means sRGB's curve;
    // a gamma g (a PNG's gAMA) means light = (level / 255) ^ (1 / g).
    [[nodiscard]] std::optional<double> encodingGamma() const noexcept { return encodingGamma_; }
    void setEncodingGamma(double gamma) noexcept { encodingGamma_ = gamma; }

    // Row y; the rows follow one another, stride bytes apart.
    [[nodiscard]] std::uint8_t* row(std::int32_t y) noexcept
    {
        return pixels_.get() + static_cast<std::size_t>(y) * stride_;
    }
    [[nodiscard]] const std::uint8_t* row(std::int32_t y) const noexcept
    {
        return pixels_.get() + static_cast<std::size_t>(y) * stride_;
    }

private:
    Raster(Kind kind, std::int32_t width, std::int32_t height, bool oneBitsAreBlack, bool zeroed);
    Raster(std::int32_t width, std::int32_t height, bool oneBitsAreBlack,
           std::unique_ptr<std::uint8_t[]> pixels) noexcept;

    Kind kind_;
    std::int32_t width_;
    std::int32_t height_;
    bool oneBitsAreBlack_;
    std::optional<double> encodingGamma_;
    std::size_t stride_;
    std::unique_ptr<std::uint8_t[]> pixels_;
};

} // namespace cli

#endif // CLI_RASTER_H
