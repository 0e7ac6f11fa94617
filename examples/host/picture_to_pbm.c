/*
 * A MacPaint file to a PBM image through libmacpaint's one call.
 *
 *   cc -o picture_to_pbm picture_to_pbm.c $(pkg-config --cflags --libs libmacpaint)
 *   ./picture_to_pbm picture.mac picture.pbm
 *
 * The library finds the filter module beside itself (or at MACPAINT_FILTER)
 * and hands back the picture's 720 rows of 72 bytes, 1 bits black: the
 * rows of a raw PBM as they are.
 */
#include <stdio.h>

#include <macpaint/macpaint.h>

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: picture_to_pbm FILE OUT.pbm\n");
        return 2;
    }
    macpaint_module *module = NULL;
    macpaint_image *image = NULL;
    int32_t result = macpaint_module_open(NULL, &module);
    if (result == MACPAINT_OK) {
        result = macpaint_load_file(module, argv[1], 0, &image);
    }
    if (result != MACPAINT_OK) {
        fprintf(stderr, "picture_to_pbm: %s: %s\n", argv[1], macpaint_message(result));
        macpaint_module_close(module);
        return 1;
    }
    int status = 0;
    FILE *out = fopen(argv[2], "wb");
    if (out == NULL || fprintf(out, "P4\n%d %d\n", MACPAINT_WIDTH, MACPAINT_HEIGHT) < 0 ||
        fwrite(macpaint_image_rows(image), MACPAINT_STRIDE, MACPAINT_HEIGHT, out) !=
            MACPAINT_HEIGHT) {
        status = 1;
    }
    if (out != NULL && fclose(out) != 0) {
        status = 1;
    }
    if (status != 0) {
        fprintf(stderr, "picture_to_pbm: %s: cannot write\n", argv[2]);
    }
    macpaint_image_free(image);
    macpaint_module_close(module);
    return status;
}
