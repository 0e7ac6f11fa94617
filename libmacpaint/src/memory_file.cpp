#include "libmacpaint/src/memory_file.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace libmacpaint {

MemoryFile::~MemoryFile()
{
    if (named_) {
        (void)::unlink(path_.c_str());
    }
}

bool MemoryFile::create(std::span<const std::uint8_t> bytes)
{
#ifdef __EMSCRIPTEN__
    std::string name = "/tmp/macpaint-XXXXXX";
    file_ = macpaint::Descriptor(::mkstemp(name.data()));
    if (!file_.valid()) {
        return false;
    }
    path_ = name;
    named_ = true;
#else
    file_ = macpaint::Descriptor(::memfd_create("macpaint", MFD_CLOEXEC));
    if (!file_.valid()) {
        return false;
    }
    path_ = "/proc/self/fd/" + std::to_string(file_.get());
#endif
    const int error = macpaint::writeAll(file_.get(), bytes);
    if (error != 0) {
        errno = error;
        return false;
    }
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
    bytes.resize(static_cast<std::size_t>(got));
    return true;
}

} // namespace libmacpaint
