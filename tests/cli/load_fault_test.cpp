// The command's load on the test kernel: a kernel service that fails inside
// the module's load fails the file with the kernel's reason.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include <gtest/gtest.h>

#include "cli/errors.h"
#include "cli/module/macpaint_io.h"
#include "host/kernel.h"
#include "tests/support/test_files.h"
#include "tests/support/test_kernel.h"

namespace {

using testsupport::ScratchFolder;

// The module stores the palette handle without a test, and reports success
// whatever the handle: a palette the kernel could not make is the host's to
// find, as a file out of memory. A file cut short after its headers, read
// with --salvage, takes the same road.
TEST(LoadFaults, PaletteTheKernelCannotMakeFailsTheFileOutOfMemory)
{
    const std::filesystem::path fixture = testsupport::fixtureImages().front();
    const std::optional<testsupport::Bytes> whole = testsupport::readFile(fixture.string());
    ASSERT_TRUE(whole.has_value());
    const ScratchFolder folder;
    const std::string cut = folder / "cut.mac";
    testsupport::writeFile(cut, std::span(*whole).first(whole->size() / 2));

    const cli::FilterModule module(MACPAINT_MODULE);
    struct Case {
        std::string path;
        bool salvage;
    };
    for (const Case& c : {Case{fixture.string(), false}, Case{cut, true}}) {
        SCOPED_TRACE(c.path);
        cli::ReadOptions options;
        options.salvage = c.salvage;
        testkrnReset();
        // Loads as they are first, so the fault below is the only difference.
        EXPECT_NO_THROW((void)cli::loadMacPaint(module, c.path, options));

        testkrnReset();
        testkrnFailService(KRN_ORDINAL_PALETTE_CREATE, 1, 0);
        try {
            (void)cli::loadMacPaint(module, c.path, options);
            ADD_FAILURE() << "loaded without a palette";
        } catch (const cli::Failure& failure) {
            EXPECT_EQ(failure.report(), c.path + ": out of memory");
            EXPECT_EQ(failure.result(), FLT_ERR_NO_MEMORY);
        }
        EXPECT_EQ(testkrnLivePalettes(), 0);
    }
}

} // namespace
