// The module loaded and unloaded again and again, as a host loads a filter on
// demand and unloads it when idle: no cycle may leave a kernel handle behind
// in the process.
//
// Wine's GetProcessHandleCount answers 0, so the handles are watched another
// way: Wine gives a new handle the lowest free slot of the process's handle
// table, so the value of a handle created and closed at once rises as soon
// as a handle is left open. A module of the tests' own that leaves one
// semaphore open on every load shows that this probe sees such a leak.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <windows.h>

#include "filter/macpaint_filter.h"
#include "host/kernel_owners.h"
#include "tests/support/module_loader.h"
#include "tests/support/test_files.h"

namespace {

constexpr int CYCLES = 100;

// The value the process's next new handle gets.
[[nodiscard]] std::uintptr_t nextHandleValue()
{
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_NE(event, nullptr);
    const auto value = reinterpret_cast<std::uintptr_t>(event);
    CloseHandle(event);
    return value;
}

// Loads the leaking module and unloads it again.
void cycleLeakingModule()
{
    const HMODULE module = LoadLibraryA("handle_leaking_module.dll");
    ASSERT_NE(module, nullptr) << "error " << GetLastError();
    ASSERT_NE(FreeLibrary(module), 0);
}

TEST(LoadCycles, ProbeSeesAHandleLeftOpenByEachLoad)
{
    cycleLeakingModule();
    std::uintptr_t previous = nextHandleValue();
    for (int cycle = 1; cycle <= CYCLES; ++cycle) {
        cycleLeakingModule();
        const std::uintptr_t now = nextHandleValue();
        ASSERT_GT(now, previous) << "cycle " << cycle << ": the leaked handle went unseen";
        previous = now;
    }
}

// One host session: load the module, find its entry points, probe a file,
// unload the module; afterwards the module is no longer in the process.
void cycleModule(KrnFile file)
{
    {
        const testsupport::LoadedModule module;
        ASSERT_TRUE(module.loaded()) << module.error();
        ImageFileInfo info{};
        ProbeRequest request{};
        request.File = file;
        request.Info = &info;
        ASSERT_EQ(module.entryPoints().info(&request), FLT_SUCCESS);
        ASSERT_EQ(info.Format, FORMAT_MACPAINT);
    }
    ASSERT_EQ(GetModuleHandleA(testsupport::modulePath()), nullptr) << "the module stayed loaded";
}

TEST(LoadCycles, EveryLoadAndUnloadLeavesTheHandlesAsTheyWere)
{
    const testsupport::ScratchFolder dir;
    std::vector<std::uint8_t> bytes(640, 0);
    bytes[3] = 2;  // a plain MacPaint header: version word 00 00 00 02
    const std::string path = dir / "cycle.mac";
    testsupport::writeFile(path, bytes);
    host::KernelFile file;
    ASSERT_TRUE(file.open(path.c_str(), KRN_OPEN_BINARY, KRN_PERMIT_READ));

    const std::uintptr_t before = nextHandleValue();
    for (int cycle = 1; cycle <= CYCLES; ++cycle) {
        cycleModule(file.handle());
        ASSERT_FALSE(HasFatalFailure()) << "cycle " << cycle;
        ASSERT_LE(nextHandleValue(), before) << "cycle " << cycle << " left a handle open";
    }
}

} // namespace
