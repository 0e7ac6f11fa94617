// The kernel DLL's export table: each service a module imports is there by
// ordinal, and by its plain name at the same address.
#include <gtest/gtest.h>

#include <windows.h>

#include "kernel/hostkrn.h"
#include "tests/kernel/service_ordinals.h"

namespace {

TEST(KernelExports, EveryImportedServiceIsAtItsOrdinal)
{
    const HMODULE kernel = GetModuleHandleA("hostkrn.dll");
    ASSERT_NE(kernel, nullptr);
    for (const auto& [ordinal, name] : kernel_test::importedServices) {
        SCOPED_TRACE(name);
        const FARPROC byOrdinal = GetProcAddress(kernel, MAKEINTRESOURCEA(static_cast<WORD>(ordinal)));
        EXPECT_NE(byOrdinal, nullptr);
        EXPECT_EQ(byOrdinal, GetProcAddress(kernel, name));
    }
    EXPECT_EQ(GetProcAddress(kernel, MAKEINTRESOURCEA(KRN_ORDINAL_BITMAP_ROW_ADDRESS)),
              GetProcAddress(kernel, "krnBitmapRowAddress"));
}

} // namespace
