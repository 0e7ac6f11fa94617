#include "cli/readers/image_input.h"

#include "cli/readers/formats.h"
#include "cli/text.h"

namespace cli {

Raster readImageFile(const std::string& path, const TemporaryFiles& temporaryFiles)
{
    InputFile file(path);
    const InputFormat* const format = inputFormatOfHead(file.head());
    if (format == nullptr) {
        file.fail("not an image encode reads (" + fieldList(inputFormats(), &InputFormat::name) + ")");
    }
    file.makeSeekable(temporaryFiles);
    return format->read(file);
}

void requireBytesFor(const InputFile& file, std::uint64_t neededBytes, std::int64_t width,
                     std::int64_t height)
{
    if (neededBytes > file.remaining()) {
        refuseAsCutShort(file, width, height);
    }
}

void refuseAsCutShort(const InputFile& file, std::int64_t width, std::int64_t height)
{
    file.fail("the file is cut short (" + std::to_string(file.size()) + " bytes cannot hold a " +
              std::to_string(width) + " x " + std::to_string(height) + " image)");
}

} // namespace cli
