/*
 * Creates a memory file, fills it, names it by its /proc path and reads it back through the
 * descriptor it keeps open.
 */
#include "libmacpaint/src/memory_file.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>

namespace libmacpaint {

bool MemoryFile::create(std::span<const std::uint8_t> bytes)
{
    file_ = macpaint::Descriptor(::memfd_create("macpaint", MFD_CLOEXEC));
    if (!file_.valid()) {
        return false;
    }
    const int error = macpaint::writeAll(file_.get(), bytes);
    if (error != 0) {
        errno = error;
        return false;
    }
    // Set only once the bytes are written, and good only while file_ stays open.
    path_ = "/proc/self/fd/" + std::to_string(file_.get());
    return true;
}

bool MemoryFile::contents(std::vector<std::uint8_t>& bytes) const
{
    struct stat status {};
    if (::fstat(file_.get(), &status) != 0) {
        return false;
    }
    bytes.resize(static_cast<std::size_t>(status.st_size));
    const ssize_t got = macpaint::readAll(file_.get(), bytes, 0);
    if (got < 0) {
        errno = static_cast<int>(-got);
        return false;
    }
    // Fewer bytes may be read than fstat reported; the zeros resize added are cut off.
    bytes.resize(static_cast<std::size_t>(got));
    return true;
}

} // namespace libmacpaint
