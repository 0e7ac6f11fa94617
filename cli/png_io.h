// PNG through libpng. Reading takes every bit depth and colour type,
// interlaced or not: 1-bit grey without transparency stays bilevel (its
// 1 bits white), everything else becomes grey, alpha composed onto white.
// Writing makes the 1-bit grey PNG of a bilevel raster, black on white.
#ifndef CLI_PNG_IO_H
#define CLI_PNG_IO_H

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "cli/raster.h"

namespace cli {

[[nodiscard]] bool looksLikePng(std::span<const std::uint8_t> bytes) noexcept;

// Throws Failure naming subject, with libpng's reason, when the bytes are not
// a whole PNG image.
[[nodiscard]] Raster readPng(const std::string& subject, std::span<const std::uint8_t> bytes);

// Writes a bilevel raster as a 1-bit grey PNG. On failure gives libpng's
// reason in `error` and returns false.
[[nodiscard]] bool writePng(const Raster& raster, std::FILE* stream, std::string& error);

} // namespace cli

#endif // CLI_PNG_IO_H
