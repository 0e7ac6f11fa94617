// A file held in memory (memfd_create), for handing the module bytes the
// caller holds, or taking the bytes it writes. The module opens files by
// name; this one's name is /proc/self/fd/N, which opens the same memory
// again, so nothing is written to disk, no name appears in any folder, and
// the file goes when its owner closes it, on every way out.
#ifndef LIBMACPAINT_MEMORY_FILE_H
#define LIBMACPAINT_MEMORY_FILE_H

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "libmacpaint/src/descriptor.h"

namespace libmacpaint {

class MemoryFile {
public:
    MemoryFile() = default;

    // Makes the file, holding bytes; false (errno set) when it cannot.
    [[nodiscard]] bool create(std::span<const std::uint8_t> bytes);

    // The name by which the module opens it.
    [[nodiscard]] const std::string& path() const noexcept { return path_; }

    // The whole file as it is now; false (errno set) when it cannot be read.
    [[nodiscard]] bool contents(std::vector<std::uint8_t>& bytes) const;

private:
    macpaint::Descriptor file_;
    std::string path_;
};

} // namespace libmacpaint

#endif // LIBMACPAINT_MEMORY_FILE_H
