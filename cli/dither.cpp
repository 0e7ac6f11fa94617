#include "cli/dither.h"

#include <algorithm>

namespace cli {
namespace {

constexpr std::int32_t MID_GREY = 128;
constexpr std::int32_t WHITE = 255;

void setBlack(std::span<std::uint8_t> out, std::int32_t x) noexcept
{
    const auto index = static_cast<std::size_t>(x / 8);
    out[index] = static_cast<std::uint8_t>(out[index] | (0x80u >> (x % 8)));
}

} // namespace

Binariser::Binariser(std::int32_t width, Method method, std::uint8_t threshold)
    : width_(width), method_(method), threshold_(threshold),
      current_(static_cast<std::size_t>(width) + 2), next_(static_cast<std::size_t>(width) + 2)
{
}

void Binariser::convert(const std::uint8_t* grey, std::span<std::uint8_t> out) noexcept
{
    std::fill(out.begin(), out.end(), std::uint8_t{0});
    if (method_ == Method::floydSteinberg) {
        diffuse(grey, out);
        return;
    }
    for (std::int32_t x = 0; x < width_; ++x) {
        if (grey[x] < threshold_) {
            setBlack(out, x);
        }
    }
}

void Binariser::diffuse(const std::uint8_t* grey, std::span<std::uint8_t> out) noexcept
{
    for (std::int32_t x = 0; x < width_; ++x) {
        const auto slot = static_cast<std::size_t>(x) + 1;
        const std::int32_t level = grey[x] + current_[slot];
        const bool black = level < MID_GREY;
        if (black) {
            setBlack(out, x);
        }
        // The error goes 7/16 right, 3/16 below left, 5/16 below, and the
        // rest below right, so that none of it is lost to rounding.
        const std::int32_t error = level - (black ? 0 : WHITE);
        const std::int32_t right = error * 7 / 16;
        const std::int32_t belowLeft = error * 3 / 16;
        const std::int32_t below = error * 5 / 16;
        current_[slot + 1] += right;
        next_[slot - 1] += belowLeft;
        next_[slot] += below;
        next_[slot + 1] += error - right - belowLeft - below;
    }
    std::swap(current_, next_);
    std::fill(next_.begin(), next_.end(), 0);
}

} // namespace cli
