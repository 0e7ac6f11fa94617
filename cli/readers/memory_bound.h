// The two rules every image reader applies before it allocates pixels, so
// that memory follows the file and stays within a stated limit whatever a
// header claims:
//
//   - the file can hold the pixels: at the most its coding packs into a
//     byte, the bytes from where the pixels start must be able to decode to
//     what the header promises. For a compressed coding only the bytes up to
//     the file's last non-zero byte count (zeros after a header decode to
//     nothing a coder would write); raw pixels count every byte, zeros being
//     pixels there. A file that cannot is refused as cut short.
//   - the picture fits the working memory limit: the raster and every buffer
//     the reader and its library keep for it, as the header gives their
//     sizes, must be within the input's limit (--memory-limit), or the
//     picture is refused before anything is allocated, with a message naming
//     the option that raises it.
#ifndef CLI_MEMORY_BOUND_H
#define CLI_MEMORY_BOUND_H

#include <cstdint>

#include "cli/picture/raster.h"
#include "cli/readers/input_file.h"

namespace cli {

// The working memory a reader may take for one picture by default: with the
// program's own (the page, the libraries, about 10 MiB) a conversion peaks
// under 64 MB. A 48-megapixel grey picture fits; one from a larger camera
// needs --memory-limit.
inline constexpr std::int32_t DEFAULT_MEMORY_LIMIT_MIB = 48;
inline constexpr std::int32_t MAX_MEMORY_LIMIT_MIB = 65536;
inline constexpr const char* MEMORY_LIMIT_OPTION = "--memory-limit";

[[nodiscard]] constexpr std::uint64_t mebibytes(std::int32_t count) noexcept
{
    return static_cast<std::uint64_t>(count) << 20;
}

enum class Coding : std::uint8_t { raw, compressed };

// Refuses a width x height picture whose pixels need `neededBytes` of the
// file from offset `from` on, in a coding of this kind: Failure "the file is
// cut short".
void requireBytesFor(InputFile& file, std::uint64_t from, std::uint64_t neededBytes, Coding coding,
                     std::int64_t width, std::int64_t height);

// Refuses a width x height picture whose reading needs `workingBytes` in all,
// more than file.memoryLimit(): Failure naming --memory-limit.
void requireMemoryFor(const InputFile& file, std::uint64_t workingBytes, std::int64_t width,
                      std::int64_t height);

// The bytes of the raster a reader makes: a bit a pixel, rows whole bytes,
// or a byte a pixel.
[[nodiscard]] std::uint64_t rasterBytes(Raster::Kind kind, std::int64_t width,
                                        std::int64_t height) noexcept;

} // namespace cli

#endif // CLI_MEMORY_BOUND_H
