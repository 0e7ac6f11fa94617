/*
 * The stand-in host kernel library: what a host sees beyond the fifteen
 * services the filter module imports (host/kernel.h).
 *
 * Results. Services that only succeed or fail return KRN_OK (1) or one of
 * the negative KRN_ERR_* codes below. The codes that a host result can also
 * carry have the host's values (no memory -1, image size -11, bits per pixel
 * -27), so a kernel failure passed through a filter means the same thing.
 * The file services return a handle, a byte count or a position instead,
 * negative on failure.
 *
 * Memory blocks. krnMemAlloc(Size) gives a block of Size bytes, contents
 * undefined, or null when there is no memory. A size of 0 gives a unique
 * block of its own (never null on success) that must be freed like any
 * other. krnMemFree(null) does nothing and succeeds.
 *
 * Files. krnFileOpen takes the KRN_OPEN_* flags and KRN_PERMIT_* bits of
 * host/kernel.h and nothing else (any other bit fails the open). Without
 * KRN_PERMIT_WRITE a file that the open creates is read-only. Directories
 * cannot be opened. Natively a failed open leaves errno saying why (a
 * directory: EISDIR), so that a host can tell its user. Read and write move the whole count unless the file
 * ends or an error stops them, and return how many bytes they moved; a
 * count above INT32_MAX fails. Seek returns the new position from the start,
 * or -1 when it fails or the position does not fit 31 bits. Close returns
 * KRN_OK or -1.
 *
 * Bitmaps. A descriptor is set up by krnBitmapInit, krnBitmapCopy or
 * krnBitmapCopyDescriptor, which treat the destination as raw storage: what
 * it held is overwritten, not released, so free an owning descriptor before
 * using it again. Pixel storage is Height rows of BytesPerLine bytes,
 * BytesPerLine = ((Width * BitsPerPixel + 31) / 32) * 4, pad bytes zero.
 * Storage row 0 is the image's top row when Orientation is 0 (or anything
 * but 2) and its bottom row when Orientation is 2; krnBitmapRowAddress takes
 * an image row and honours this. Pixel formats, by BitsPerPixel:
 *
 *    1  eight pixels a byte, the most significant bit the leftmost pixel
 *    4  two pixels a byte, the high nibble the leftmost pixel
 *    8  one byte a pixel
 *       1, 4 and 8 bits are palette indices when ColorCount > 0; without a
 *       palette 8 bits are grey levels, 0 black to 255 white
 *   16  a little-endian 16-bit word: bit 15 unused, then three 5-bit fields,
 *       bits 14..10, 9..5 and 4..0, holding the colours in the ColorOrder
 *   24  three bytes in the ColorOrder
 *   32  three bytes in the ColorOrder, then a fourth byte (alpha or unused;
 *       resampled like the colours)
 *
 * ColorOrder 0 is red, green, blue (first byte, or highest field, red);
 * ColorOrder 1 is blue, green, red.
 *
 * Ownership. PixelFlags bit 0 (KRN_PIXELS_OWNED) says the descriptor owns
 * its pixels: krnBitmapInit, krnBitmapCopy and krnBitmapResize give owned
 * pixels, krnBitmapCopyDescriptor shares the source's. krnBitmapFree frees
 * owned pixels only, then empties the descriptor (no pixels, no size, not
 * set up); it keeps ColorCount, Palette, Orientation and ColorOrder. A
 * descriptor refers to its palette and never owns it: the palette lives
 * until krnPaletteFree, whatever happens to the bitmaps that name it.
 *
 * Access. krnBitmapAccess counts an access to a bitmap with pixels;
 * krnBitmapRelease ends one and fails harmlessly when none is open. A bitmap
 * being accessed keeps its pixels where they are: krnBitmapResize refuses
 * it. krnBitmapFree frees it all the same and drops the count.
 *
 * Resizing. The save's copy mode needs it: a host hands fltSave a bitmap
 * of any size, and the module has the kernel resize its copy to 576 x 720,
 * which is how the macpaint command scales a picture it encodes. So the
 * stand-in kernel carries a real resampler, the largest part of it.
 * krnBitmapResize(Bitmap, Width, Height, 0) resamples to any size
 * at the same depth: grey (8 bits without palette) and direct colour
 * (16, 24, 32 bits) by area averaging along an axis that shrinks and by
 * bilinear interpolation along one that grows; palette indices and 1- or
 * 4-bit pixels by nearest neighbour. No flags are defined: any nonzero flag
 * fails. On success the descriptor owns the new pixels (the old ones are
 * freed if it owned them); on failure it is left as it was. A resize to the
 * bitmap's own size changes no pixel (it clears the bits after each row's last
 * pixel, and bit 15 at 16 bits); pixels the descriptor owns then stay where
 * they are.
 *
 * Palettes. krnPaletteCreate(Entries, Count) copies 1 to 256 entries of four
 * bytes (red, green, blue, 0) into a palette of its own; krnPaletteFree
 * frees it.
 */
#ifndef KERNEL_HOSTKRN_H
#define KERNEL_HOSTKRN_H

#include "host/kernel.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    KRN_OK = 1,
    KRN_ERR_NO_MEMORY = -1,       /* no memory for the pixels or a palette */
    KRN_ERR_ARGUMENT = -2,        /* a null pointer, an unknown flag or index */
    KRN_ERR_NO_PIXELS = -3,       /* the bitmap has no pixel storage */
    KRN_ERR_STATE = -4,           /* release without access; resize while accessed */
    KRN_ERR_IMAGE_SIZE = -11,     /* a size not positive, or storage too large */
    KRN_ERR_BITS_PER_PIXEL = -27  /* a depth other than 1, 4, 8, 16, 24, 32 */
};

/* BitmapDescriptor.PixelFlags */
enum { KRN_PIXELS_OWNED = 1 };

/* BitmapDescriptor.ColorOrder */
enum { KRN_COLOR_ORDER_RGB = 0, KRN_COLOR_ORDER_BGR = 1 };

enum { KRN_PALETTE_MAX_ENTRIES = 256, KRN_PALETTE_ENTRY_SIZE = 4 };

/* Ordinals of the host's own services, after the fifteen of host/kernel.h. */
enum {
    KRN_ORDINAL_PALETTE_FREE = 193,
    KRN_ORDINAL_PALETTE_COUNT = 194,
    KRN_ORDINAL_PALETTE_ENTRY = 195,
    KRN_ORDINAL_BITMAP_ROW_ADDRESS = 196
};

/* Frees a palette made by krnPaletteCreate; null is harmless. */
int32_t FLT_CALL krnPaletteFree(KrnPalette Palette);

/* Number of entries, or KRN_ERR_ARGUMENT for a null palette. */
int32_t FLT_CALL krnPaletteCount(KrnPalette Palette);

/* Copies entry Index (four bytes) to Entry; KRN_OK or KRN_ERR_ARGUMENT. */
int32_t FLT_CALL krnPaletteEntry(KrnPalette Palette, int32_t Index, uint8_t* Entry);

/* Address of the image row Row (0 the top row), by the bitmap's Orientation;
 * null when the bitmap has no pixels or Row is outside 0..Height-1. */
uint8_t* FLT_CALL krnBitmapRowAddress(const BitmapDescriptor* Bitmap, int32_t Row);

#ifdef __cplusplus
}
#endif

#endif /* KERNEL_HOSTKRN_H */
