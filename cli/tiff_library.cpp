/*
 * Opens libtiff at run time and fills the public function pointers, each looked up by its symbol
 * name. Construction either finds them all or throws, so a finished object has no null pointer
 * among them. Handles made by newOptions and own call through these pointers and have to be gone
 * before the library is closed.
 */
#include "cli/tiff_library.h"

#include <dlfcn.h>

#include <stdexcept>

namespace cli {

TiffLibrary::TiffLibrary()
{
    // RTLD_NODELETE: closing keeps the library, so the next file finds it
    // loaded.
    handle_ = dlopen(MACPAINT_TIFF_SONAME, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle_ == nullptr) {
        fail(dlerror());
    }
    find(clientOpenExt, "TIFFClientOpenExt");
    find(close, "TIFFClose");
    find(openOptionsAlloc, "TIFFOpenOptionsAlloc");
    find(openOptionsFree, "TIFFOpenOptionsFree");
    find(openOptionsSetErrorHandlerExtR, "TIFFOpenOptionsSetErrorHandlerExtR");
    find(openOptionsSetWarningHandlerExtR, "TIFFOpenOptionsSetWarningHandlerExtR");
    find(openOptionsSetMaxSingleMemAlloc, "TIFFOpenOptionsSetMaxSingleMemAlloc");
    find(getFieldDefaulted, "TIFFGetFieldDefaulted");
    find(setField, "TIFFSetField");
    find(isTiled, "TIFFIsTiled");
    find(readScanline, "TIFFReadScanline");
    find(writeScanline, "TIFFWriteScanline");
    find(rgbaImageOK, "TIFFRGBAImageOK");
    find(rgbaImageBegin, "TIFFRGBAImageBegin");
    find(rgbaImageGet, "TIFFRGBAImageGet");
    find(rgbaImageEnd, "TIFFRGBAImageEnd");
}

TiffLibrary::~TiffLibrary()
{
    if (handle_ != nullptr) {
        (void)dlclose(handle_);
    }
}

template <typename Function> void TiffLibrary::find(Function& function, const char* name)
{
    (void)dlerror();
    void* const symbol = dlsym(handle_, name);
    if (symbol == nullptr) {
        // dlsym can return null without an error, so the message cleared above tells the two cases
        // apart.
        const char* const why = dlerror();
        fail(why != nullptr ? why : std::string(name) + " is missing");
    }
    function = reinterpret_cast<Function>(symbol);
}

void TiffLibrary::fail(const std::string& why)
{
    // A constructor that throws never gets its destructor run, so the handle is closed here.
    if (handle_ != nullptr) {
        (void)dlclose(handle_);
        handle_ = nullptr;
    }
    throw std::runtime_error("TIFF support needs " MACPAINT_TIFF_SONAME ": " + why);
}

} // namespace cli
