/*
 * Gives the tests one shared copy of the module and readable views of the test kernel's state. The
 * module is loaded on the first call to module() and kept until the process exits. The other
 * functions turn the kernel's counters, call record and service numbers into values that
 * assertions can compare and print.
 */
#include "tests/support/module_test_support.h"

#include <gtest/gtest.h>

#include "tests/support/module_loader.h"

namespace testsupport {

const Module& module()
{
    // The order matters: entries copies pointers out of loaded, and they are valid only while
    // loaded keeps the module open.
    static const LoadedModule loaded;
    static const Module entries{loaded.entryPoints().info, loaded.entryPoints().load,
                                loaded.entryPoints().save};
    // Checked on every call, not just the first, so each test that asks for a module that failed
    // to load reports it.
    EXPECT_TRUE(loaded.loaded()) << "module " << modulePath() << " did not load: " << loaded.error();
    return entries;
}

LiveCounts liveCounts()
{
    // Filled by position, so the order must follow the members of LiveCounts.
    return {testkrnLiveBlocks(), testkrnLiveFiles(), testkrnLiveBitmaps(), testkrnLiveAccesses(),
            testkrnLivePalettes()};
}

// GoogleTest finds this operator by argument-dependent lookup and prints both counts when a
// comparison fails.
std::ostream& operator<<(std::ostream& os, const LiveCounts& counts)
{
    return os << "{blocks " << counts.blocks << ", files " << counts.files << ", bitmaps "
              << counts.bitmaps << ", accesses " << counts.accesses << ", palettes "
              << counts.palettes << "}";
}

std::vector<TestKrnCall> kernelCalls()
{
    std::vector<TestKrnCall> calls(testkrnCallCount());
    // The record is indexed from 0, so calls[0] is the call that a 1-based fault position names as
    // 1.
    for (std::uint32_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(testkrnGetCall(i, &calls[i]), 1) << "kernel call " << i << " of the record";
    }
    return calls;
}

std::string serviceName(std::int32_t service)
{
    switch (service) {
    case KRN_ORDINAL_BITMAP_ACCESS:
        return "krnBitmapAccess";
    case KRN_ORDINAL_BITMAP_COPY:
        return "krnBitmapCopy";
    case KRN_ORDINAL_BITMAP_COPY_DESCRIPTOR:
        return "krnBitmapCopyDescriptor";
    case KRN_ORDINAL_BITMAP_FREE:
        return "krnBitmapFree";
    case KRN_ORDINAL_BITMAP_INIT:
        return "krnBitmapInit";
    case KRN_ORDINAL_BITMAP_RELEASE:
        return "krnBitmapRelease";
    case KRN_ORDINAL_BITMAP_RESIZE:
        return "krnBitmapResize";
    case KRN_ORDINAL_PALETTE_CREATE:
        return "krnPaletteCreate";
    case KRN_ORDINAL_MEM_ALLOC:
        return "krnMemAlloc";
    case KRN_ORDINAL_MEM_FREE:
        return "krnMemFree";
    case KRN_ORDINAL_FILE_CLOSE:
        return "krnFileClose";
    case KRN_ORDINAL_FILE_OPEN:
        return "krnFileOpen";
    case KRN_ORDINAL_FILE_READ:
        return "krnFileRead";
    case KRN_ORDINAL_FILE_SEEK:
        return "krnFileSeek";
    case KRN_ORDINAL_FILE_WRITE:
        return "krnFileWrite";
    default:
        return "service " + std::to_string(service);
    }
}

} // namespace testsupport
