// Finding and loading the filter module.
#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "libmacpaint/src/library.h"

macpaint_module::~macpaint_module()
{
    if (handle != nullptr) {
        (void)dlclose(handle);
    }
}

namespace libmacpaint {
namespace {

// The environment variable that names the module file.
constexpr const char* FILTER_ENVIRONMENT_VARIABLE = "MACPAINT_FILTER";

template <typename Function>
[[nodiscard]] Function entryPoint(void* handle, const char* name) noexcept
{
    return reinterpret_cast<Function>(dlsym(handle, name));
}

} // namespace

std::string defaultModulePath()
{
    const char* const setting = std::getenv(FILTER_ENVIRONMENT_VARIABLE);
    if (setting != nullptr && setting[0] != '\0') {
        // A name without a slash would send dlopen searching the library
        // path; the setting names a file.
        const std::string path(setting);
        return path.find('/') == std::string::npos ? "./" + path : path;
    }
    // The folder of the file this function is in: the shared library, or a
    // program the library is linked into.
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&defaultModulePath), &self) == 0 ||
        self.dli_fname == nullptr) {
        return "";
    }
    const std::string file(self.dli_fname);
    const std::size_t slash = file.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : file.substr(0, slash);
    return folder + "/macpaint/" MACPAINT_MODULE_FILE_NAME;
}

std::int32_t openModule(const std::string& path, macpaint_module& module)
{
    module.path = path;
    // Left for the caller's dlerror() when it fails.
    module.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module.handle == nullptr) {
        return MACPAINT_ERR_NO_MODULE;
    }
    module.info = entryPoint<FltInfoFn>(module.handle, "fltInfo");
    module.load = entryPoint<FltLoadFn>(module.handle, "fltLoad");
    module.save = entryPoint<FltSaveFn>(module.handle, "fltSave");
    if (module.info == nullptr || module.load == nullptr || module.save == nullptr) {
        return MACPAINT_ERR_NOT_MODULE;
    }
    return MACPAINT_OK;
}

} // namespace libmacpaint
