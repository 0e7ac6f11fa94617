/*
 * The test kernel: a host kernel library for the module's tests. It exports
 * the same fifteen services (by name natively, at the same ordinals on
 * Windows, in a library of the same name as the stand-in kernel), carries
 * each call out through the stand-in kernel's implementation, and records
 * every call with its arguments and result. Any chosen call can be made to
 * fail, once or from then on. Memory blocks come filled with a known
 * pattern.
 *
 * The control functions below are plain C so that they cross a DLL boundary
 * with no shared C++ runtime.
 */
#ifndef TESTS_SUPPORT_TEST_KERNEL_H
#define TESTS_SUPPORT_TEST_KERNEL_H

#include <stdint.h>

#include "kernel/hostkrn.h"

#if defined(_WIN32) && !defined(TESTKRN_BUILDING)
#define TESTKRN_API __declspec(dllimport)
#else
#define TESTKRN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Service codes are the services' ordinals (KRN_ORDINAL_*). */

enum { TESTKRN_PATH_CAPACITY = 260 };

typedef struct TestKrnCall {
    uint32_t Sequence;        /* 1 for the first call after testkrnReset */
    int32_t Service;          /* KRN_ORDINAL_* */
    uintptr_t Args[4];        /* arguments in order, pointers and integers alike */
    intptr_t Result;          /* the value returned (pointers as integers) */
    int32_t Faulted;          /* nonzero: this call was made to fail */
    char Path[TESTKRN_PATH_CAPACITY];  /* krnFileOpen: the path, cut to fit */
    uint8_t Bytes[8];         /* krnPaletteCreate: the first two entries */
    int32_t FreshTail;        /* krnMemFree: testkrnFreshTail of the block
                                 just before it went back */
} TestKrnCall;

/* krnMemAlloc fills each block it gives out with a known pattern, byte i of
 * the block holding testkrnFreshByte(i), so that a test can see which bytes
 * of a block were written since. */
static inline uint8_t testkrnFreshByte(uint32_t Offset)
{
    return (uint8_t)(Offset * 167u + 0x5Bu);
}

/* What a faulted call does:
 *   krnMemAlloc            returns null, allocates nothing
 *   krnFileOpen            returns -1, opens nothing
 *   krnFileRead/Write      moves at most the short count set by
 *                          testkrnSetShortCount and returns what it moved;
 *                          with a short count below 0 (the default) it moves
 *                          nothing and returns -1
 *   krnBitmapResize        returns the fault result (default 0), resizes nothing
 *   krnPaletteCreate       returns null
 *   krnFileSeek, Init, Copy, CopyDescriptor, Access
 *                          do nothing and return -1 (a failed copy leaves the
 *                          destination an empty descriptor with no pixels)
 *   krnMemFree, FileClose, BitmapRelease, BitmapFree
 *                          still release, and return -1: a release that
 *                          reports failure must not turn into a leak
 *
 * krnMemFree of a block that the kernel did not give out (or gave out and
 * has freed) frees nothing and returns KRN_ERR_ARGUMENT; so does
 * krnPaletteFree of a palette that is not live.
 *
 * The host's own services of kernel/hostkrn.h (krnPaletteFree, Count and
 * Entry, krnBitmapRowAddress) are carried out too, but neither recorded nor
 * faulted: the module never calls them, so a test's own use of them leaves
 * the record of the module's calls as it was. */

/* Forget every recorded call and fault; the live counts are not reset. */
TESTKRN_API void testkrnReset(void);

/* Fault the call with this sequence number (1-based); with Persist set, that
 * call and every later one. 0 turns the fault off. */
TESTKRN_API void testkrnFailAt(uint32_t Sequence, int32_t Persist);

/* Fault the Nth call (1-based) of one service; with Persist set, that call
 * and every later call of the same service. */
TESTKRN_API void testkrnFailService(int32_t Service, uint32_t Nth, int32_t Persist);

TESTKRN_API void testkrnSetShortCount(int32_t Count);
TESTKRN_API void testkrnSetFaultResult(int32_t Result);

/* The record of calls since the last reset. */
TESTKRN_API uint32_t testkrnCallCount(void);
TESTKRN_API int32_t testkrnGetCall(uint32_t Index, TestKrnCall* Call); /* 0-based; 1 if present */

/* Resources held right now, whatever the resets: memory blocks, open files,
 * bitmaps with owned pixels, pixel accesses begun and not released (a
 * krnBitmapFree does not end them), and palettes not yet freed. */
TESTKRN_API int32_t testkrnLiveBlocks(void);
TESTKRN_API int32_t testkrnLiveFiles(void);
TESTKRN_API int32_t testkrnLiveBitmaps(void);
TESTKRN_API int32_t testkrnLiveAccesses(void);
TESTKRN_API int32_t testkrnLivePalettes(void);

/* How many bytes at the end of a live block still hold their fill pattern:
 * the block's size when none was written, 0 when its last byte was; -1 when
 * Block is not a block the kernel gave out and has not taken back. */
TESTKRN_API int32_t testkrnFreshTail(const void* Block);

#ifdef __cplusplus
}
#endif

#endif /* TESTS_SUPPORT_TEST_KERNEL_H */
