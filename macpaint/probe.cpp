// The probe: is the host's open file a MacPaint image?
//
// A file is taken for one when bytes 65..68 read "PNTG" (MacBinary-wrapped),
// or bytes 0..3 are the version word 00 00 00 02, or, for version 0, bytes
// 0..499 are all zero and the first row's opening bytes (512..515) look like
// codes: neither 512..513 nor 514..515 both zero. The first two tests need
// only the first 100 bytes; the zero scan reads 100 bytes at a time and
// stops at the first block that holds anything.
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "host/kernel.h"
#include "host/system_strings.h"
#include "macpaint/drivers.h"
#include "macpaint/layout.h"

namespace macpaint {
namespace {

constexpr std::size_t PROBE_BLOCK_BYTES = 100;
constexpr int PROBE_ZERO_BLOCKS = 5;       // file bytes 0..499
constexpr std::size_t PROBE_TAIL_BYTES = 16;  // file bytes 500..515
constexpr std::size_t PROBE_FIRST_ROW_AT = 12;  // byte 512 within the tail

[[nodiscard]] bool readExactly(KrnFile file, std::span<std::uint8_t> into) noexcept
{
    const auto count = static_cast<std::uint32_t>(into.size());
    return krnFileRead(file, into.data(), count) == static_cast<std::int32_t>(count);
}

[[nodiscard]] bool allZero(std::span<const std::uint8_t> bytes) noexcept
{
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

void report(ImageFileInfo& info) noexcept
{
    info.Format = FORMAT_MACPAINT;
    info.Width = MACPAINT_WIDTH;
    info.Height = MACPAINT_HEIGHT;
    info.BitsPerPixel = 1;
    // Rows padded to a multiple of 4 bytes, as the host stores them.
    info.SizeInBytes = (((info.Width * info.BitsPerPixel + 31) / 8) & ~3) * info.Height;
    lstrcpyA(info.Compression, "Run Length");
}

} // namespace

std::int32_t probe(const ProbeRequest& request) noexcept
{
    std::array<std::uint8_t, PROBE_BLOCK_BYTES> block{};
    const KrnFile file = request.File;

    // A failed seek shows itself in the reads that follow.
    (void)krnFileSeek(file, 0, KRN_SEEK_SET);
    if (!readExactly(file, block)) {
        return FLT_ERR_READ;
    }
    if (hasMacBinaryFileType(block) || hasVersionWord(block, VERSION_2)) {
        report(*request.Info);
        return FLT_SUCCESS;
    }

    // Version 0 carries nothing to recognise it by but an empty header.
    for (int scanned = 0; scanned < PROBE_ZERO_BLOCKS; ++scanned) {
        if (scanned > 0 && !readExactly(file, block)) {
            return FLT_ERR_READ;
        }
        if (!allZero(block)) {
            return FLT_ERR_FORMAT;
        }
    }

    const std::span<std::uint8_t> tail(block.data(), PROBE_TAIL_BYTES);
    if (!readExactly(file, tail)) {
        return FLT_ERR_READ;
    }
    const std::span<const std::uint8_t> firstRow = tail.subspan(PROBE_FIRST_ROW_AT);
    if ((firstRow[0] == 0 && firstRow[1] == 0) || (firstRow[2] == 0 && firstRow[3] == 0)) {
        return FLT_ERR_READ;
    }
    report(*request.Info);
    return FLT_SUCCESS;
}

} // namespace macpaint
