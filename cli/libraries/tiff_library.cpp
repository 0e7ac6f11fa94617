/*
 * Fills the table of libtiff functions when a TiffLibrary is constructed. The first missing
 * function throws, so a finished table has no null entry.
 */
#include "cli/libraries/tiff_library.h"

namespace cli {

TiffLibrary::TiffLibrary() : library_("TIFF", MACPAINT_TIFF_SONAME)
{
    // find casts the address to the member's type unchecked, so each member and string must name
    // the same function; a mismatched pair would still compile.
    library_.find(clientOpenExt, "TIFFClientOpenExt");
    library_.find(close, "TIFFClose");
    library_.find(openOptionsAlloc, "TIFFOpenOptionsAlloc");
    library_.find(openOptionsFree, "TIFFOpenOptionsFree");
    library_.find(openOptionsSetErrorHandlerExtR, "TIFFOpenOptionsSetErrorHandlerExtR");
    library_.find(openOptionsSetWarningHandlerExtR, "TIFFOpenOptionsSetWarningHandlerExtR");
    library_.find(openOptionsSetMaxSingleMemAlloc, "TIFFOpenOptionsSetMaxSingleMemAlloc");
    library_.find(getFieldDefaulted, "TIFFGetFieldDefaulted");
    library_.find(setField, "TIFFSetField");
    library_.find(isTiled, "TIFFIsTiled");
    library_.find(readScanline, "TIFFReadScanline");
    library_.find(readTile, "TIFFReadTile");
    library_.find(writeScanline, "TIFFWriteScanline");
    library_.find(rgbaImageOK, "TIFFRGBAImageOK");
    library_.find(rgbaImageBegin, "TIFFRGBAImageBegin");
    library_.find(rgbaImageGet, "TIFFRGBAImageGet");
    library_.find(rgbaImageEnd, "TIFFRGBAImageEnd");
}

} // namespace cli
