/*
 * MacPaint filter module: the boundary between a host imaging toolkit and the
 * module.
 *
 * A host includes this header, loads the module, and calls its three entry
 * points, each with one request record that the host owns:
 *
 *   fltInfo  (ordinal 100)  probe a file the host has opened
 *   fltLoad  (ordinal 101)  read a MacPaint file into a host bitmap, row by row
 *   fltSave  (ordinal 102)  write a host bitmap as a MacPaint file
 *   DllMain  (ordinal 1)    loader notification; returns 1 for every reason
 *
 * Calling convention: every entry point, every host callback and every kernel
 * service crosses the boundary as FLT_CALL, which is __stdcall on Windows (the
 * callee pops its arguments) and the platform's default C convention elsewhere.
 *
 * Layout: the records below are the host's full layouts. Members the module
 * does not use are the host's own; the module neither reads nor writes them.
 * On the 32-bit Windows build every member but ImageFileInfo.Compression is
 * 4 bytes wide; the static_asserts at the end of this header prove it.
 *
 * The module keeps no pointer to any record once a call has returned, and no
 * entry point writes a member of its request record.
 */
#ifndef MACPAINT_FILTER_H
#define MACPAINT_FILTER_H

#include <stddef.h>
#include <stdint.h>

#ifdef _WIN32
#define FLT_CALL __stdcall
#else
#define FLT_CALL
#endif

/* Nothing may unwind across the boundary: in C++ the entry points and the
 * host callbacks are noexcept, and a callback that is not cannot be stored. */
#ifdef __cplusplus
#define FLT_NOEXCEPT noexcept
#else
#define FLT_NOEXCEPT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes. A host callback or kernel result that ends a request is
 * returned unchanged, so the module's result space is the host's. */
enum {
    FLT_SUCCESS = 1,
    FLT_FAILURE = 0,              /* a row's codes overran the row */
    FLT_ERR_NO_MEMORY = -1,
    FLT_ERR_WRITE = -5,
    FLT_ERR_READ = -7,
    FLT_ERR_FORMAT = -9,
    FLT_ERR_OPEN = -10,
    FLT_ERR_IMAGE_SIZE = -11,
    FLT_ERR_CREATE = -14,
    FLT_ERR_BITS_PER_PIXEL = -27
};

/* Format code reported by the probe. */
enum { FORMAT_MACPAINT = 51 };

/* Every MacPaint image is 576 x 720 pixels at 1 bit per pixel; the rows the
 * module hands to RowSink and fetches through SaveFetchRow are 72 bytes of
 * such pixels, the most significant bit of a byte the leftmost pixel. */
#ifndef MACPAINT_GEOMETRY_DEFINED
#define MACPAINT_GEOMETRY_DEFINED
enum { MACPAINT_WIDTH = 576, MACPAINT_HEIGHT = 720 };
#endif
enum { MACPAINT_ROW_BYTES = 72 };

/* Row flags, the fourth argument of RowSink. */
enum {
    ROWFLAG_BASE = 3,   /* every row */
    ROWFLAG_FIRST = 4,  /* row 0 */
    ROWFLAG_LAST = 8    /* row 719 */
};

/* Bit 0 of BitmapDescriptor.Flags: the descriptor is already set up. */
enum { BITMAP_FLAG_SET_UP = 1 };

/* BitmapDescriptor.Orientation */
enum {
    ORIENTATION_TOP_DOWN = 0,  /* row 0 is the top row of the image */
    ORIENTATION_BOTTOM_UP = 2  /* row 0 is the bottom row */
};

/* Host values carried through the module untouched. They are 32 bits wide on
 * the 32-bit build; on a 64-bit build they are pointer-sized so that a host
 * can pass an address through them. */
typedef uintptr_t FltHostValue;

/* Kernel file handle: 0 or more when valid, negative on failure. */
typedef int32_t KrnFile;

/* Kernel palette handle, opaque to the module. */
typedef struct KrnPaletteObject* KrnPalette;

/* Capacity of ImageFileInfo.Compression, terminator included. */
enum { FLT_COMPRESSION_TEXT_SIZE = 16 };

typedef struct ImageFileInfo {
    int32_t Format;          /* FORMAT_MACPAINT */
    int32_t Reserved1[2];    /* host's own */
    int32_t Width;
    int32_t Height;
    int32_t BitsPerPixel;
    int32_t Reserved2;       /* host's own */
    int32_t SizeInBytes;     /* rows padded to a multiple of 4 bytes */
    char Compression[FLT_COMPRESSION_TEXT_SIZE];
} ImageFileInfo;

/* A bitmap as the host's kernel keeps it. The members the module does not use
 * (StructSize, BytesPerLine, Pixels, PixelFlags, AccessCount, Reserved) belong
 * to the kernel: pixel storage is BytesPerLine bytes a row, rows padded to a
 * multiple of 4 bytes. */
typedef struct BitmapDescriptor {
    uint32_t StructSize;     /* kernel's own */
    int32_t Width;
    int32_t Height;
    int32_t BitsPerPixel;
    int32_t BytesPerLine;    /* kernel's own */
    uint8_t* Pixels;         /* kernel's own */
    uint32_t Flags;          /* BITMAP_FLAG_SET_UP */
    int32_t ColorCount;
    KrnPalette Palette;
    int32_t Orientation;
    int32_t ColorOrder;
    uint32_t PixelFlags;     /* kernel's own */
    int32_t AccessCount;     /* kernel's own */
    int32_t Reserved[3];     /* kernel's own */
} BitmapDescriptor;

/* Host callbacks. Each returns a signed 32-bit result. */

/* Receives each decoded row; exactly 1 lets the load go on. Row points to the
 * load's own buffer and holds the row's 72 bytes only for the call. */
typedef int32_t(FLT_CALL* FltRowSink)(FltHostValue SinkContext, BitmapDescriptor* Bitmap,
                                      const uint8_t* Row, int32_t RowFlags, int32_t RowIndex,
                                      int32_t RowCount, FltHostValue SinkUserData) FLT_NOEXCEPT;

/* Called once before any row is fetched; 1 or more lets the save go on. It
 * sets *SaveState, *RowBuffer (at least 72 bytes, valid until SaveEnd) and
 * *ColorRecord (byte 10 zero: the module inverts every data byte). */
typedef int32_t(FLT_CALL* FltSaveBegin)(BitmapDescriptor* Work, void** SaveState,
                                        int32_t BitsPerPixel, FltHostValue* HostSaveData,
                                        uint8_t** RowBuffer, int32_t RowCount, int32_t UseAsIs,
                                        FltHostValue HostOptions, uint8_t** ColorRecord) FLT_NOEXCEPT;

/* Places row RowIndex of Work, 72 bytes of 1-bit data, into RowBuffer;
 * exactly 1 lets the save go on. */
typedef int32_t(FLT_CALL* FltSaveFetchRow)(BitmapDescriptor* Work, void* SaveState,
                                           uint8_t* RowBuffer, int32_t RowIndex, int32_t RowCount,
                                           FltHostValue HostSaveData, int32_t UseAsIs,
                                           FltHostValue HostOptions, uint8_t* ColorRecord) FLT_NOEXCEPT;

/* Called once on every way out after SaveBegin; its result is ignored. */
typedef int32_t(FLT_CALL* FltSaveEnd)(BitmapDescriptor* Work, void** SaveState,
                                      FltHostValue* HostSaveData, uint8_t** RowBuffer,
                                      uint8_t** ColorRecord) FLT_NOEXCEPT;

/* Request records. */

typedef struct ProbeRequest {
    int32_t Reserved;        /* host's own */
    KrnFile File;            /* open file; seeked to 0 and read, never closed */
    ImageFileInfo* Info;     /* written only when the file is accepted */
} ProbeRequest;

typedef struct LoadRequest {
    const char* FileName;
    BitmapDescriptor* Bitmap;
    FltRowSink RowSink;
    FltHostValue SinkUserData;  /* last argument of RowSink */
    int32_t Reserved[2];        /* host's own */
    FltHostValue SinkContext;   /* first argument of RowSink */
} LoadRequest;

typedef struct SaveRequest {
    const char* FileName;       /* also the source of the MacBinary name */
    BitmapDescriptor* Bitmap;
    int32_t BitsPerPixel;       /* must be 1 */
    int32_t Reserved1;          /* host's own */
    FltHostValue HostSaveData;  /* address to SaveBegin/SaveEnd, value to SaveFetchRow */
    int32_t UseAsIs;            /* nonzero: save Bitmap itself, which must be 576 x 720 */
    FltHostValue HostOptions;
    int32_t Reserved2[2];       /* host's own */
    FltSaveBegin SaveBegin;
    FltSaveEnd SaveEnd;
    FltSaveFetchRow SaveFetchRow;
} SaveRequest;

/* Entry points, exported by name and by ordinal. */
typedef int32_t(FLT_CALL* FltInfoFn)(ProbeRequest* Request) FLT_NOEXCEPT;
typedef int32_t(FLT_CALL* FltLoadFn)(LoadRequest* Request) FLT_NOEXCEPT;
typedef int32_t(FLT_CALL* FltSaveFn)(SaveRequest* Request) FLT_NOEXCEPT;

int32_t FLT_CALL fltInfo(ProbeRequest* Request) FLT_NOEXCEPT;
int32_t FLT_CALL fltLoad(LoadRequest* Request) FLT_NOEXCEPT;
int32_t FLT_CALL fltSave(SaveRequest* Request) FLT_NOEXCEPT;

/* The loader's notification: module handle, reason, reserved word. */
int32_t FLT_CALL DllMain(void* Module, uint32_t Reason, void* Reserved) FLT_NOEXCEPT;

enum {
    FLT_ORDINAL_DLLMAIN = 1,
    FLT_ORDINAL_INFO = 100,
    FLT_ORDINAL_LOAD = 101,
    FLT_ORDINAL_SAVE = 102
};

#ifdef __cplusplus
}
#endif

/* Layout proofs for the 32-bit build, where every member is 4 bytes wide. */
#if defined(__cplusplus)
#define FLT_LAYOUT_ASSERT(c, m) static_assert(c, m)
#else
#define FLT_LAYOUT_ASSERT(c, m) _Static_assert(c, m)
#endif

#if UINTPTR_MAX == 0xFFFFFFFFu
FLT_LAYOUT_ASSERT(offsetof(ProbeRequest, File) == 4, "ProbeRequest.File");
FLT_LAYOUT_ASSERT(offsetof(ProbeRequest, Info) == 8, "ProbeRequest.Info");
FLT_LAYOUT_ASSERT(sizeof(ProbeRequest) == 12, "ProbeRequest size");

FLT_LAYOUT_ASSERT(offsetof(LoadRequest, FileName) == 0, "LoadRequest.FileName");
FLT_LAYOUT_ASSERT(offsetof(LoadRequest, Bitmap) == 4, "LoadRequest.Bitmap");
FLT_LAYOUT_ASSERT(offsetof(LoadRequest, RowSink) == 8, "LoadRequest.RowSink");
FLT_LAYOUT_ASSERT(offsetof(LoadRequest, SinkUserData) == 12, "LoadRequest.SinkUserData");
FLT_LAYOUT_ASSERT(offsetof(LoadRequest, SinkContext) == 24, "LoadRequest.SinkContext");
FLT_LAYOUT_ASSERT(sizeof(LoadRequest) == 28, "LoadRequest size");

FLT_LAYOUT_ASSERT(offsetof(SaveRequest, FileName) == 0, "SaveRequest.FileName");
FLT_LAYOUT_ASSERT(offsetof(SaveRequest, Bitmap) == 4, "SaveRequest.Bitmap");
FLT_LAYOUT_ASSERT(offsetof(SaveRequest, BitsPerPixel) == 8, "SaveRequest.BitsPerPixel");
FLT_LAYOUT_ASSERT(offsetof(SaveRequest, HostSaveData) == 16, "SaveRequest.HostSaveData");
FLT_LAYOUT_ASSERT(offsetof(SaveRequest, UseAsIs) == 20, "SaveRequest.UseAsIs");
FLT_LAYOUT_ASSERT(offsetof(SaveRequest, HostOptions) == 24, "SaveRequest.HostOptions");
FLT_LAYOUT_ASSERT(offsetof(SaveRequest, SaveBegin) == 36, "SaveRequest.SaveBegin");
FLT_LAYOUT_ASSERT(offsetof(SaveRequest, SaveEnd) == 40, "SaveRequest.SaveEnd");
FLT_LAYOUT_ASSERT(offsetof(SaveRequest, SaveFetchRow) == 44, "SaveRequest.SaveFetchRow");
FLT_LAYOUT_ASSERT(sizeof(SaveRequest) == 48, "SaveRequest size");

FLT_LAYOUT_ASSERT(offsetof(ImageFileInfo, Format) == 0, "ImageFileInfo.Format");
FLT_LAYOUT_ASSERT(offsetof(ImageFileInfo, Width) == 12, "ImageFileInfo.Width");
FLT_LAYOUT_ASSERT(offsetof(ImageFileInfo, Height) == 16, "ImageFileInfo.Height");
FLT_LAYOUT_ASSERT(offsetof(ImageFileInfo, BitsPerPixel) == 20, "ImageFileInfo.BitsPerPixel");
FLT_LAYOUT_ASSERT(offsetof(ImageFileInfo, SizeInBytes) == 28, "ImageFileInfo.SizeInBytes");
FLT_LAYOUT_ASSERT(offsetof(ImageFileInfo, Compression) == 32, "ImageFileInfo.Compression");

FLT_LAYOUT_ASSERT(offsetof(BitmapDescriptor, Width) == 4, "BitmapDescriptor.Width");
FLT_LAYOUT_ASSERT(offsetof(BitmapDescriptor, Height) == 8, "BitmapDescriptor.Height");
FLT_LAYOUT_ASSERT(offsetof(BitmapDescriptor, BitsPerPixel) == 12, "BitmapDescriptor.BitsPerPixel");
FLT_LAYOUT_ASSERT(offsetof(BitmapDescriptor, Flags) == 24, "BitmapDescriptor.Flags");
FLT_LAYOUT_ASSERT(offsetof(BitmapDescriptor, ColorCount) == 28, "BitmapDescriptor.ColorCount");
FLT_LAYOUT_ASSERT(offsetof(BitmapDescriptor, Palette) == 32, "BitmapDescriptor.Palette");
FLT_LAYOUT_ASSERT(offsetof(BitmapDescriptor, Orientation) == 36, "BitmapDescriptor.Orientation");
FLT_LAYOUT_ASSERT(offsetof(BitmapDescriptor, ColorOrder) == 40, "BitmapDescriptor.ColorOrder");
FLT_LAYOUT_ASSERT(sizeof(BitmapDescriptor) == 64, "BitmapDescriptor size");
#endif

#undef FLT_LAYOUT_ASSERT

#endif /* MACPAINT_FILTER_H */
