/*
 * libmacpaint: MacPaint pictures in one call.
 *
 * A MacPaint picture is always 576 pixels wide and 720 rows high at one bit
 * a pixel: 72 bytes a row, the most significant bit leftmost, a 1 bit black.
 * The library reads and writes them through the MacPaint filter module,
 * which it loads at run time: every probe, load and save is the module's.
 *
 * A program that loads a file:
 *
 *     macpaint_module *module;
 *     macpaint_image *image;
 *     int32_t r = macpaint_module_open(NULL, &module);
 *     if (r == MACPAINT_OK)
 *         r = macpaint_load_file(module, "picture.mac", 0, &image);
 *     if (r != MACPAINT_OK) {
 *         fprintf(stderr, "picture.mac: %s\n", macpaint_message(r));
 *     } else {
 *         const uint8_t *rows = macpaint_image_rows(image); // 720 x 72 bytes
 *         ...
 *         macpaint_image_free(image);
 *     }
 *     macpaint_module_close(module);
 *
 * Results. Every call that can fail returns an int32_t result: MACPAINT_OK
 * (1) or a failure. The failures are the module's own result codes (0 and
 * the negative MACPAINT_ERR_* of its table below, and the kernel's that the
 * module passes on from a save, -2 to -4), those of the library's callbacks
 * (-101, -102) and the library's own (-201 and below). macpaint_message()
 * names each in words, macpaint_result_name() by its constant.
 *
 * Ownership. Handles are opaque. What a call hands out through an out
 * parameter belongs to the caller, who gives it back with the matching
 * free function (macpaint_image_free, macpaint_module_close, macpaint_free);
 * on failure the out parameter is set to NULL and nothing is to be freed.
 * Buffers the caller passes in stay the caller's; the library copies what
 * it keeps. Strings returned by macpaint_message() and macpaint_version()
 * are static.
 *
 * Threads. A module handle may be used by any number of threads at once,
 * and closed once none uses it; the module keeps no state between calls.
 * An image handle may be read by several threads, freed by one. The library
 * has no global state of its own.
 *
 * Errors never cross the C boundary as exceptions, and the library prints
 * nothing. A failure to open a file (MACPAINT_ERR_OPEN) leaves errno saying
 * why.
 *
 * Memory. The module reads and writes files by name; the library hands it a
 * file held in memory (memfd_create) under its /proc/self/fd name, so a
 * probe, load or save in memory writes nothing to disk and leaves nothing
 * behind.
 */
#ifndef MACPAINT_MACPAINT_H
#define MACPAINT_MACPAINT_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define MACPAINT_API
#else
#define MACPAINT_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The picture's geometry, the same for every MacPaint file: MACPAINT_STRIDE
 * bytes a row, with no padding. The filter module's header has the same
 * block (where a row's bytes are MACPAINT_ROW_BYTES), so either header may
 * come first. */
#ifndef MACPAINT_GEOMETRY_DEFINED
#define MACPAINT_GEOMETRY_DEFINED
enum {
    MACPAINT_WIDTH = 576,
    MACPAINT_HEIGHT = 720,
    MACPAINT_ROW_BYTES = 72,
    MACPAINT_STRIDE = 72
};
#endif

/* Results. */
enum {
    MACPAINT_OK = 1,
    /* The module's own codes. */
    MACPAINT_ERR_ROW = 0,              /* a row's codes run past the row: the file is damaged */
    MACPAINT_ERR_NO_MEMORY = -1,
    MACPAINT_ERR_WRITE = -5,
    MACPAINT_ERR_READ = -7,            /* the file is cut short or cannot be read */
    MACPAINT_ERR_FORMAT = -9,          /* not a MacPaint file */
    MACPAINT_ERR_OPEN = -10,
    MACPAINT_ERR_IMAGE_SIZE = -11,
    MACPAINT_ERR_CREATE = -14,
    /* The library's callbacks', which end a module call. */
    MACPAINT_ERR_HOST_BITMAP = -101,   /* the module handed the library a bitmap it cannot use */
    MACPAINT_ERR_HOST_PROTOCOL = -102, /* the module called the library out of turn */
    /* The library's. */
    MACPAINT_ERR_NO_MODULE = -201,     /* the filter module cannot be found or loaded;
                                          dlerror() in the same thread says why */
    MACPAINT_ERR_ARGUMENT = -202,      /* a NULL handle, a stride below 72, a bad option */
    MACPAINT_ERR_NAME = -203,          /* a Mac name that Mac OS Roman cannot hold, or
                                          longer than 63 bytes */
    MACPAINT_ERR_NOT_MODULE = -204     /* the file loads but lacks fltInfo, fltLoad or fltSave */
};

/* The words for a result: "not a MacPaint file". Never NULL; an unknown
 * code gives "unknown result". Static storage. */
MACPAINT_API const char *macpaint_message(int32_t result);

/* The name of a result's constant in the module's or the kernel's header,
 * "FLT_ERR_FORMAT", or the library's ("MACPAINT_ERR_NO_MODULE"); NULL for a
 * code no one defines. Static storage. */
MACPAINT_API const char *macpaint_result_name(int32_t result);

/* The library's version, "1.1.0". Static storage. */
MACPAINT_API const char *macpaint_version(void);

/* --- The module ----------------------------------------------------------- */

typedef struct macpaint_module macpaint_module;

/* Loads the filter module. With path NULL: the file that the environment
 * variable MACPAINT_FILTER names when it is set and not empty, otherwise the
 * module installed beside this library (macpaint/ in the library's own
 * folder). On success *module is the caller's, to close with
 * macpaint_module_close. Fails with MACPAINT_ERR_NO_MODULE (dlerror() in
 * the same thread says why), MACPAINT_ERR_NOT_MODULE for a file without the
 * three entry points, or MACPAINT_ERR_ARGUMENT for an empty path. */
MACPAINT_API int32_t macpaint_module_open(const char *path, macpaint_module **module);

/* Unloads the module. NULL is allowed. */
MACPAINT_API void macpaint_module_close(macpaint_module *module);

/* The module's file, as opened. Owned by the handle. */
MACPAINT_API const char *macpaint_module_path(const macpaint_module *module);

/* --- What a file says of itself -------------------------------------------- */

typedef enum macpaint_layout {
    MACPAINT_LAYOUT_PLAIN = 0,    /* the data fork alone: 512-byte MacPaint header, then rows */
    MACPAINT_LAYOUT_MACBINARY = 1 /* a 128-byte MacBinary header before the data fork */
} macpaint_layout;

typedef struct macpaint_file_info {
    int32_t layout;       /* macpaint_layout */
    uint32_t version;     /* the data fork's version word (0, 2 or 3 in files Macs wrote) */
    char mac_name[256];   /* the MacBinary name in UTF-8, "" when plain */
    char type[5];         /* the MacBinary file type ("PNTG") and creator ("MPNT"), */
    char creator[5];      /*   each four Mac OS Roman bytes, NUL-ended; "" when plain */
    int32_t macbinary;    /* the MacBinary version: 1, 2 or 3; 0 when plain */
    int64_t created;      /* the MacBinary dates in seconds since 1970-01-01 UTC; */
    int64_t modified;     /*   MACPAINT_NO_DATE when plain or zero in the header */
} macpaint_file_info;

/* A date the file does not give. */
#define MACPAINT_NO_DATE INT64_MIN

/* 1904-01-01 00:00 UTC, the Mac's epoch: a MacBinary date field of zero,
 * which stands for no date. Saving with it writes the zero field. */
#define MACPAINT_MAC_EPOCH INT64_C(-2082844800)

/* Load flags. */
enum {
    /* Take a file whose header does not say MacPaint for one: a data fork
     * whatever its version word, a MacBinary file whose type was lost. */
    MACPAINT_LOAD_FORCE = 1u << 0,
    /* Keep the rows that decode, and go on past a damaged row: codes that
     * run across rows are read on as one stream when the rest of the file
     * reads so; otherwise decoding resumes where rows decode again, and the
     * broken row is read around its one damaged code, or else left white. The load succeeds, with macpaint_image_bad_row() telling
     * the first row that did not decode. */
    MACPAINT_LOAD_SALVAGE = 1u << 1
};

/* Asks the module whether the file is a MacPaint picture: MACPAINT_OK when
 * it is (info, when not NULL, filled), MACPAINT_ERR_FORMAT when not, or
 * why it cannot be read. flags: MACPAINT_LOAD_FORCE or 0. */
MACPAINT_API int32_t macpaint_probe_file(const macpaint_module *module, const char *path,
                                         uint32_t flags, macpaint_file_info *info);

/* The same for a file held in memory (the bytes are not kept). */
MACPAINT_API int32_t macpaint_probe_memory(const macpaint_module *module, const void *data,
                                           size_t size, uint32_t flags, macpaint_file_info *info);

/* What the module's probe reports of a file it accepts. */
typedef struct macpaint_probe_report {
    int32_t format;          /* the module's format code, 51 */
    int32_t width;
    int32_t height;
    int32_t bits_per_pixel;
    int32_t size_in_bytes;   /* unpacked, rows padded to a multiple of 4 bytes */
    char compression[16];    /* "Run Length", NUL-ended */
} macpaint_probe_report;

/* macpaint_probe_file with the module's own report: filled when the result
 * is MACPAINT_OK. */
MACPAINT_API int32_t macpaint_probe_report_file(const macpaint_module *module, const char *path,
                                                uint32_t flags, macpaint_probe_report *report);

/* What the first bytes of a file say of it, read without the module, for
 * any file (a MacPaint picture or not): MACPAINT_OK with info filled, or
 * MACPAINT_ERR_OPEN (not a regular file, or it cannot be opened: errno says
 * why) or MACPAINT_ERR_READ (too short to hold its version word). A file is
 * MacBinary when bytes 65..68 read "PNTG", or when its first 128 bytes are a
 * valid MacBinary header (byte 0 zero, a name of 1 to 63 bytes, bytes 74
 * and 82 zero, forks within the file). Never blocks on a pipe or device. */
MACPAINT_API int32_t macpaint_examine_file(const char *path, macpaint_file_info *info);

/* --- Images ---------------------------------------------------------------- */

typedef struct macpaint_image macpaint_image;

/* Loads a MacPaint file. On success *image is the caller's, to free with
 * macpaint_image_free. flags: MACPAINT_LOAD_* or 0. */
MACPAINT_API int32_t macpaint_load_file(const macpaint_module *module, const char *path,
                                        uint32_t flags, macpaint_image **image);

/* Loads a MacPaint file held in memory (the bytes are not kept). */
MACPAINT_API int32_t macpaint_load_memory(const macpaint_module *module, const void *data,
                                          size_t size, uint32_t flags, macpaint_image **image);

/* A white image, to draw into and save. */
MACPAINT_API int32_t macpaint_image_new(macpaint_image **image);

/* The rows, top row first, MACPAINT_STRIDE bytes each, 1 bits black. The
 * image owns them; they live as long as it does. */
MACPAINT_API const uint8_t *macpaint_image_rows(const macpaint_image *image);
MACPAINT_API uint8_t *macpaint_image_rows_mutable(macpaint_image *image);

/* What the loaded file said of itself (an image made by macpaint_image_new
 * is plain, version 0, no name). Owned by the image. */
MACPAINT_API const macpaint_file_info *macpaint_image_info(const macpaint_image *image);

/* After a salvaging load: the first row that did not decode, or -1. */
MACPAINT_API int32_t macpaint_image_bad_row(const macpaint_image *image);

/* After a salvaging load: how many rows did not decode from codes of their
 * own (read around a damaged code, left white, or filled by codes running
 * on from the row above); 0 when every row decoded. */
MACPAINT_API int32_t macpaint_image_salvaged_rows(const macpaint_image *image);

/* The module's result that stopped the rows of a salvaged load, or
 * MACPAINT_OK when every row decoded. */
MACPAINT_API int32_t macpaint_image_load_result(const macpaint_image *image);

/* NULL is allowed. */
MACPAINT_API void macpaint_image_free(macpaint_image *image);

/* --- Saving ---------------------------------------------------------------- */

typedef struct macpaint_save_options {
    int32_t layout;       /* macpaint_layout: MacBinary II (the default) or the plain data fork */
    const char *mac_name; /* UTF-8, at most 63 bytes in Mac OS Roman; NULL or "": "untitled" */
    int32_t white_is_one; /* 0: 1 bits of the rows are black (MacPaint's sense); 1: white */
    int64_t created;      /* the MacBinary dates, seconds since 1970-01-01 UTC; */
    int64_t modified;     /*   MACPAINT_NO_DATE: the time of the save */
} macpaint_save_options;

/* Options as NULL gives them: MacBinary II, "untitled", 1 bits black, dated now. */
MACPAINT_API void macpaint_save_options_init(macpaint_save_options *options);

/* Saves 720 rows of 72 bytes (rows[0] the top row's first byte, each row
 * `stride` bytes from the one before, stride >= 72) as a MacPaint file at
 * path, through the module. options NULL: as macpaint_save_options_init
 * gives them. The file at path is written in place; a failed save removes what
 * it wrote. */
MACPAINT_API int32_t macpaint_save_file(const macpaint_module *module, const uint8_t *rows,
                                        size_t stride, const macpaint_save_options *options,
                                        const char *path);

/* The same into memory: on success *data (the caller's, to free with
 * macpaint_free) holds *size bytes of the file. */
MACPAINT_API int32_t macpaint_save_memory(const macpaint_module *module, const uint8_t *rows,
                                          size_t stride, const macpaint_save_options *options,
                                          uint8_t **data, size_t *size);

/* Frees what macpaint_save_memory handed out. NULL is allowed. */
MACPAINT_API void macpaint_free(void *data);

#ifdef __cplusplus
}
#endif

#endif /* MACPAINT_MACPAINT_H */
