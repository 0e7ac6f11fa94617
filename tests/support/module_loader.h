// Loads the filter module at run time, as a host does, and hands out its four
// entry points. Natively the module is opened by the path that the build gives
// and its entry points are found by name; on Windows it is loaded by name
// ("fltmacpaint.dll", from the test's own folder, beside the test kernel) and
// the entry points are found by ordinal, as the host toolkit finds them.
#ifndef TESTS_SUPPORT_MODULE_LOADER_H
#define TESTS_SUPPORT_MODULE_LOADER_H

#include <cstdint>
#include <string>

#include "filter/macpaint_filter.h"

namespace testsupport {

using DllMainFn = std::int32_t(FLT_CALL*)(void* Module, std::uint32_t Reason, void* Reserved);

struct ModuleEntryPoints {
    DllMainFn dllMain = nullptr;
    FltInfoFn info = nullptr;
    FltLoadFn load = nullptr;
    FltSaveFn save = nullptr;
};

// Owns the loaded module; unloads it when destroyed.
class LoadedModule {
public:
    LoadedModule();
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    // True when the module loaded and all four entry points were found.
    [[nodiscard]] bool loaded() const noexcept { return error_.empty(); }
    // Why loading failed; empty when it succeeded.
    [[nodiscard]] const std::string& error() const noexcept { return error_; }
    [[nodiscard]] const ModuleEntryPoints& entryPoints() const noexcept { return entryPoints_; }
    // The module's own handle, as the loader would pass it to DllMain.
    [[nodiscard]] void* handle() const noexcept { return handle_; }

private:
    void* handle_ = nullptr;
    ModuleEntryPoints entryPoints_;
    std::string error_;
};

// Where the module is loaded from.
[[nodiscard]] const char* modulePath() noexcept;

} // namespace testsupport

#endif // TESTS_SUPPORT_MODULE_LOADER_H
