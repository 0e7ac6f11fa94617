/*
 * Opens the filter module and resolves its entry points behind one set of helpers, written once
 * for Windows and once for dlopen systems. The LoadedModule constructor opens first, then looks up
 * the four entry points, and records the first step that fails as text instead of throwing. That
 * text is what loaded() tests, so it must stay empty on success.
 */
#include "tests/support/module_loader.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace testsupport {
namespace {

#ifdef _WIN32

[[nodiscard]] void* openModule() noexcept
{
    return reinterpret_cast<void*>(LoadLibraryA(modulePath()));
}

[[nodiscard]] std::string lastError()
{
    return "error " + std::to_string(GetLastError());
}

template <typename Fn>
[[nodiscard]] Fn entryPoint(void* module, std::int32_t ordinal) noexcept
{
    // MAKEINTRESOURCEA packs the ordinal into the name argument, which GetProcAddress then takes
    // as a number, not a string.
    const FARPROC address = GetProcAddress(static_cast<HMODULE>(module),
                                           MAKEINTRESOURCEA(static_cast<WORD>(ordinal)));
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(address));
}

void closeModule(void* module) noexcept
{
    FreeLibrary(static_cast<HMODULE>(module));
}

#else

[[nodiscard]] void* openModule() noexcept
{
    // RTLD_NOW makes an unresolved function fail here, not at its first call in the middle of a
    // test.
    return dlopen(modulePath(), RTLD_NOW | RTLD_LOCAL);
}

[[nodiscard]] std::string lastError()
{
    // dlerror clears the message as it returns it, so a second call would find null.
    const char* message = dlerror();
    return message != nullptr ? message : "unknown error";
}

// Natively the ordinal only picks the name.
[[nodiscard]] const char* entryName(std::int32_t ordinal) noexcept
{
    // The default stands for the save ordinal; a further entry point needs its own case or it
    // resolves to fltSave.
    switch (ordinal) {
    case FLT_ORDINAL_DLLMAIN:
        return "DllMain";
    case FLT_ORDINAL_INFO:
        return "fltInfo";
    case FLT_ORDINAL_LOAD:
        return "fltLoad";
    default:
        return "fltSave";
    }
}

template <typename Fn>
[[nodiscard]] Fn entryPoint(void* module, std::int32_t ordinal) noexcept
{
    return reinterpret_cast<Fn>(dlsym(module, entryName(ordinal)));
}

void closeModule(void* module) noexcept
{
    dlclose(module);
}

#endif

} // namespace

const char* modulePath() noexcept
{
#ifdef _WIN32
    return "fltmacpaint.dll";
#else
    return MACPAINT_MODULE_PATH;
#endif
}

LoadedModule::LoadedModule()
{
    handle_ = openModule();
    if (handle_ == nullptr) {
        error_ = std::string("cannot load ") + modulePath() + ": " + lastError();
        return;
    }
    entryPoints_.dllMain = entryPoint<DllMainFn>(handle_, FLT_ORDINAL_DLLMAIN);
    entryPoints_.info = entryPoint<FltInfoFn>(handle_, FLT_ORDINAL_INFO);
    entryPoints_.load = entryPoint<FltLoadFn>(handle_, FLT_ORDINAL_LOAD);
    entryPoints_.save = entryPoint<FltSaveFn>(handle_, FLT_ORDINAL_SAVE);
    // The handle stays set on this failure, so the destructor still unloads the module.
    if (entryPoints_.dllMain == nullptr || entryPoints_.info == nullptr ||
        entryPoints_.load == nullptr || entryPoints_.save == nullptr) {
        error_ = std::string("entry point missing in ") + modulePath();
    }
}

LoadedModule::~LoadedModule()
{
    if (handle_ != nullptr) {
        closeModule(handle_);
    }
}

} // namespace testsupport
