// Finding the filter module, in the WebAssembly build: there is no dynamic
// loading, so the program links the module in and this file takes the
// place of the library's module.cpp, handing out the entry points it
// linked. Everything else of the library is as it is on every system.
#include <string>

#include "filter/macpaint_filter.h"
#include "libmacpaint/src/library.h"

// Nothing was loaded, so nothing is unloaded.
macpaint_module::~macpaint_module() = default;

namespace libmacpaint {

// What macpaint_module_path() names: the module is part of the program.
std::string defaultModulePath()
{
    return "(linked into the program)";
}

// Any path gives the linked module: there is no other.
std::int32_t openModule(const std::string& path, macpaint_module& module)
{
    module.path = path;
    module.info = fltInfo;
    module.load = fltLoad;
    module.save = fltSave;
    return MACPAINT_OK;
}

} // namespace libmacpaint
