/*
 * Finds the filter module's file and binds its three entry points. locateFilterModule takes a path
 * from the environment or works one out from where the program itself lies; the FilterModule
 * constructor loads the path it is given and looks up each function by name. A failure at any of
 * these steps leaves as a Failure, so a FilterModule that was constructed has all three pointers
 * set.
 */
#include "cli/module/filter_module.h"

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
    // "mac.so" becomes "./mac.so"; "lib/mac.so" already has a slash and stays as it is.
    return path.find('/') == std::string::npos ? "./" + path : path;
}

[[nodiscard]] SharedLibrary openModule(const std::string& path)
{
    try {
        return SharedLibrary(path, SharedLibrary::Lifetime::owner);
    } catch (const std::runtime_error& error) {
        throw Failure(path, std::string("cannot load the filter module: ") + error.what());
    }
}

template <typename Function>
[[nodiscard]] Function entryPoint(const SharedLibrary& library, const char* name)
{
    void* const address = library.symbol(name);
    if (address == nullptr) {
        throw Failure(library.name(),
                      std::string("not a MacPaint filter module: it has no ") + name);
    }
    return reinterpret_cast<Function>(address);
}

} // namespace

std::string locateFilterModule()
{
    const char* const setting = std::getenv(FILTER_ENVIRONMENT_VARIABLE);
    if (setting != nullptr && setting[0] != '\0') {
        return asFilePath(setting);
    }
    // The error_code overload reports a failure instead of throwing, so it can become a Failure
    // that names the way out.
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        throw Failure("/proc/self/exe", "cannot find the program's own directory (" +
                                            error.message() + "); set " +
                                            FILTER_ENVIRONMENT_VARIABLE + " to the module file");
    }
    // The ".." steps are folded as text: /usr/bin joined with ../lib/x gives /usr/lib/x.
    return (self.parent_path() / MACPAINT_MODULE_DIR / MACPAINT_MODULE_FILE_NAME)
        .lexically_normal()
        .string();
}

// library_ is declared first, so it is open before the three lookups use it, and a lookup that
// throws still releases it.
FilterModule::FilterModule(const std::string& path)
    : library_(openModule(path)), info_(entryPoint<FltInfoFn>(library_, "fltInfo")),
      load_(entryPoint<FltLoadFn>(library_, "fltLoad")),
      save_(entryPoint<FltSaveFn>(library_, "fltSave"))
{
}

} // namespace cli
