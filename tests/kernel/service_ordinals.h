// The fifteen services a filter module imports, with their ordinals, for the
// tests that check a kernel's export table.
#ifndef TESTS_KERNEL_SERVICE_ORDINALS_H
#define TESTS_KERNEL_SERVICE_ORDINALS_H

#include <utility>

#include "host/kernel.h"

namespace kernel_test {

inline constexpr std::pair<int, const char*> importedServices[] = {
    {KRN_ORDINAL_BITMAP_ACCESS, "krnBitmapAccess"},
    {KRN_ORDINAL_BITMAP_COPY, "krnBitmapCopy"},
    {KRN_ORDINAL_BITMAP_COPY_DESCRIPTOR, "krnBitmapCopyDescriptor"},
    {KRN_ORDINAL_BITMAP_FREE, "krnBitmapFree"},
    {KRN_ORDINAL_BITMAP_INIT, "krnBitmapInit"},
    {KRN_ORDINAL_BITMAP_RELEASE, "krnBitmapRelease"},
    {KRN_ORDINAL_BITMAP_RESIZE, "krnBitmapResize"},
    {KRN_ORDINAL_PALETTE_CREATE, "krnPaletteCreate"},
    {KRN_ORDINAL_MEM_ALLOC, "krnMemAlloc"},
    {KRN_ORDINAL_MEM_FREE, "krnMemFree"},
    {KRN_ORDINAL_FILE_CLOSE, "krnFileClose"},
    {KRN_ORDINAL_FILE_OPEN, "krnFileOpen"},
    {KRN_ORDINAL_FILE_READ, "krnFileRead"},
    {KRN_ORDINAL_FILE_SEEK, "krnFileSeek"},
    {KRN_ORDINAL_FILE_WRITE, "krnFileWrite"},
};

} // namespace kernel_test

#endif // TESTS_KERNEL_SERVICE_ORDINALS_H
