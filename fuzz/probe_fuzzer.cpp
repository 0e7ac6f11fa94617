// fltInfo on any file: the result, the facts reported and the file position
// left behind must be those of the reference probe, and a refused file must
// leave the host's record as it was.
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "fuzz/memory_file.h"
#include "kernel/hostkrn.h"

namespace {

using fuzzing::require;

constexpr std::uint8_t UNTOUCHED_FILL = 0xA5;

void requireReported(const ImageFileInfo& info)
{
    require(info.Format == FORMAT_MACPAINT, "Format");
    require(info.Width == MACPAINT_WIDTH && info.Height == MACPAINT_HEIGHT &&
                info.BitsPerPixel == 1,
            "size");
    // Rows padded to a multiple of 4 bytes: 72 x 720.
    require(info.SizeInBytes == 51840, "SizeInBytes");
    require(std::strcmp(info.Compression, "Run Length") == 0, "Compression");
    require(info.Reserved1[0] == static_cast<std::int32_t>(0xA5A5A5A5U) &&
                info.Reserved2 == static_cast<std::int32_t>(0xA5A5A5A5U),
            "members the probe does not write");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    fuzzing::MemoryFile& file = fuzzing::scratchFile();
    file.assign(bytes);

    const KrnFile handle = krnFileOpen(file.path().c_str(), KRN_OPEN_BINARY, KRN_PERMIT_READ);
    require(handle >= 0, "open the input");
    // The host may hand the file over at any position.
    (void)krnFileSeek(handle, 0, KRN_SEEK_END);

    ImageFileInfo info;
    std::memset(&info, UNTOUCHED_FILL, sizeof info);
    ImageFileInfo before;
    std::memcpy(&before, &info, sizeof info);
    ProbeRequest request{};
    request.File = handle;
    request.Info = &info;
    const std::int32_t result = fltInfo(&request);
    const std::int32_t position = krnFileSeek(handle, 0, KRN_SEEK_CUR);
    require(krnFileClose(handle) == KRN_OK, "the probe left the host's file open");

    const reference::ProbeOutcome expected = reference::probe(bytes);
    require(result == expected.result, "probe result");
    require(position == static_cast<std::int32_t>(expected.position), "file position");
    if (result == FLT_SUCCESS) {
        requireReported(info);
    } else {
        require(std::memcmp(&info, &before, sizeof info) == 0, "Info written on a refusal");
    }
    fuzzing::consume({reinterpret_cast<const std::uint8_t*>(&info), sizeof info});
    return 0;
}
