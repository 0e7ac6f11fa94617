/*
 * Wraps dlopen for libraries loaded on demand. SharedLibrary owns one handle; ImageLibrary holds a
 * SharedLibrary opened for the life of the process and turns a failed load or lookup into an error
 * that names the format and the library.
 */
#include "cli/libraries/shared_library.h"

#include <dlfcn.h>

namespace cli {
namespace {

[[nodiscard]] std::string supportNeeds(const char* format, const char* soname)
{
    return std::string(format) + " support needs " + soname + ": ";
}

} // namespace

// RTLD_NOW resolves functions at load, so an unresolved one fails here and not in the middle of a
// picture.
SharedLibrary::SharedLibrary(const std::string& name, Lifetime lifetime)
    : name_(name), handle_(dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL |
                                                    (lifetime == Lifetime::process ? RTLD_NODELETE
                                                                                   : 0)))
{
    if (handle_ == nullptr) {
        const char* const reason = dlerror();
        throw std::runtime_error(reason != nullptr ? reason : "unknown error");
    }
}

SharedLibrary::~SharedLibrary()
{
    (void)dlclose(handle_);
}

void* SharedLibrary::symbol(const char* name) const noexcept
{
    return dlsym(handle_, name);
}

void* SharedLibrary::loadedSymbol(const char* soname, const char* name) noexcept
{
    // RTLD_NOLOAD finds the library only if it is already loaded, but still adds a reference,
    // which the dlclose below gives back.
    void* const handle = dlopen(soname, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) {
        return nullptr;
    }
    void* const symbol = dlsym(handle, name);
    (void)dlclose(handle);
    return symbol;
}

// format_ keeps the pointer, not a copy, so the text must outlive this object.
ImageLibrary::ImageLibrary(const char* format, const char* soname)
    : format_(format), library_(open(format, soname))
{
}

SharedLibrary ImageLibrary::open(const char* format, const char* soname)
{
    try {
        return SharedLibrary(soname, SharedLibrary::Lifetime::process);
    } catch (const std::runtime_error& error) {
        throw std::runtime_error(supportNeeds(format, soname) + error.what());
    }
}

void* ImageLibrary::symbol(const char* name) const
{
    void* const symbol = library_.symbol(name);
    if (symbol == nullptr) {
        throw std::runtime_error(supportNeeds(format_, library_.name().c_str()) + "it has no " +
                                 name);
    }
    return symbol;
}

} // namespace cli
