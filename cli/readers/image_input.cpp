#include "cli/readers/image_input.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "cli/readers/formats.h"
#include "cli/text.h"

namespace cli {
namespace {

// A MacPaint file begins with a zero byte: the high byte of a data fork's
// version word, or a MacBinary header's version byte. From a stream, whose
// whole copy the module's probe needs, one whose first bytes are all zero is
// taken for no image at once, so that an endless stream of zeros is refused
// without being copied.
[[nodiscard]] bool mayBeMacPaint(const InputFile& file) noexcept
{
    const std::span<const std::uint8_t> head = file.head();
    return !head.empty() && head[0] == 0 &&
           (file.seekable() || std::ranges::any_of(head, [](std::uint8_t b) { return b != 0; }));
}

} // namespace

std::string encodableFormats()
{
    std::vector<std::string_view> names;
    for (const InputFormat& format : inputFormats()) {
        names.push_back(format.name);
    }
    names.push_back(MACPAINT_FORMAT_NAME);
    return listOf(names);
}

void readImageFile(const std::string& path, const TemporaryFiles& temporaryFiles,
                   std::uint64_t memoryLimit, const FilterModule& module, RowSink& rows)
{
    InputFile file(path);
    file.setMemoryLimit(memoryLimit);
    const InputFormat* const format = inputFormatOfHead(file.head());
    const std::string refusal = "not an image encode reads (" + encodableFormats() + ")";
    if (format == nullptr && !mayBeMacPaint(file)) {
        file.fail(refusal);
    }
    file.makeSeekable(temporaryFiles);
    if (format != nullptr) {
        format->read(file, rows);
        return;
    }
    // MacPaint has no signature of its own: the module's probe tells.
    const std::string name = file.openableName();
    if (probeMacPaint(module, name).result != MACPAINT_OK) {
        file.fail(refusal);
    }
    std::optional<Raster> raster;
    try {
        raster.emplace(std::move(loadMacPaint(module, name).raster));
    } catch (const Failure& failure) {
        file.fail(failure.what());
    }
    handOn(*raster, rows);
}

} // namespace cli
