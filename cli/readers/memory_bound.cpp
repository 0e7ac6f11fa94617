/*
 * Checks a reader makes with the dimensions from a header: each returns quietly when the picture
 * fits and otherwise ends in file.fail, naming the dimensions. rasterBytes gives the raster's
 * share of the total that callers pass to requireMemoryFor.
 */
#include "cli/readers/memory_bound.h"

#include <string>

namespace cli {
namespace {

[[nodiscard]] std::string sizeText(std::int64_t width, std::int64_t height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

[[nodiscard]] std::uint64_t wholeMebibytes(std::uint64_t bytes) noexcept
{
    // Rounds up, so a need one byte over a 48 MiB limit prints as 49 MiB, not as the limit itself.
    return (bytes + (std::uint64_t{1} << 20) - 1) >> 20;
}

} // namespace

void requireBytesFor(InputFile& file, std::uint64_t from, std::uint64_t neededBytes, Coding coding,
                     std::int64_t width, std::int64_t height)
{
    const std::uint64_t end = coding == Coding::raw ? file.size() : file.contentEnd();
    // A start at or past the end leaves 0 bytes; a bare unsigned subtraction would wrap to a huge
    // count and pass.
    if (neededBytes <= (end > from ? end - from : 0)) {
        return;
    }
    // Always 0 for raw coding, which drops the clause about zeros.
    const std::uint64_t zeros = file.size() - end;
    file.fail("the file is cut short (" + std::to_string(file.size()) + " bytes" +
              (zeros > 0 ? ", the last " + std::to_string(zeros) + " of them zeros," : "") +
              " cannot hold a " + sizeText(width, height) + " image)");
}

void requireMemoryFor(const InputFile& file, std::uint64_t workingBytes, std::int64_t width,
                      std::int64_t height)
{
    if (workingBytes > file.memoryLimit()) {
        file.fail("the image needs more memory than " + std::string(MEMORY_LIMIT_OPTION) +
                  " allows (a " + sizeText(width, height) + " image needs " +
                  std::to_string(wholeMebibytes(workingBytes)) + " MiB; the limit is " +
                  std::to_string(wholeMebibytes(file.memoryLimit())) + " MiB)");
    }
}

std::uint64_t rasterBytes(Raster::Kind kind, std::int64_t width, std::int64_t height) noexcept
{
    const auto w = static_cast<std::uint64_t>(width);
    // A bilevel row 9 pixels wide takes (9 + 7) / 8 = 2 bytes.
    return (kind == Raster::Kind::bilevel ? (w + 7) / 8 : w) * static_cast<std::uint64_t>(height);
}

} // namespace cli
