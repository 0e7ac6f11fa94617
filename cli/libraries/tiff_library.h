// libtiff's functions that the TIFF reader and writer use, from the library
// loaded when a TIFF file is read or written (cli/libraries/shared_library.h): linked,
// it would bring in at each start the shared C++ library (through libLerc),
// libzstd, liblzma and libjbig, about 3.5 million instructions of dynamic
// linking, more than a whole MacPaint-to-PBM conversion.
#ifndef CLI_TIFF_LIBRARY_H
#define CLI_TIFF_LIBRARY_H

#include <tiffio.h>

#include <memory>

#include "cli/libraries/shared_library.h"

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
    decltype(&::TIFFReadTile) readTile = nullptr;
    decltype(&::TIFFWriteScanline) writeScanline = nullptr;
    decltype(&::TIFFRGBAImageOK) rgbaImageOK = nullptr;
    decltype(&::TIFFRGBAImageBegin) rgbaImageBegin = nullptr;
    decltype(&::TIFFRGBAImageGet) rgbaImageGet = nullptr;
    decltype(&::TIFFRGBAImageEnd) rgbaImageEnd = nullptr;

private:
    ImageLibrary library_;
};

} // namespace cli

#endif // CLI_TIFF_LIBRARY_H
