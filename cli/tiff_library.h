// libtiff, loaded when a TIFF file is read or written, not at every start of
// the program: linked, it brings in at each start the shared C++ library
// (through libLerc), libzstd, liblzma and libjbig, about 3.5 million
// instructions of dynamic linking, more than a whole MacPaint-to-PBM
// conversion. The functions the TIFF reader and writer use are looked up
// once a load; the library stays loaded once opened, so a batch of TIFF
// files opens it once.
#ifndef CLI_TIFF_LIBRARY_H
#define CLI_TIFF_LIBRARY_H

#include <tiffio.h>

#include <memory>
#include <string>

namespace cli {

struct TiffCloser {
    decltype(&::TIFFClose) close;
    void operator()(TIFF* tiff) const noexcept { close(tiff); }
};
struct TiffOptionsFreer {
    decltype(&::TIFFOpenOptionsFree) free;
    void operator()(TIFFOpenOptions* options) const noexcept { free(options); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;
using TiffOptions = std::unique_ptr<TIFFOpenOptions, TiffOptionsFreer>;

class TiffLibrary {
public:
    // Throws std::runtime_error "TIFF support needs libtiff.so.N: why" when
    // the library or one of its functions is missing.
    TiffLibrary();
    TiffLibrary(const TiffLibrary&) = delete;
    TiffLibrary& operator=(const TiffLibrary&) = delete;
    ~TiffLibrary();

    // Owners of what libtiff opens; empty when libtiff returns nothing.
    [[nodiscard]] TiffOptions newOptions() const
    {
        return TiffOptions(openOptionsAlloc(), TiffOptionsFreer{openOptionsFree});
    }
    [[nodiscard]] TiffHandle own(TIFF* tiff) const { return TiffHandle(tiff, TiffCloser{close}); }

    decltype(&::TIFFClientOpenExt) clientOpenExt = nullptr;
    decltype(&::TIFFClose) close = nullptr;
    decltype(&::TIFFOpenOptionsAlloc) openOptionsAlloc = nullptr;
    decltype(&::TIFFOpenOptionsFree) openOptionsFree = nullptr;
    decltype(&::TIFFOpenOptionsSetErrorHandlerExtR) openOptionsSetErrorHandlerExtR = nullptr;
    decltype(&::TIFFOpenOptionsSetWarningHandlerExtR) openOptionsSetWarningHandlerExtR = nullptr;
    decltype(&::TIFFOpenOptionsSetMaxSingleMemAlloc) openOptionsSetMaxSingleMemAlloc = nullptr;
    decltype(&::TIFFGetFieldDefaulted) getFieldDefaulted = nullptr;
    decltype(&::TIFFSetField) setField = nullptr;
    decltype(&::TIFFIsTiled) isTiled = nullptr;
    decltype(&::TIFFReadScanline) readScanline = nullptr;
    decltype(&::TIFFWriteScanline) writeScanline = nullptr;
    decltype(&::TIFFRGBAImageOK) rgbaImageOK = nullptr;
    decltype(&::TIFFRGBAImageBegin) rgbaImageBegin = nullptr;
    decltype(&::TIFFRGBAImageGet) rgbaImageGet = nullptr;
    decltype(&::TIFFRGBAImageEnd) rgbaImageEnd = nullptr;

private:
    template <typename Function> void find(Function& function, const char* name);
    [[noreturn]] void fail(const std::string& why);

    void* handle_ = nullptr;
};

} // namespace cli

#endif // CLI_TIFF_LIBRARY_H
