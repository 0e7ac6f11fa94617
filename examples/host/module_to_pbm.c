/*
 * A MacPaint file to a PBM image through the filter module's entry points
 * directly, as doc/host-contract.md describes them: probe with fltInfo, then
 * load with fltLoad into a bitmap that the module sets up, the rows arriving
 * one at a time through the host's RowSink.
 *
 *   cc -o module_to_pbm module_to_pbm.c $(pkg-config --cflags --libs macpaint)
 *   ./module_to_pbm "$(pkg-config --variable=filtermodule macpaint)" picture.mac picture.pbm
 */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "filter/macpaint_filter.h"
#include "host/kernel.h"
#include "kernel/hostkrn.h"

/* The host's side of the load: where RowSink puts each row. The module's
 * row buffer holds a row only for the call, so the row is copied out. */
typedef struct Picture {
    uint8_t rows[MACPAINT_HEIGHT][MACPAINT_ROW_BYTES];
    int32_t stored;
} Picture;

static int32_t FLT_CALL store_row(FltHostValue context, BitmapDescriptor *bitmap,
                                  const uint8_t *row, int32_t flags, int32_t index,
                                  int32_t count, FltHostValue user_data)
{
    Picture *picture = (Picture *)context;
    (void)bitmap;
    (void)flags;
    (void)user_data;
    if (count != 1 || index != picture->stored) {
        return 0; /* anything but 1 ends the load, which returns it */
    }
    memcpy(picture->rows[index], row, MACPAINT_ROW_BYTES);
    picture->stored++;
    return 1;
}

/* Whether palette index 1 is the darker of the two colours. */
static int one_is_black(KrnPalette palette)
{
    uint8_t zero[KRN_PALETTE_ENTRY_SIZE];
    uint8_t one[KRN_PALETTE_ENTRY_SIZE];
    if (krnPaletteEntry(palette, 0, zero) != KRN_OK || krnPaletteEntry(palette, 1, one) != KRN_OK) {
        return 1;
    }
    return one[0] + one[1] + one[2] < zero[0] + zero[1] + zero[2];
}

static int convert(FltInfoFn info, FltLoadFn load, const char *path, const char *output)
{
    /* The probe: the host opens the file; the module reads it from the start
     * and leaves it open. */
    const KrnFile file = krnFileOpen(path, KRN_OPEN_BINARY | KRN_OPEN_READ_ONLY, KRN_PERMIT_READ);
    if (file < 0) {
        fprintf(stderr, "module_to_pbm: %s: cannot open\n", path);
        return 1;
    }
    ImageFileInfo facts;
    memset(&facts, 0, sizeof facts);
    ProbeRequest probe;
    memset(&probe, 0, sizeof probe);
    probe.File = file;
    probe.Info = &facts;
    int32_t result = info(&probe);
    (void)krnFileClose(file);
    if (result != FLT_SUCCESS) {
        fprintf(stderr, "module_to_pbm: %s: not a MacPaint file (result %d)\n", path, (int)result);
        return 1;
    }

    /* The load: BitsPerPixel is set before the call; the bitmap is not set
     * up (Flags 0), so the module has the kernel make its pixels. Whatever
     * the result, the host then frees the pixels and the palette. */
    static Picture picture;
    BitmapDescriptor bitmap;
    memset(&bitmap, 0, sizeof bitmap);
    bitmap.BitsPerPixel = 1;
    LoadRequest request;
    memset(&request, 0, sizeof request);
    request.FileName = path;
    request.Bitmap = &bitmap;
    request.RowSink = store_row;
    request.SinkContext = (FltHostValue)&picture;
    result = load(&request);
    const int invert = bitmap.Palette != NULL && !one_is_black(bitmap.Palette);
    (void)krnPaletteFree(bitmap.Palette);
    (void)krnBitmapFree(&bitmap);
    if (result != FLT_SUCCESS || picture.stored != MACPAINT_HEIGHT) {
        fprintf(stderr, "module_to_pbm: %s: cannot load (result %d)\n", path, (int)result);
        return 1;
    }

    FILE *out = fopen(output, "wb");
    int status = out != NULL && fprintf(out, "P4\n%d %d\n", MACPAINT_WIDTH, MACPAINT_HEIGHT) > 0
                     ? 0
                     : 1;
    for (int y = 0; status == 0 && y < MACPAINT_HEIGHT; ++y) {
        for (int x = 0; x < MACPAINT_ROW_BYTES; ++x) {
            /* PBM's 1 bits are black. */
            const uint8_t byte = invert ? (uint8_t)~picture.rows[y][x] : picture.rows[y][x];
            if (fputc(byte, out) == EOF) {
                status = 1;
                break;
            }
        }
    }
    if (out != NULL && fclose(out) != 0) {
        status = 1;
    }
    if (status != 0) {
        fprintf(stderr, "module_to_pbm: %s: cannot write\n", output);
    }
    return status;
}

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: module_to_pbm MODULE FILE OUT.pbm\n");
        return 2;
    }
    void *const module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (module == NULL) {
        fprintf(stderr, "module_to_pbm: %s\n", dlerror());
        return 1;
    }
    /* dlsym gives a data pointer; POSIX guarantees that it converts to the
     * entry point's type. */
    FltInfoFn info;
    FltLoadFn load;
    void *const info_address = dlsym(module, "fltInfo");
    void *const load_address = dlsym(module, "fltLoad");
    memcpy(&info, &info_address, sizeof info);
    memcpy(&load, &load_address, sizeof load);
    int status = 1;
    if (info_address == NULL || load_address == NULL) {
        fprintf(stderr, "module_to_pbm: %s: not a MacPaint filter module\n", argv[1]);
    } else {
        status = convert(info, load, argv[2], argv[3]);
    }
    (void)dlclose(module);
    return status;
}
