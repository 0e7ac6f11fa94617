/*
 * Finds the filter module, loads it with dlopen and looks up the entry points that the rest of the
 * program calls. locateFilterModule chooses the path, from the environment or from beside the
 * running program, and FilterModule loads that path and resolves its functions through
 * SharedLibrary. Each failed step throws Failure, so a FilterModule that exists has its three
 * functions.
 */
#include "cli/filter_module.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "cli/errors.h"

namespace cli {
namespace {

// A name without a slash would send dlopen searching the library path; the
// setting names a file, so make it a path.
[[nodiscard]] std::string asFilePath(std::string path)
{
    return path.find('/') == std::string::npos ? "./" + path : path;
}

template <typename Function>
[[nodiscard]] Function entryPoint(const SharedLibrary& library, const char* name)
{
    return reinterpret_cast<Function>(library.symbol(name));
}

} // namespace

std::string locateFilterModule()
{
    const char* const setting = std::getenv(FILTER_ENVIRONMENT_VARIABLE);
    // An empty value counts as unset and falls through to the default place.
    if (setting != nullptr && setting[0] != '\0') {
        return asFilePath(setting);
    }
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        throw Failure("/proc/self/exe", "cannot find the program's own directory (" +
                                            error.message() + "); set " +
                                            FILTER_ENVIRONMENT_VARIABLE + " to the module file");
    }
    return (self.parent_path() / MACPAINT_MODULE_DIR / MACPAINT_MODULE_FILE_NAME)
        .lexically_normal()
        .string();
}

SharedLibrary::SharedLibrary(const std::string& path)
    : path_(path), handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
{
    // When this throws, the destructor does not run, so dlclose is not given a null handle.
    if (handle_ == nullptr) {
        const char* const reason = dlerror();
        throw Failure(path, std::string("cannot load the filter module: ") +
                                (reason != nullptr ? reason : "unknown error"));
    }
}

SharedLibrary::~SharedLibrary()
{
    (void)dlclose(handle_);
}

void* SharedLibrary::symbol(const char* name) const
{
    (void)dlerror();
    void* const address = dlsym(handle_, name);
    if (address == nullptr) {
        throw Failure(path_, std::string("not a MacPaint filter module: it has no ") + name);
    }
    return address;
}

// library_ must be initialised before the pointers looked up through it; the order of the member
// declarations decides that, not this list.
FilterModule::FilterModule(const std::string& path)
    : library_(path), info_(entryPoint<FltInfoFn>(library_, "fltInfo")),
      load_(entryPoint<FltLoadFn>(library_, "fltLoad")),
      save_(entryPoint<FltSaveFn>(library_, "fltSave"))
{
}

} // namespace cli
