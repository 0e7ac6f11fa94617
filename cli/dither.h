// Grey rows to 1-bit rows, 1 bits black, the most significant bit leftmost.
// Floyd–Steinberg error diffusion carries each pixel's error to its
// unconverted neighbours, so rows must come top row first, each once.
#ifndef CLI_DITHER_H
#define CLI_DITHER_H

#include <cstdint>
#include <span>
#include <vector>

namespace cli {

class Binariser {
public:
    enum class Method : std::uint8_t { floydSteinberg, threshold };

    // With Method::threshold a pixel is black when its grey level is below
    // `threshold`; Floyd–Steinberg ignores it.
    Binariser(std::int32_t width, Method method, std::uint8_t threshold);

    // grey: `width` levels; out: (width + 7) / 8 bytes.
    void convert(const std::uint8_t* grey, std::span<std::uint8_t> out) noexcept;

private:
    void diffuse(const std::uint8_t* grey, std::span<std::uint8_t> out) noexcept;

    std::int32_t width_;
    Method method_;
    std::uint8_t threshold_;
    // Errors owed to this row and the next, one slot of margin at each end
    // so that the edges need no test.
    std::vector<std::int32_t> current_;
    std::vector<std::int32_t> next_;
};

} // namespace cli

#endif // CLI_DITHER_H
