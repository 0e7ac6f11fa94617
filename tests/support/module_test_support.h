// What the suites that load the module share: its entry points, loaded once
// per test program as a host loads it, the test kernel's live resource
// counts, its record of kernel calls, and readable names of its services.
#ifndef TESTS_SUPPORT_MODULE_TEST_SUPPORT_H
#define TESTS_SUPPORT_MODULE_TEST_SUPPORT_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "filter/macpaint_filter.h"
#include "tests/support/test_kernel.h"
#include "tests/support/test_files.h"

namespace testsupport {

struct Module {
    FltInfoFn info;
    FltLoadFn load;
    FltSaveFn save;
};

// The entry points; fails the calling test when the module did not load.
[[nodiscard]] const Module& module();

// What the test kernel holds at a moment; every entry point must leave it
// as it found it.
struct LiveCounts {
    std::int32_t blocks;
    std::int32_t files;
    std::int32_t bitmaps;
    std::int32_t accesses;
    std::int32_t palettes;
    friend bool operator==(const LiveCounts&, const LiveCounts&) = default;
};
[[nodiscard]] LiveCounts liveCounts();
std::ostream& operator<<(std::ostream& os, const LiveCounts& counts);

// The kernel calls recorded since the last testkrnReset, in order.
[[nodiscard]] std::vector<TestKrnCall> kernelCalls();

// "krnMemAlloc" for KRN_ORDINAL_MEM_ALLOC, and so on.
[[nodiscard]] std::string serviceName(std::int32_t service);

} // namespace testsupport

#endif // TESTS_SUPPORT_MODULE_TEST_SUPPORT_H
