/*
 * The host kernel services the filter module imports: files, memory blocks,
 * bitmaps and palettes. On Windows the module imports them from the kernel
 * DLL by ordinal only (the ordinals below); natively they are ordinary
 * C symbols of the kernel's shared library.
 */
#ifndef HOST_KERNEL_H
#define HOST_KERNEL_H

#include "filter/macpaint_filter.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Open flags (bit set) and permission bits of krnFileOpen. */
enum {
    KRN_OPEN_READ_ONLY = 0x0000,
    KRN_OPEN_READ_WRITE = 0x0002,
    KRN_OPEN_CREATE = 0x0100,
    KRN_OPEN_TRUNCATE = 0x0200,
    KRN_OPEN_BINARY = 0x8000
};
enum {
    KRN_PERMIT_READ = 0x100,
    KRN_PERMIT_WRITE = 0x80
};

/* krnFileSeek origins. */
enum { KRN_SEEK_SET = 0, KRN_SEEK_CUR = 1, KRN_SEEK_END = 2 };

/* Ordinals of the services in the kernel's export table. */
enum {
    KRN_ORDINAL_BITMAP_ACCESS = 100,
    KRN_ORDINAL_BITMAP_COPY = 112,
    KRN_ORDINAL_BITMAP_COPY_DESCRIPTOR = 114,
    KRN_ORDINAL_BITMAP_FREE = 125,
    KRN_ORDINAL_BITMAP_INIT = 134,
    KRN_ORDINAL_BITMAP_RELEASE = 141,
    KRN_ORDINAL_BITMAP_RESIZE = 151,
    KRN_ORDINAL_PALETTE_CREATE = 163,
    KRN_ORDINAL_MEM_ALLOC = 174,
    KRN_ORDINAL_MEM_FREE = 179,
    KRN_ORDINAL_FILE_CLOSE = 188,
    KRN_ORDINAL_FILE_OPEN = 189,
    KRN_ORDINAL_FILE_READ = 190,
    KRN_ORDINAL_FILE_SEEK = 191,
    KRN_ORDINAL_FILE_WRITE = 192
};

/* Files. krnFileOpen gives a handle of 0 or more, negative on failure;
 * krnFileRead and krnFileWrite give the number of bytes moved, negative on
 * failure. */
KrnFile FLT_CALL krnFileOpen(const char* Path, uint32_t OpenFlags, uint32_t PermissionMode);
int32_t FLT_CALL krnFileRead(KrnFile File, void* Buffer, uint32_t Count);
int32_t FLT_CALL krnFileWrite(KrnFile File, const void* Buffer, uint32_t Count);
int32_t FLT_CALL krnFileSeek(KrnFile File, int32_t Offset, int32_t Origin);
int32_t FLT_CALL krnFileClose(KrnFile File);

/* Memory blocks: null when none is given; contents undefined. */
void* FLT_CALL krnMemAlloc(uint32_t Size);
int32_t FLT_CALL krnMemFree(void* Block);

/* Bitmaps. */
int32_t FLT_CALL krnBitmapInit(BitmapDescriptor* Bitmap, int32_t Width, int32_t Height,
                               int32_t BitsPerPixel);
/* Destination owns a copy of the source's pixels. */
int32_t FLT_CALL krnBitmapCopy(BitmapDescriptor* Destination, const BitmapDescriptor* Source);
/* Destination shares the source's pixels. */
int32_t FLT_CALL krnBitmapCopyDescriptor(BitmapDescriptor* Destination,
                                         const BitmapDescriptor* Source);
/* 1 or more on success. */
int32_t FLT_CALL krnBitmapResize(BitmapDescriptor* Bitmap, int32_t Width, int32_t Height,
                                 uint32_t ResizeFlags);
int32_t FLT_CALL krnBitmapAccess(BitmapDescriptor* Bitmap);
int32_t FLT_CALL krnBitmapRelease(BitmapDescriptor* Bitmap);
/* Frees the pixels the descriptor owns. */
int32_t FLT_CALL krnBitmapFree(BitmapDescriptor* Bitmap);

/* Palettes: Entries holds Count entries of 4 bytes (three colour bytes, then 0). */
KrnPalette FLT_CALL krnPaletteCreate(const uint8_t* Entries, int32_t Count);

#ifdef __cplusplus
}
#endif

#endif /* HOST_KERNEL_H */
