// The filter module, loaded at run time. The program knows the module only
// by its three entry points, looked up by name; where the file lives is a
// run-time matter (the module folder at a fixed relative path from the
// program's own folder, or the file MACPAINT_FILTER names), never an
// absolute path built into the program.
#ifndef CLI_FILTER_MODULE_H
#define CLI_FILTER_MODULE_H

#include <string>

#include "cli/libraries/shared_library.h"
#include "filter/macpaint_filter.h"

namespace cli {

// The environment variable that names the module file, overriding the one
// in the program's module folder.
inline constexpr const char* FILTER_ENVIRONMENT_VARIABLE = "MACPAINT_FILTER";

// Where to load the module from: $MACPAINT_FILTER when set and not empty,
// otherwise the module's file in the module folder relative to the running
// program's directory (MACPAINT_MODULE_DIR, ../lib/<multiarch>/macpaint
// when installed under /usr).
[[nodiscard]] std::string locateFilterModule();

// The module's entry points. Calls may come from any thread at once: the
// module keeps no state of its own.
class FilterModule {
public:
    // Throws Failure naming the path when it does not load, or lacks an
    // entry point.
    explicit FilterModule(const std::string& path);

    [[nodiscard]] std::int32_t info(ProbeRequest& request) const noexcept
    {
        return info_(&request);
    }
    [[nodiscard]] std::int32_t load(LoadRequest& request) const noexcept { return load_(&request); }
    [[nodiscard]] std::int32_t save(SaveRequest& request) const noexcept { return save_(&request); }
    [[nodiscard]] const std::string& path() const noexcept { return library_.name(); }

private:
    SharedLibrary library_;
    FltInfoFn info_;
    FltLoadFn load_;
    FltSaveFn save_;
};

} // namespace cli

#endif // CLI_FILTER_MODULE_H
