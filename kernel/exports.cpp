// The kernel library's exported C services. Each forwards to the kernel's
// implementation, whose functions never throw. Natively they are the only
// symbols the library exports; on Windows hostkrn.def names them and gives
// them their ordinals.
#include "kernel/hostkrn.h"
#include "kernel/kernel_impl.h"

#ifdef _WIN32
#define KRN_EXPORT
#else
// Keeps these symbols visible even when the library is built with hidden visibility as its
// default.
#define KRN_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// Unknown flag or permission bits give -1 before the system is asked. KRN_OPEN_BINARY matters on
// Windows, where text mode would translate line ends; the POSIX open ignores it.
KRN_EXPORT KrnFile FLT_CALL krnFileOpen(const char* Path, uint32_t OpenFlags,
                                        uint32_t PermissionMode)
{
    return krn::fileOpen(Path, OpenFlags, PermissionMode);
}

// Short reads are continued until Count bytes are in, so a smaller result means the file ended or
// an error struck after some bytes had moved. A Count above INT32_MAX gives -1.
KRN_EXPORT int32_t FLT_CALL krnFileRead(KrnFile File, void* Buffer, uint32_t Count)
{
    return krn::fileRead(File, Buffer, Count);
}

KRN_EXPORT int32_t FLT_CALL krnFileWrite(KrnFile File, const void* Buffer, uint32_t Count)
{
    return krn::fileWrite(File, Buffer, Count);
}

// Gives the new position from the start of the file, so an Offset of 0 with KRN_SEEK_CUR asks
// where the file stands without moving it.
KRN_EXPORT int32_t FLT_CALL krnFileSeek(KrnFile File, int32_t Offset, int32_t Origin)
{
    return krn::fileSeek(File, Offset, Origin);
}

// On POSIX an interrupted close counts as success, so the caller must not close the handle again.
KRN_EXPORT int32_t FLT_CALL krnFileClose(KrnFile File)
{
    return krn::fileClose(File);
}

KRN_EXPORT void* FLT_CALL krnMemAlloc(uint32_t Size)
{
    return krn::memAlloc(Size);
}

KRN_EXPORT int32_t FLT_CALL krnMemFree(void* Block)
{
    return krn::memFree(Block);
}

KRN_EXPORT int32_t FLT_CALL krnBitmapInit(BitmapDescriptor* Bitmap, int32_t Width, int32_t Height,
                                          int32_t BitsPerPixel)
{
    return krn::bitmapInit(Bitmap, Width, Height, BitsPerPixel);
}

KRN_EXPORT int32_t FLT_CALL krnBitmapCopy(BitmapDescriptor* Destination,
                                          const BitmapDescriptor* Source)
{
    return krn::bitmapCopy(Destination, Source);
}

KRN_EXPORT int32_t FLT_CALL krnBitmapCopyDescriptor(BitmapDescriptor* Destination,
                                                    const BitmapDescriptor* Source)
{
    return krn::bitmapCopyDescriptor(Destination, Source);
}

// Success is 1 or more here, so callers must not compare the result with KRN_OK as they do for the
// other bitmap services.
KRN_EXPORT int32_t FLT_CALL krnBitmapResize(BitmapDescriptor* Bitmap, int32_t Width,
                                            int32_t Height, uint32_t ResizeFlags)
{
    return krn::bitmapResize(Bitmap, Width, Height, ResizeFlags);
}

KRN_EXPORT int32_t FLT_CALL krnBitmapAccess(BitmapDescriptor* Bitmap)
{
    return krn::bitmapAccess(Bitmap);
}

KRN_EXPORT int32_t FLT_CALL krnBitmapRelease(BitmapDescriptor* Bitmap)
{
    return krn::bitmapRelease(Bitmap);
}

KRN_EXPORT int32_t FLT_CALL krnBitmapFree(BitmapDescriptor* Bitmap)
{
    return krn::bitmapFree(Bitmap);
}

// Entries must hold 4 * Count bytes: 8 for a palette of two colours.
KRN_EXPORT KrnPalette FLT_CALL krnPaletteCreate(const uint8_t* Entries, int32_t Count)
{
    return krn::paletteCreate(Entries, Count);
}

KRN_EXPORT int32_t FLT_CALL krnPaletteFree(KrnPalette Palette)
{
    return krn::paletteFree(Palette);
}

KRN_EXPORT int32_t FLT_CALL krnPaletteCount(KrnPalette Palette)
{
    return krn::paletteCount(Palette);
}

KRN_EXPORT int32_t FLT_CALL krnPaletteEntry(KrnPalette Palette, int32_t Index, uint8_t* Entry)
{
    return krn::paletteEntry(Palette, Index, Entry);
}

// Null for a row below 0 or at Height and beyond, as well as for a bitmap without usable pixels.
KRN_EXPORT uint8_t* FLT_CALL krnBitmapRowAddress(const BitmapDescriptor* Bitmap, int32_t Row)
{
    return krn::bitmapRowAddress(Bitmap, Row);
}

} // extern "C"
