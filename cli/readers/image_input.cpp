#include "cli/readers/image_input.h"

#include "cli/readers/formats.h"
#include "cli/text.h"

namespace cli {

Raster readImageFile(const std::string& path, const TemporaryFiles& temporaryFiles,
                     std::uint64_t memoryLimit)
{
    InputFile file(path);
    file.setMemoryLimit(memoryLimit);
    const InputFormat* const format = inputFormatOfHead(file.head());
    if (format == nullptr) {
        file.fail("not an image encode reads (" + fieldList(inputFormats(), &InputFormat::name) + ")");
    }
    file.makeSeekable(temporaryFiles);
    return format->read(file);
}

} // namespace cli
